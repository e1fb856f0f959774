#include "long_texts.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Sonvex.h"

const LongTextCase kLongTextCases[] = {
    /* Every line's text is one run of the file's bytes. */
    {"ten thousand time tags before a 64 KiB text", 10000, 0, 65536, 655379998LL},
    /* Every line's text lies in the arena: the words' letters joined around their tags. */
    {"ten thousand time tags before 2000 word tags of 22 letters", 10000, 2000, 22, 440019998LL},
    /* 2^31 + 32766 bytes: more than an int holds. */
    {"16384 time tags before a 128 KiB text", 16384, 0, 131072, 2147516414LL},
};
const size_t kLongTextCaseCount = sizeof kLongTextCases / sizeof kLongTextCases[0];

/* Letter i of the part's text. */
static char Letter(long long i) { return (char)('a' + i % 26); }

static long long PartBytes(const LongTextCase* c) {
  return (long long)(c->words > 0 ? c->words : 1) * c->letters;
}

/* Byte i of the whole text: the part's text on every line, lines joined by CR LF. */
static char WholeByte(const LongTextCase* c, long long i) {
  const long long part = PartBytes(c);
  const long long at = i % (part + 2);
  return at < part ? Letter(at) : at == part ? '\r' : '\n';
}

/* "mm:ss.xx" between open and close. */
static void PutTime(FILE* file, char open, int ms, char close) {
  fprintf(file, "%c%02d:%02d.%02d%c", open, ms / 60000, ms / 1000 % 60, ms / 10 % 100, close);
}

int WriteLongTextFile(const LongTextCase* c, const char* path) {
  FILE* file = fopen(path, "wb");
  if (file == NULL) return 0;
  for (int i = 0; i < c->tags; ++i) PutTime(file, '[', i * 10, ']');
  long long letter = 0;
  for (int w = 0; w < (c->words > 0 ? c->words : 1); ++w) {
    if (c->words > 0) PutTime(file, '<', 1000 + w * 10, '>');
    for (int k = 0; k < c->letters; ++k) fputc(Letter(letter++), file);
  }
  fputc('\n', file);
  const int written = !ferror(file);
  return fclose(file) == 0 && written;
}

static char message[200];

/* The answer for the whole text and then for two parts; NULL when right. */
static const char* CheckWholeText(const LongTextCase* c, int answer) {
  /* The first bytes, with line breaks among them. */
  enum { kSize = 200000 };
  int length = CopyLyric(-1, NULL, 0);
  if (length != answer) {
    snprintf(message, sizeof message, "CopyLyric(-1, NULL, 0) answered %d, not %d", length, answer);
    return message;
  }
  char* buffer = malloc(kSize);
  if (buffer == NULL) return "no memory for the host's buffer";
  memset(buffer, 'x', kSize);
  length = CopyLyric(-1, buffer, kSize);
  const char* wrong = NULL;
  if (length != answer) {
    wrong = "CopyLyric(-1) into a buffer answered another length";
  } else if (buffer[kSize - 1] != '\0') {
    wrong = "CopyLyric(-1) did not end its buffer with a NUL";
  }
  for (long long i = 0; wrong == NULL && i < kSize - 1; ++i) {
    if (buffer[i] != WholeByte(c, i)) wrong = "CopyLyric(-1) wrote other bytes";
  }
  free(buffer);
  if (wrong != NULL) return wrong;
  const char* text = GetLyric(-1);
  if (strlen(text) != 4095) return "GetLyric(-1) is not 4095 bytes";
  for (long long i = 0; i < 4095; ++i) {
    if (text[i] != WholeByte(c, i)) return "GetLyric(-1) gave other bytes";
  }
  return NULL;
}

const char* CheckLongTextAnswers(const LongTextCase* c) {
  const char* wrong = CheckWholeText(c, c->whole > INT_MAX ? INT_MAX : (int)c->whole);
  if (wrong != NULL) return wrong;
  /* Every line's part is the whole text of the part. */
  const int parts[] = {1, c->tags};
  for (size_t k = 0; k < sizeof parts / sizeof parts[0]; ++k) {
    char start[27];
    const int length = CopyLyric(parts[k], start, (int)sizeof start);
    if (length != PartBytes(c) || strncmp(start, "abcdefghijklmnopqrstuvwxyz", 26) != 0 ||
        start[26] != '\0') {
      snprintf(message, sizeof message, "CopyLyric(%d) answered %d and \"%.26s\"", parts[k], length,
               start);
      return message;
    }
  }
  return NULL;
}
