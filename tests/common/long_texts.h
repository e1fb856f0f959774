/* Small files whose whole lyric is huge: many time tags on one line before one
 * long text, so that every tag makes a line of that text. CopyLyric must
 * measure such a text without building it and give the same answers on every
 * build: the 64-bit and 32-bit DLLs under Wine and the Linux library
 * (long_text_host), and the core under the allocation hook (the robustness
 * tests). */
#ifndef SONVEX_LONG_TEXTS_H
#define SONVEX_LONG_TEXTS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LongTextCase {
  const char* name;
  int tags;        /* time tags, 10 ms apart from 0, all on the one line */
  int words;       /* 0 for a plain text, else this many word tags, each before its letters */
  int letters;     /* the letters of the plain text, or of each word */
  long long whole; /* the whole lyric's length in bytes */
} LongTextCase;

extern const LongTextCase kLongTextCases[];
extern const size_t kLongTextCaseCount;

/* Writes the case's file at path; 1 when it was written. */
int WriteLongTextFile(const LongTextCase* c, const char* path);

/* With the case's file loaded: CopyLyric's and GetLyric's answers for the
 * whole text and for the first and the last part. Returns NULL when all are
 * right, else what was wrong. */
const char* CheckLongTextAnswers(const LongTextCase* c);

#ifdef __cplusplus
}
#endif

#endif
