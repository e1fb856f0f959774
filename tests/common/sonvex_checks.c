/* See sonvex_checks.h. The checks run in one fixed order, since every load
 * changes the library's one store. */
#include "sonvex_checks.h"

#include <limits.h>
#include <locale.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

void Fail(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  fputs("FAIL: ", stderr);
  vfprintf(stderr, format, arguments);
  fputc('\n', stderr);
  fflush(stderr);
  va_end(arguments);
  ++failures;
}

int FailureCount(void) { return failures; }

/* ---- helpers ---- */

/* Writes text into buffer with CR, LF and bytes outside ASCII escaped, cut to fit. */
static const char* Escaped(const char* text, char* buffer, size_t size) {
  size_t used = 0;
  for (; *text != '\0' && used + 5 < size; ++text) {
    const unsigned char byte = (unsigned char)*text;
    if (byte == '\r') {
      used += (size_t)snprintf(buffer + used, size - used, "\\r");
    } else if (byte == '\n') {
      used += (size_t)snprintf(buffer + used, size - used, "\\n");
    } else if (byte < 0x20 || byte >= 0x7F) {
      used += (size_t)snprintf(buffer + used, size - used, "\\x%02X", byte);
    } else {
      buffer[used++] = (char)byte;
    }
  }
  buffer[used] = '\0';
  return buffer;
}

static void ExpectText(const char* what, const char* actual, const char* expected) {
  char shownActual[200];
  char shownExpected[200];
  if (actual == NULL) {
    Fail("%s: null text, expected \"%s\"", what,
         Escaped(expected, shownExpected, sizeof shownExpected));
  } else if (strcmp(actual, expected) != 0) {
    Fail("%s: \"%s\", expected \"%s\"", what, Escaped(actual, shownActual, sizeof shownActual),
         Escaped(expected, shownExpected, sizeof shownExpected));
  }
}

static void ExpectInt(const char* what, int actual, int expected) {
  if (actual != expected) {
    Fail("%s: %d (0x%08X), expected %d", what, actual, (unsigned)actual, expected);
  }
}

static char* JoinPath(const char* directory, const char* name, char separator) {
  const size_t length = strlen(directory) + 1 + strlen(name) + 1;
  char* path = malloc(length);
  if (path == NULL) {
    fputs("out of memory\n", stderr);
    exit(2);
  }
  snprintf(path, length, "%s%c%s", directory, separator, name);
  return path;
}

static void WriteFile(const char* path, const char* bytes, size_t length) {
  FILE* file = fopen(path, "wb");
  if (file == NULL || fwrite(bytes, 1, length, file) != length || fclose(file) != 0) {
    fprintf(stderr, "cannot write %s\n", path);
    exit(2);
  }
}

/* A line of length bytes that no shorter or shifted line equals. */
static char* PatternLine(size_t length) {
  char* line = malloc(length + 1);
  if (line == NULL) {
    fputs("out of memory\n", stderr);
    exit(2);
  }
  for (size_t i = 0; i < length; ++i) {
    line[i] = (char)('a' + (char)(i % 23));
  }
  line[length] = '\0';
  return line;
}

/* ShowLyric's result and the index it writes agree. */
static int ShowLyricChecked(const SonvexApi* api, int timeMs) {
  int index = -77;
  const int result = api->showLyric(timeMs, &index);
  if (index != result) {
    Fail("ShowLyric(%d) returned %d but wrote index %d", timeMs, result, index);
  }
  return result;
}

typedef struct Position {
  int values[6]; /* currentPart, currentPercent, currentRole, nextPart, nextPercent, nextRole */
} Position;

static Position ShowLyric2Checked(const SonvexApi* api, int timeMs) {
  Position position;
  for (int i = 0; i < 6; ++i) {
    position.values[i] = -1001 - i; /* a value no result takes */
  }
  int* v = position.values;
  api->showLyric2(timeMs, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  return position;
}

static void ExpectPosition(const char* what, int timeMs, Position actual, const int expected[6]) {
  if (memcmp(actual.values, expected, sizeof actual.values) != 0) {
    const int* a = actual.values;
    Fail("%s: ShowLyric2(%d) gave %d,%d,%d,%d,%d,%d, expected %d,%d,%d,%d,%d,%d", what, timeMs,
         a[0], a[1], a[2], a[3], a[4], a[5], expected[0], expected[1], expected[2], expected[3],
         expected[4], expected[5]);
  }
}

/* Every query answers as an empty store does. */
static void ExpectEmptyStore(const SonvexApi* api, const char* what) {
  static const int firstRow[6] = {1, 0, 0, 0, 0, 0};
  static const int times[] = {INT_MIN, -5, 0, 1000, 100000, INT_MAX};
  char label[160];
  for (size_t i = 0; i < sizeof times / sizeof times[0]; ++i) {
    snprintf(label, sizeof label, "%s, ShowLyric(%d)", what, times[i]);
    ExpectInt(label, ShowLyricChecked(api, times[i]), 0);
    ExpectPosition(what, times[i], ShowLyric2Checked(api, times[i]), firstRow);
  }
  static const int numbers[] = {-2, -1, 0, 1, 2};
  for (size_t i = 0; i < sizeof numbers / sizeof numbers[0]; ++i) {
    snprintf(label, sizeof label, "%s, GetLyric(%d)", what, numbers[i]);
    ExpectText(label, api->getLyric(numbers[i]), "");
    char text[8] = "x";
    snprintf(label, sizeof label, "%s, CopyLyric(%d)", what, numbers[i]);
    ExpectInt(label, api->copyLyric(numbers[i], text, (int)sizeof text), 0);
    ExpectText(label, text, "");
  }
  snprintf(label, sizeof label, "%s, GetIdTag(\"ti\")", what);
  ExpectInt(label, api->getIdTag("ti", NULL, 0), -1);
  snprintf(label, sizeof label, "%s, GetLyricTextCount(1)", what);
  ExpectInt(label, api->getLyricTextCount(1), 0);
  snprintf(label, sizeof label, "%s, CopyLyricText(1, 0)", what);
  ExpectInt(label, api->copyLyricText(1, 0, NULL, 0), -1);
}

/* ---- the fixtures ---- */

/* tests/fixtures/four-voices.lrc: four lines without word tags, the third
 * sung by the female voice and the fourth by the chorus. */
#define MALE_LABEL "(\xA8\x6B)"
#define FEMALE_LABEL "(\xA4\x6B)"
#define CHORUS_LABEL "(\xA6\x58)"
#define FOUR_VOICES_TEXT                                          \
  "Lanterns on the water\r\nCounting every wave\r\n" FEMALE_LABEL \
  "I hear the harbour bell\r\n" CHORUS_LABEL "We row until the dawn"

/* tests/fixtures/plain-crlf.lrc: no time tags, CR LF line ends, a blank line. */
#define PLAIN_TEXT "Harbour notes\r\nNo clock in this one\r\n"

typedef struct Paths {
  const char* fixtureDir;
  const char* scratchDir;
  char separator;
} Paths;

/* ---- the checks ---- */

static void CheckBeforeAnyLoad(const SonvexApi* api) {
  ExpectInt("ReloadLrc before any load", api->reloadLrc(), 0);
  ExpectEmptyStore(api, "before any load");
}

static void CheckNullArguments(const SonvexApi* api, const Paths* paths) {
  ExpectInt("LoadLrcFile(NULL)", api->loadLrcFile(NULL), 0);
  /* A null path is a load that fails: the store is emptied, the path of the
     load before it stays for the reload. */
  char* path = JoinPath(paths->fixtureDir, "four-voices.lrc", paths->separator);
  ExpectInt("load four-voices.lrc", api->loadLrcFile(path), 1);
  free(path);
  ExpectInt("LoadLrcFile(NULL) after a load", api->loadLrcFile(NULL), 0);
  ExpectEmptyStore(api, "after LoadLrcFile(NULL)");
  ExpectInt("ReloadLrc after LoadLrcFile(NULL)", api->reloadLrc(), 1);
  ExpectText("ReloadLrc after LoadLrcFile(NULL)", api->getLyric(-1), FOUR_VOICES_TEXT);
  ExpectInt("LoadLrcFile(NULL) again", api->loadLrcFile(NULL), 0);
  ExpectInt("ShowLyric with a null index", api->showLyric(1000, NULL), 0);
  api->showLyric2(1000, NULL, NULL, NULL, NULL, NULL, NULL);
  /* The pointers that are there are still written. */
  int part = -1;
  int role = -1;
  int nextPercent = -1;
  api->showLyric2(1000, &part, NULL, &role, NULL, &nextPercent, NULL);
  ExpectInt("ShowLyric2 with some null pointers, currentPart", part, 1);
  ExpectInt("ShowLyric2 with some null pointers, currentRole", role, 0);
  ExpectInt("ShowLyric2 with some null pointers, nextPercent", nextPercent, 0);
}

/* Each load empties the store first: what the case expects afterwards holds
 * whatever was loaded before it. */
static void CheckLoadOutcomes(const SonvexApi* api, const Paths* paths) {
  char* emptyFile = JoinPath(paths->scratchDir, "empty.lrc", paths->separator);
  WriteFile(emptyFile, "", 0);
  free(emptyFile);

  static const struct {
    const char* name;
    char where;        /* 'F' fixtures, 'S' scratch, 'D' the scratch directory itself */
    int result;        /* exactly, as a 32-bit int */
    const char* whole; /* GetLyric(-1) afterwards; NULL: not checked */
    int timedLines;    /* ShowLyric(INT_MAX) afterwards */
  } cases[] = {
      /* files that load */
      {"plain-crlf.lrc", 'F', 1, PLAIN_TEXT, 0},
      {"four-voices.lrc", 'F', 1, FOUR_VOICES_TEXT, 4},
      {"empty.lrc", 'S', 1, "", 0},
      {"plain-crlf.lrc", 'F', 1, PLAIN_TEXT, 0},
      /* a text of three parts stops the build: 0, with its time tag kept */
      {"three-parts.lrc", 'F', 0, NULL, 1},
      /* nothing to read: 0 and an empty store */
      {"four-voices.lrc", 'F', 1, FOUR_VOICES_TEXT, 4},
      {"missing.lrc", 'S', 0, "", 0},
      {"four-voices.lrc", 'F', 1, FOUR_VOICES_TEXT, 4},
      {"", 'D', 0, "", 0},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    char* path = cases[i].where == 'D' ? JoinPath(paths->scratchDir, ".", paths->separator)
                 : cases[i].where == 'S'
                     ? JoinPath(paths->scratchDir, cases[i].name, paths->separator)
                     : JoinPath(paths->fixtureDir, cases[i].name, paths->separator);
    char label[600];
    snprintf(label, sizeof label, "load %lu (%s)", (unsigned long)(i + 1), path);
    ExpectInt(label, api->loadLrcFile(path), cases[i].result);
    if (cases[i].whole != NULL) {
      ExpectText(label, api->getLyric(-1), cases[i].whole);
    }
    ExpectInt(label, ShowLyricChecked(api, INT_MAX), cases[i].timedLines);
    free(path);
  }
  ExpectEmptyStore(api, "after loading a directory");
}

static void CheckTimedQueries(const SonvexApi* api, const Paths* paths) {
  char* path = JoinPath(paths->fixtureDir, "four-voices.lrc", paths->separator);
  ExpectInt("load four-voices.lrc", api->loadLrcFile(path), 1);
  free(path);

  static const struct {
    int timeMs;
    int line;
  } lineCases[] = {
      {INT_MIN, 1}, {-5, 1},    {19999, 1}, {20000, 1}, {23999, 1},
      {24000, 2},   {28000, 3}, {31999, 3}, {32000, 4}, {INT_MAX, 4},
  };
  for (size_t i = 0; i < sizeof lineCases / sizeof lineCases[0]; ++i) {
    char label[80];
    snprintf(label, sizeof label, "four voices, ShowLyric(%d)", lineCases[i].timeMs);
    ExpectInt(label, ShowLyricChecked(api, lineCases[i].timeMs), lineCases[i].line);
  }

  /* Lines without word tags run from their start to the next line's start. */
  static const struct {
    int timeMs;
    int expected[6];
  } positionCases[] = {
      /* before the lyrics */
      {-5, {1, 0, 0, 0, 0, 0}},
      {20000, {1, 0, 0, 0, 0, 0}},
      /* inside a line: that line and the one after it */
      {21000, {1, 25, 0, 2, 0, 0}},
      {26000, {2, 50, 0, 3, 0, 1}},
      {30000, {3, 50, 1, 4, 0, 2}},
      /* the end of the lyrics */
      {INT_MAX, {3, 100, 1, 4, 100, 2}},
  };
  for (size_t i = 0; i < sizeof positionCases / sizeof positionCases[0]; ++i) {
    ExpectPosition("four voices", positionCases[i].timeMs,
                   ShowLyric2Checked(api, positionCases[i].timeMs), positionCases[i].expected);
  }

  static const struct {
    int n;
    const char* text;
  } textCases[] = {
      {1, "Lanterns on the water"},
      {2, "Counting every wave"},
      {3, "I hear the harbour bell"},
      {4, "We row until the dawn"},
      {5, ""},
      {0, ""},
      {-2, ""},
      {INT_MIN, ""},
  };
  for (size_t i = 0; i < sizeof textCases / sizeof textCases[0]; ++i) {
    char label[80];
    snprintf(label, sizeof label, "four voices, GetLyric(%d)", textCases[i].n);
    ExpectText(label, api->getLyric(textCases[i].n), textCases[i].text);
  }
}

/* tests/fixtures/karaoke-example.lrc: three word-timed lines, the second a
 * duet of the female voice and the chorus. */
static void CheckKaraokeExample(const SonvexApi* api, const Paths* paths) {
  char* path = JoinPath(paths->fixtureDir, "karaoke-example.lrc", paths->separator);
  ExpectInt("load karaoke-example.lrc", api->loadLrcFile(path), 1);
  free(path);
  static const struct {
    int timeMs;
    int expected[6];
  } cases[] = {
      {5000, {1, 0, 0, 0, 0, 0}},     /* before the lyrics */
      {10000, {1, 0, 0, 0, 0, 0}},    /* the first start counts as before */
      {10250, {1, 14, 0, 2, 0, 1}},   /* inside the first item */
      {10750, {1, 41, 0, 2, 0, 1}},   /* inside the second item */
      {12500, {1, 100, 0, 2, 0, 1}},  /* between the lines */
      {13000, {1, 100, 0, 2, 0, 1}},  /* a window's end is inside it */
      {13500, {2, 50, 1, 3, 0, 2}},   /* the duet's first part */
      {15000, {2, 100, 1, 3, 50, 2}}, /* its second part, shown as the next */
      {17000, {2, 100, 1, 3, 100, 2}},   {18000, {3, 100, 2, 4, 50, 0}}, /* the end of the walk */
      {19000, {3, 100, 2, 4, 100, 0}},                                   /* the end of the lyrics */
      {INT_MAX, {3, 100, 2, 4, 100, 0}}, {INT_MIN, {1, 0, 0, 0, 0, 0}},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    ExpectPosition("karaoke example", cases[i].timeMs, ShowLyric2Checked(api, cases[i].timeMs),
                   cases[i].expected);
  }
  static const struct {
    int n;
    const char* text;
  } texts[] = {
      /* a single part of the male voice carries no label */
      {-1, "abcdefghijk\r\n" FEMALE_LABEL "abcd " CHORUS_LABEL "abcdef\r\nabcde"},
      {1, "abcdefghijk"},
      {2, "abcd"},
      {3, "abcdef"},
      {4, "abcde"},
      {5, ""},
  };
  for (size_t i = 0; i < sizeof texts / sizeof texts[0]; ++i) {
    char label[80];
    snprintf(label, sizeof label, "karaoke example, GetLyric(%d)", texts[i].n);
    ExpectText(label, api->getLyric(texts[i].n), texts[i].text);
  }
}

/* tests/fixtures/one-song.lrc: one duet line, from the file to the player's
 * ticks and the texts of the parts they name. */
static void CheckOneSong(const SonvexApi* api, const Paths* paths) {
  char* path = JoinPath(paths->fixtureDir, "one-song.lrc", paths->separator);
  ExpectInt("load one-song.lrc", api->loadLrcFile(path), 1);
  free(path);
  ExpectInt("one song, ShowLyric(12250)", ShowLyricChecked(api, 12250), 1);
  static const struct {
    int timeMs;
    int expected[6];
    const char* currentText;
    const char* nextText;
  } ticks[] = {
      {11000, {1, 0, 0, 0, 0, 0}, "Kara", ""},
      {12250, {1, 50, 0, 2, 0, 1}, "Kara", "oke"},
      {13500, {1, 100, 0, 2, 50, 1}, "Kara", "oke"},
      {14000, {1, 100, 0, 2, 100, 1}, "Kara", "oke"},
  };
  for (size_t i = 0; i < sizeof ticks / sizeof ticks[0]; ++i) {
    const Position position = ShowLyric2Checked(api, ticks[i].timeMs);
    ExpectPosition("one song", ticks[i].timeMs, position, ticks[i].expected);
    char label[80];
    snprintf(label, sizeof label, "one song at %d, the current part's text", ticks[i].timeMs);
    ExpectText(label, api->getLyric(position.values[0]), ticks[i].currentText);
    snprintf(label, sizeof label, "one song at %d, the next part's text", ticks[i].timeMs);
    ExpectText(label, api->getLyric(position.values[3]), ticks[i].nextText);
  }
  ExpectText("one song, GetLyric(-1)", api->getLyric(-1), MALE_LABEL "Kara " FEMALE_LABEL "oke");
}

/* Time tags whose milliseconds depend on rounding through single precision:
 * the same bytes give the same times in every build. */
static void CheckTagTimes(const SonvexApi* api, const Paths* paths) {
  char* path = JoinPath(paths->fixtureDir, "times.lrc", paths->separator);
  ExpectInt("load times.lrc", api->loadLrcFile(path), 1);
  free(path);
  static const struct {
    int timeMs;
    int line;
  } cases[] = {
      {289, 1},   {290, 2},   /* [00:00.29] */
      {13199, 2}, {13200, 3}, /* [00:13.20] */
      {62499, 3}, {62500, 4}, /* [01:02.50] */
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    char label[80];
    snprintf(label, sizeof label, "times.lrc, ShowLyric(%d)", cases[i].timeMs);
    ExpectInt(label, ShowLyricChecked(api, cases[i].timeMs), cases[i].line);
  }
}

static void CheckReload(const SonvexApi* api, const Paths* paths) {
  /* A failed load keeps the path of the load before it. */
  char* fixture = JoinPath(paths->fixtureDir, "four-voices.lrc", paths->separator);
  char* missing = JoinPath(paths->scratchDir, "missing.lrc", paths->separator);
  ExpectInt("load four-voices.lrc", api->loadLrcFile(fixture), 1);
  ExpectInt("load missing.lrc", api->loadLrcFile(missing), 0);
  ExpectText("after the missing file", api->getLyric(-1), "");
  ExpectInt("ReloadLrc after a missing file", api->reloadLrc(), 1);
  ExpectText("after ReloadLrc", api->getLyric(-1), FOUR_VOICES_TEXT);
  free(fixture);
  free(missing);

  /* A line of three parts fails the load and its reload alike; the line is
     kept with no parts to show. */
  char* threeParts = JoinPath(paths->fixtureDir, "three-parts.lrc", paths->separator);
  ExpectInt("load three-parts.lrc", api->loadLrcFile(threeParts), 0);
  ExpectInt("ReloadLrc of three-parts.lrc", api->reloadLrc(), 0);
  ExpectInt("three parts, ShowLyric(INT_MAX)", ShowLyricChecked(api, INT_MAX), 1);
  ExpectText("three parts, GetLyric(-1)", api->getLyric(-1), "");
  ExpectText("three parts, GetLyric(1)", api->getLyric(1), "");
  free(threeParts);

  /* A reload reads the file again. */
  char* changing = JoinPath(paths->scratchDir, "changing.lrc", paths->separator);
  static const char firstDraft[] = "First draft\n";
  static const char secondDraft[] = "Second draft\r\nwith two lines";
  WriteFile(changing, firstDraft, sizeof firstDraft - 1);
  ExpectInt("load changing.lrc", api->loadLrcFile(changing), 1);
  ExpectText("changing.lrc, first draft", api->getLyric(-1), "First draft\r\n");
  WriteFile(changing, secondDraft, sizeof secondDraft - 1);
  ExpectInt("ReloadLrc of changing.lrc", api->reloadLrc(), 1);
  ExpectText("changing.lrc, second draft", api->getLyric(-1), "Second draft\r\nwith two lines\r\n");
  ExpectInt("ReloadLrc again", api->reloadLrc(), 1);
  ExpectText("changing.lrc, reloaded twice", api->getLyric(2), "with two lines");
  free(changing);
}

/* The whole text of CopyLyric(n), through a buffer of the measured size. */
static void ExpectWholeText(const SonvexApi* api, const char* what, int n, const char* expected,
                            size_t expectedLength) {
  const int length = api->copyLyric(n, NULL, 0);
  if (length < 0 || (size_t)length != expectedLength) {
    Fail("%s: CopyLyric(%d) measures %d bytes, expected %lu", what, n, length,
         (unsigned long)expectedLength);
    return;
  }
  char* text = malloc((size_t)length + 1);
  if (text == NULL) {
    fputs("out of memory\n", stderr);
    exit(2);
  }
  if (api->copyLyric(n, text, length + 1) != length ||
      memcmp(text, expected, expectedLength) != 0 || text[length] != '\0') {
    Fail("%s: CopyLyric(%d) copied other bytes", what, n);
  }
  free(text);
}

static void CheckResultBuffer(const SonvexApi* api, const Paths* paths) {
  /* One untimed line of 4095 bytes fits; of 4096 bytes it loses its last byte. */
  static const struct {
    size_t lineLength;
    int n;
    size_t textLength;
  } cases[] = {
      {4095, 1, 4095},  {4095, -1, 4095}, /* its CR LF is cut off */
      {4094, -1, 4095},                   /* the CR stays, the LF is cut off */
      {4096, 1, 4095},  {5000, 1, 4095},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    char name[40];
    snprintf(name, sizeof name, "line-%lu.lrc", (unsigned long)cases[i].lineLength);
    char* path = JoinPath(paths->scratchDir, name, paths->separator);
    char* line = PatternLine(cases[i].lineLength);
    WriteFile(path, line, cases[i].lineLength);
    char label[80];
    snprintf(label, sizeof label, "%s, GetLyric(%d)", name, cases[i].n);
    ExpectInt(label, api->loadLrcFile(path), 1);
    const char* text = api->getLyric(cases[i].n);
    const size_t length = strlen(text);
    const size_t fromLine =
        cases[i].textLength < cases[i].lineLength ? cases[i].textLength : cases[i].lineLength;
    if (length != cases[i].textLength) {
      Fail("%s: %lu bytes, expected %lu", label, (unsigned long)length,
           (unsigned long)cases[i].textLength);
    } else if (memcmp(text, line, fromLine) != 0 || (fromLine < length && text[fromLine] != '\r')) {
      Fail("%s: the bytes differ from the line", label);
    }
    /* CopyLyric gives the whole of it, the line ended by CR LF in the whole text. */
    char* whole = malloc(cases[i].lineLength + 3);
    if (whole == NULL) {
      fputs("out of memory\n", stderr);
      exit(2);
    }
    snprintf(whole, cases[i].lineLength + 3, "%s%s", line, cases[i].n == -1 ? "\r\n" : "");
    ExpectWholeText(api, label, cases[i].n, whole, strlen(whole));
    free(whole);
    free(line);
    free(path);
  }

  /* A timed whole text of more than 4095 bytes is cut like a source line. */
  {
    enum { LineCount = 300 };
    static char file[LineCount * 40];
    static char whole[LineCount * 40];
    size_t fileLength = 0;
    size_t wholeLength = 0;
    for (int i = 0; i < LineCount; ++i) {
      fileLength += (size_t)snprintf(file + fileLength, sizeof file - fileLength,
                                     "[%02d:%02d.00]line %d of the long song\n", i / 60, i % 60, i);
      wholeLength += (size_t)snprintf(whole + wholeLength, sizeof whole - wholeLength,
                                      "%sline %d of the long song", i == 0 ? "" : "\r\n", i);
    }
    char* longSong = JoinPath(paths->scratchDir, "long-song.lrc", paths->separator);
    WriteFile(longSong, file, fileLength);
    ExpectInt("load long-song.lrc", api->loadLrcFile(longSong), 1);
    ExpectWholeText(api, "long-song.lrc", -1, whole, wholeLength);
    whole[4095] = '\0';
    ExpectText("long-song.lrc, GetLyric(-1)", api->getLyric(-1), whole);
    ExpectText("long-song.lrc, GetLyric(300)", api->getLyric(300), "line 299 of the long song");
    free(longSong);
  }

  /* One buffer: the same address every time, each call overwriting the last. */
  char* path = JoinPath(paths->fixtureDir, "plain-crlf.lrc", paths->separator);
  ExpectInt("load plain-crlf.lrc", api->loadLrcFile(path), 1);
  free(path);
  const char* first = api->getLyric(1);
  ExpectText("GetLyric(1)", first, "Harbour notes");
  const char* second = api->getLyric(2);
  if (second != first) {
    Fail("GetLyric returned %p, then %p: not the one buffer", (const void*)first,
         (const void*)second);
  }
  ExpectText("the first text after GetLyric(2)", first, "No clock in this one");
  const char* none = api->getLyric(0);
  if (none != first) {
    Fail("GetLyric(0) returned another buffer");
  }
  ExpectText("the first text after GetLyric(0)", first, "");
}

/* ---- the host's own buffer: CopyLyric and GetIdTag ---- */

/* One of the calls that write into the host's buffer, with its arguments. */
typedef enum BufferFunction { CopyLyricCall, GetIdTagCall, CopyLyricTextCall } BufferFunction;

typedef struct BufferCall {
  const SonvexApi* api;
  BufferFunction function;
  int n;            /* CopyLyric's number, CopyLyricText's index */
  int k;            /* CopyLyricText's text */
  const char* name; /* GetIdTag's name */
} BufferCall;

static int CallWithBuffer(const BufferCall* call, char* buffer, int size) {
  switch (call->function) {
    case GetIdTagCall:
      return call->api->getIdTag(call->name, buffer, size);
    case CopyLyricTextCall:
      return call->api->copyLyricText(call->n, call->k, buffer, size);
    case CopyLyricCall:
      break;
  }
  return call->api->copyLyric(call->n, buffer, size);
}

enum { GuardByte = 0x5A, GuardedBytes = 80 };

/* Asks with a buffer of every size from 0 to two past the text's length (or
 * to the guarded bytes): the answer is the full length (or -1 where expected
 * is NULL), the first size - 1 bytes of the text and a NUL are written, and
 * nothing after them. Then the buffers the rule refuses: -1, nothing written. */
static void ExpectBufferRule(const char* what, const BufferCall* call, const char* expected) {
  const int length = expected == NULL ? -1 : (int)strlen(expected);
  char label[200];
  snprintf(label, sizeof label, "%s, (NULL, 0)", what);
  ExpectInt(label, CallWithBuffer(call, NULL, 0), length);
  char buffer[GuardedBytes];
  for (int size = 0; size <= length + 2 && size < GuardedBytes; ++size) {
    memset(buffer, GuardByte, sizeof buffer);
    snprintf(label, sizeof label, "%s, a buffer of %d bytes", what, size);
    ExpectInt(label, CallWithBuffer(call, buffer, size), length);
    const int kept = length < 0 || size == 0 ? 0 : (length < size ? length : size - 1);
    const int written = length < 0 || size == 0 ? 0 : kept + 1;
    if (written > 0 && (memcmp(buffer, expected, (size_t)kept) != 0 || buffer[kept] != '\0')) {
      Fail("%s: not the first %d bytes of the text and a NUL", label, kept);
    }
    for (int i = written; i < GuardedBytes; ++i) {
      if ((unsigned char)buffer[i] != GuardByte) {
        Fail("%s: byte %d written, past the %d the call may write", label, i, written);
        break;
      }
    }
  }
  static const struct {
    int nullBuffer;
    int size;
  } refused[] = {{0, -1}, {0, INT_MIN}, {1, 1}, {1, 4096}, {1, -1}};
  for (size_t i = 0; i < sizeof refused / sizeof refused[0]; ++i) {
    memset(buffer, GuardByte, sizeof buffer);
    snprintf(label, sizeof label, "%s, %s buffer of size %d", what,
             refused[i].nullBuffer ? "a null" : "a", refused[i].size);
    ExpectInt(label, CallWithBuffer(call, refused[i].nullBuffer ? NULL : buffer, refused[i].size),
              -1);
    if ((unsigned char)buffer[0] != GuardByte) Fail("%s: wrote into the buffer", label);
  }
}

static void CheckCopyLyric(const SonvexApi* api, const Paths* paths) {
  char* path = JoinPath(paths->fixtureDir, "karaoke-example.lrc", paths->separator);
  ExpectInt("load karaoke-example.lrc", api->loadLrcFile(path), 1);
  free(path);
  /* The texts GetLyric answers, each through every size of buffer. */
  static const struct {
    int n;
    const char* text;
  } cases[] = {
      {1, "abcdefghijk"},
      {3, "abcdef"},
      {-1, "abcdefghijk\r\n" FEMALE_LABEL "abcd " CHORUS_LABEL "abcdef\r\nabcde"},
      /* numbers that name no text */
      {0, ""},
      {5, ""},
      {-2, ""},
      {INT_MIN, ""},
      {INT_MAX, ""},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    char what[80];
    snprintf(what, sizeof what, "karaoke example, CopyLyric(%d)", cases[i].n);
    const BufferCall call = {api, CopyLyricCall, cases[i].n, 0, NULL};
    ExpectBufferRule(what, &call, cases[i].text);
  }
  /* The host's copy does not touch GetLyric's buffer. */
  const char* shared = api->getLyric(2);
  char copy[16];
  api->copyLyric(1, copy, (int)sizeof copy);
  ExpectText("GetLyric(2) after CopyLyric(1)", shared, "abcd");
}

/* tests/fixtures/id-tags.lrc: the tags of a song, and tags the format does not keep. */
static void CheckIdTags(const SonvexApi* api, const Paths* paths) {
  char* path = JoinPath(paths->fixtureDir, "id-tags.lrc", paths->separator);
  ExpectInt("load id-tags.lrc", api->loadLrcFile(path), 1);
  static const struct {
    const char* name;
    const char* value; /* NULL: no such tag */
  } cases[] = {
      {"ti", "Harbour Lights"},
      {"ar", "The Lanterns"},
      {"al", "Night Songs"},
      {"au", "Words: M. Quay"},   /* a ':' in the value is the value's */
      {"re", "\xA8\x6B\xA4\x6B"}, /* bytes as the file has them */
      /* not kept: an empty value, and values ending in a digit */
      {"by", NULL},
      {"offset", NULL},
      {"length", NULL},
      /* names that are not the file's */
      {"TI", NULL},
      {"t", NULL},
      {"ti ", NULL},
      {"x", NULL},
      {"", NULL},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    char what[80];
    snprintf(what, sizeof what, "id-tags.lrc, GetIdTag(\"%s\")", cases[i].name);
    const BufferCall call = {api, GetIdTagCall, 0, 0, cases[i].name};
    ExpectBufferRule(what, &call, cases[i].value);
  }
  const BufferCall nullName = {api, GetIdTagCall, 0, 0, NULL};
  ExpectBufferRule("GetIdTag(NULL)", &nullName, NULL);
  ExpectText("id-tags.lrc, GetLyric(-1)", api->getLyric(-1),
             "First light on the water\r\nSecond bell");
  /* The tags go with the next load, also one that fails; a reload brings them back. */
  char* missing = JoinPath(paths->scratchDir, "missing.lrc", paths->separator);
  ExpectInt("load missing.lrc", api->loadLrcFile(missing), 0);
  ExpectInt("GetIdTag(\"ti\") after a failed load", api->getIdTag("ti", NULL, 0), -1);
  ExpectInt("GetTimeOffset() after a failed load", api->getTimeOffset(), 0);
  ExpectInt("ReloadLrc of id-tags.lrc", api->reloadLrc(), 1);
  ExpectInt("GetIdTag(\"ti\") after the reload", api->getIdTag("ti", NULL, 0), 14);
  ExpectInt("GetTimeOffset() of id-tags.lrc", api->getTimeOffset(), 500);
  char* other = JoinPath(paths->fixtureDir, "karaoke-example.lrc", paths->separator);
  ExpectInt("load karaoke-example.lrc", api->loadLrcFile(other), 1);
  ExpectInt("GetIdTag(\"ti\") of a file without tags", api->getIdTag("ti", NULL, 0), -1);
  ExpectInt("GetTimeOffset() of a file without an offset", api->getTimeOffset(), 0);
  free(other);
  free(missing);
  free(path);
}

/* tests/fixtures/translation.lrc: lines and their translations under the
 * same times, a time given out of order, a text stored twice under one time
 * by one line. */
static void CheckTimeTexts(const SonvexApi* api, const Paths* paths) {
  char* path = JoinPath(paths->fixtureDir, "translation.lrc", paths->separator);
  ExpectInt("load translation.lrc", api->loadLrcFile(path), 1);
  free(path);
  static const struct {
    int index;
    int count;
    const char* texts[2];
  } cases[] = {
      /* markers and word tags removed, parts joined by one space */
      {1, 2, {"Lanterns on the water", "Laternen auf dem Wasser"}},
      {2, 2, {"Counting every wave", "Jede Welle zaehlend"}},
      {3, 2, {"I hear the harbour bell", "Ich hoere die Hafenglocke"}},
      {4, 2, {"Counting every wave", "Wir rudern"}},
      /* positions that name no time */
      {0, 0, {NULL, NULL}},
      {-1, 0, {NULL, NULL}},
      {5, 0, {NULL, NULL}},
      {INT_MIN, 0, {NULL, NULL}},
      {INT_MAX, 0, {NULL, NULL}},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    char what[80];
    snprintf(what, sizeof what, "translation.lrc, GetLyricTextCount(%d)", cases[i].index);
    ExpectInt(what, api->getLyricTextCount(cases[i].index), cases[i].count);
    /* every text, and the numbers on either side of them */
    static const int numbers[] = {INT_MIN, -1, 0, 1, 2, INT_MAX};
    for (size_t j = 0; j < sizeof numbers / sizeof numbers[0]; ++j) {
      const int k = numbers[j];
      snprintf(what, sizeof what, "translation.lrc, CopyLyricText(%d, %d)", cases[i].index, k);
      const BufferCall call = {api, CopyLyricTextCall, cases[i].index, k, NULL};
      ExpectBufferRule(what, &call, k >= 0 && k < cases[i].count ? cases[i].texts[k] : NULL);
    }
  }
  /* The line is built from the last text; the whole lyric is unchanged. */
  ExpectText("translation.lrc, GetLyric(1)", api->getLyric(1), "Laternen auf dem Wasser");
  char* plain = JoinPath(paths->fixtureDir, "plain-crlf.lrc", paths->separator);
  ExpectInt("load plain-crlf.lrc", api->loadLrcFile(plain), 1);
  free(plain);
  ExpectInt("an untimed file, GetLyricTextCount(1)", api->getLyricTextCount(1), 0);
  const BufferCall untimed = {api, CopyLyricTextCall, 1, 0, NULL};
  ExpectBufferRule("an untimed file, CopyLyricText(1, 0)", &untimed, NULL);
}

/* The UTF-8 setting: files in other encodings written to the scratch folder,
 * each loaded with its text decoded, and the setting counted at each load. */
static void CheckTextEncoding(const SonvexApi* api, const Paths* paths) {
  ExpectInt("GetTextEncoding() after a failed load",
            (api->loadLrcFile(NULL), api->getTextEncoding()), 0);
  static const struct {
    int codePage;
    int before;
  } settings[] = {{0, 0},   {65001, 0},    {65001, 65001}, {936, -1},  {1200, -1},
                  {-1, -1}, {INT_MIN, -1}, {INT_MAX, -1},  {0, 65001}, {65001, 0}};
  for (size_t i = 0; i < sizeof settings / sizeof settings[0]; ++i) {
    char what[80];
    snprintf(what, sizeof what, "SetTextEncoding(%d), step %lu", settings[i].codePage,
             (unsigned long)(i + 1));
    ExpectInt(what, api->setTextEncoding(settings[i].codePage), settings[i].before);
  }
  /* The setting is now 65001. */
  static const struct {
    const char* name;
    const char* bytes;
    size_t length;
    int codePage;
    const char* lyric; /* GetLyric(-1), UTF-8 */
  } cases[] = {
      {"utf8-bom.lrc", "\xEF\xBB\xBF[00:01.00]{W}a{C}b", 21, 65001,
       "(\xE5\xA5\xB3)a (\xE5\x90\x88)b"},
      {"utf16le.lrc", "\xFF\xFE[\0000\000]\000\x1B\x61\n\000[\0001\000]\000b\000", 20, 1200,
       "\xE6\x84\x9B\r\nb"},
      {"utf16be.lrc", "\xFE\xFF\000[\0000\000]\x61\x1B", 10, 1201, "\xE6\x84\x9B"},
      {"gbk.lrc", "[00:01.00]\xCE\xD2\x90\xDB\xC4\xE3\xD3\xD0\x8E\xD7\xB7\xD6", 22, 936,
       "\xE6\x88\x91\xE6\x84\x9B\xE4\xBD\xA0\xE6\x9C\x89\xE5\xB9\xBE\xE5\x88\x86"},
      {"shift-jis.lrc", "[00:01.00]\x96\xED\x90\xB6\x82\xCC\x8B\xF3\x82\xCD", 20, 932,
       "\xE5\xBC\xA5\xE7\x94\x9F\xE3\x81\xAE\xE7\xA9\xBA\xE3\x81\xAF"},
      /* 久 is A4 5B, a bracket to a byte-wise reader */
      {"big5.lrc", "[00:01.00]\xA4\xD1\xAA\xF8\xA6\x61\xA4[Love\xA7\x41", 24, 950,
       "\xE5\xA4\xA9\xE9\x95\xB7\xE5\x9C\xB0\xE4\xB9\x85Love\xE4\xBD\xA0"},
      {"bom-only.lrc", "\xEF\xBB\xBF", 3, 65001, ""},
      {"odd-utf16.lrc", "\xFF\xFE[\0000\000]\000a\000b", 11, 1200, "a\xEF\xBF\xBD"},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    char* path = JoinPath(paths->scratchDir, cases[i].name, paths->separator);
    WriteFile(path, cases[i].bytes, cases[i].length);
    char what[80];
    snprintf(what, sizeof what, "UTF-8 text of %s", cases[i].name);
    ExpectInt(what, api->loadLrcFile(path), 1);
    ExpectInt(what, api->getTextEncoding(), cases[i].codePage);
    ExpectText(what, api->getLyric(-1), cases[i].lyric);
    free(path);
  }
  /* GetLyric cuts UTF-8 text before a character that does not fit whole. */
  {
    static char line[4200];
    size_t length = (size_t)snprintf(line, sizeof line, "[00:01.00]");
    memset(line + length, 'a', 4094);
    length += 4094;
    length += (size_t)snprintf(line + length, sizeof line - length, "\xE6\x84\x9B");
    char* cut = JoinPath(paths->scratchDir, "utf8-cut.lrc", paths->separator);
    WriteFile(cut, line, length);
    ExpectInt("load utf8-cut.lrc", api->loadLrcFile(cut), 1);
    const size_t shown = strlen(api->getLyric(1));
    if (shown != 4094)
      Fail("utf8-cut.lrc: GetLyric(1) gave %lu bytes, expected 4094", (unsigned long)shown);
    ExpectInt("utf8-cut.lrc, CopyLyric(1, NULL, 0)", api->copyLyric(1, NULL, 0), 4097);
    free(cut);
  }
  /* The text loaded answers as it was loaded until the next load. */
  char* gbk = JoinPath(paths->scratchDir, "gbk.lrc", paths->separator);
  ExpectInt("load gbk.lrc", api->loadLrcFile(gbk), 1);
  ExpectInt("SetTextEncoding(0) after the load", api->setTextEncoding(0), 65001);
  ExpectText("gbk.lrc, still UTF-8", api->getLyric(1), cases[3].lyric);
  ExpectInt("ReloadLrc of gbk.lrc", api->reloadLrc(), 1);
  ExpectText("gbk.lrc reloaded, its bytes", api->getLyric(1), cases[3].bytes + 10);
  ExpectInt("gbk.lrc reloaded, GetTextEncoding()", api->getTextEncoding(), 936);
  api->setTextEncoding(65001);
  ExpectInt("ReloadLrc of gbk.lrc in UTF-8", api->reloadLrc(), 1);
  ExpectText("gbk.lrc reloaded in UTF-8", api->getLyric(1), cases[3].lyric);
  api->setTextEncoding(0);
  free(gbk);
}

void RunSonvexChecks(const SonvexApi* api, const char* fixtureDir, const char* scratchDir,
                     char separator) {
  const Paths paths = {fixtureDir, scratchDir, separator};
  CheckBeforeAnyLoad(api);
  CheckNullArguments(api, &paths);
  CheckLoadOutcomes(api, &paths);
  CheckTimedQueries(api, &paths);
  CheckKaraokeExample(api, &paths);
  CheckOneSong(api, &paths);
  CheckTagTimes(api, &paths);
  CheckReload(api, &paths);
  CheckResultBuffer(api, &paths);
  CheckCopyLyric(api, &paths);
  CheckIdTags(api, &paths);
  CheckTimeTexts(api, &paths);
  CheckTextEncoding(api, &paths);
}

/* ---- answers: one digest of everything the library answers for a file ---- */

Digest NewDigest(void) {
  const Digest digest = {14695981039346656037ULL};
  return digest;
}

void DigestBytes(Digest* digest, const void* bytes, size_t length) {
  const unsigned char* p = bytes;
  for (size_t i = 0; i < length; ++i) {
    digest->value ^= p[i];
    digest->value *= 1099511628211ULL;
  }
}

void DigestInt(Digest* digest, int value) {
  const unsigned int bits = (unsigned int)value;
  const unsigned char bytes[4] = {(unsigned char)bits, (unsigned char)(bits >> 8),
                                  (unsigned char)(bits >> 16), (unsigned char)(bits >> 24)};
  DigestBytes(digest, bytes, sizeof bytes);
}

void DigestText(Digest* digest, const char* text) { DigestBytes(digest, text, strlen(text) + 1); }

/* Printed as two halves, so that every C library prints it alike. */
static void DigestHex(Digest digest, char* hex, size_t size) {
  snprintf(hex, size, "%08lx%08lx", (unsigned long)(digest.value >> 32),
           (unsigned long)(digest.value & 0xFFFFFFFFUL));
}

/* ---- the trail: the answers themselves, one a line, beside the digests ---- */

/* Where a digest differs, the trail of the answers that gave the expected one
 * (from an earlier run, or from another build sharing the folder) shows the
 * first answer that differs. A trail is named by its digest; the times whose
 * answers are those of the time asked before them get no line. */
typedef struct Trail {
  FILE* file; /* NULL: no trail is kept */
  int hasLast;
  int last[7];
} Trail;

static void TrailEscaped(Trail* trail, const char* text) {
  for (; *text != '\0'; ++text) {
    const unsigned char byte = (unsigned char)*text;
    if (byte < 0x20 || byte >= 0x7F || byte == '\\') {
      fprintf(trail->file, "\\x%02X", byte);
    } else {
      fputc(byte, trail->file);
    }
  }
}

static void TrailTimes(Trail* trail, int timeMs, int line, const Position* position) {
  if (trail->file == NULL) return;
  const int answers[7] = {line,
                          position->values[0],
                          position->values[1],
                          position->values[2],
                          position->values[3],
                          position->values[4],
                          position->values[5]};
  if (trail->hasLast && memcmp(answers, trail->last, sizeof answers) == 0) return;
  memcpy(trail->last, answers, sizeof answers);
  trail->hasLast = 1;
  fprintf(trail->file, "at %d: ShowLyric %d, ShowLyric2 %d %d %d %d %d %d\n", timeMs, answers[0],
          answers[1], answers[2], answers[3], answers[4], answers[5], answers[6]);
}

static void TrailText(Trail* trail, const char* call, const char* argument, int result,
                      const char* text) {
  if (trail->file == NULL) return;
  fprintf(trail->file, "%s(%s): %d \"", call, argument, result);
  TrailEscaped(trail, text);
  fputs("\"\n", trail->file);
  trail->hasLast = 0;
}

static void TrailInt(Trail* trail, const char* call, int result) {
  if (trail->file == NULL) return;
  fprintf(trail->file, "%s: %d\n", call, result);
  trail->hasLast = 0;
}

/* Each kind of build writes its trail under a name of its own first. */
#if defined(_WIN64)
static const char NewTrailName[] = "new-trail-win64.txt";
#elif defined(_WIN32)
static const char NewTrailName[] = "new-trail-win32.txt";
#else
static const char NewTrailName[] = "new-trail-native.txt";
#endif

/* The path of the trail of digest hex in folder. */
static char* TrailPath(const char* folder, const char* hex, char separator) {
  char name[100];
  snprintf(name, sizeof name, "%s.txt", hex);
  return JoinPath(folder, name, separator);
}

/* Prints the first line in which the trails at expectedPath and actualPath differ. */
static void ShowFirstDifference(const char* name, const char* expectedPath,
                                const char* actualPath) {
  FILE* expected = fopen(expectedPath, "rb");
  FILE* actual = fopen(actualPath, "rb");
  if (expected == NULL || actual == NULL) {
    fprintf(stderr,
            "%s: no trail of the expected answers to compare with (%s); this run's answers are in "
            "%s\n",
            name, expectedPath, actualPath);
  } else {
    static char wanted[8192];
    static char given[8192];
    for (long line = 1;; ++line) {
      const char* a = fgets(wanted, sizeof wanted, expected);
      const char* b = fgets(given, sizeof given, actual);
      if (a == NULL && b == NULL) break;
      if (a == NULL || b == NULL || strcmp(a, b) != 0) {
        fprintf(stderr, "%s: the first answer that differs, at line %ld of the trails:\n", name,
                line);
        fprintf(stderr, "  expected: %s", a == NULL ? "(the expected answers end here)\n" : a);
        fprintf(stderr, "  this run: %s", b == NULL ? "(this run's answers end here)\n" : b);
        break;
      }
    }
  }
  if (expected != NULL) fclose(expected);
  if (actual != NULL) fclose(actual);
}

/* The times asked: a fine grid over the first ten minutes, a coarse one up to
 * past the last line's end, and the extremes. */
static void AddTimedAnswers(const SonvexApi* api, Digest* digest, Trail* trail, int* highestPart) {
  static const int extremes[] = {INT_MIN, INT_MIN + 1, -100000,  -1,          0,      1,
                                 9999998, 9999999,     10000000, INT_MAX - 1, INT_MAX};
  const size_t extremeCount = sizeof extremes / sizeof extremes[0];
  const int fineEnd = 600000;
  const int coarseEnd = 10100000;
  for (size_t i = 0;; ++i) {
    int timeMs;
    if (i < extremeCount) {
      timeMs = extremes[i];
    } else if (i - extremeCount <= (size_t)(fineEnd + 100) / 7) {
      timeMs = -100 + 7 * (int)(i - extremeCount);
    } else {
      const int step = 9973;
      const int coarse = fineEnd + step * (int)(i - extremeCount - (size_t)(fineEnd + 100) / 7);
      if (coarse > coarseEnd) break;
      timeMs = coarse;
    }
    const int line = ShowLyricChecked(api, timeMs);
    DigestInt(digest, line);
    const Position position = ShowLyric2Checked(api, timeMs);
    for (int k = 0; k < 6; ++k) {
      DigestInt(digest, position.values[k]);
    }
    TrailTimes(trail, timeMs, line, &position);
    if (position.values[0] > *highestPart) *highestPart = position.values[0];
    if (position.values[3] > *highestPart) *highestPart = position.values[3];
  }
}

/* CopyLyric(n) whole, into the second digest; its first 4095 bytes must be
 * the text GetLyric(n) answered, or with utf8Text, those bytes without the
 * start of a character the cut would split. */
static void AddWholeText(const SonvexApi* api, Digest* whole, Trail* trail, int n, const char* cut,
                         const char* name, int utf8Text) {
  const int length = api->copyLyric(n, NULL, 0);
  DigestInt(whole, length);
  char argument[16];
  snprintf(argument, sizeof argument, "%d", n);
  if (length < 0) {
    Fail("%s: CopyLyric(%d, NULL, 0) gave %d", name, n, length);
    return;
  }
  char* text = malloc((size_t)length + 1);
  if (text == NULL) {
    fputs("out of memory\n", stderr);
    exit(2);
  }
  api->copyLyric(n, text, length + 1);
  DigestBytes(whole, text, (size_t)length);
  /* Texts of 4095 bytes or fewer are GetLyric's: only the length then. */
  TrailText(trail, "CopyLyric", argument, length, length > 4095 ? text : "");
  size_t kept = length < 4095 ? (size_t)length : 4095;
  while (utf8Text && kept > 0 && kept < (size_t)length &&
         ((unsigned char)text[kept] & 0xC0) == 0x80) {
    --kept;
  }
  if (strlen(cut) != kept || memcmp(text, cut, kept) != 0) {
    Fail("%s: CopyLyric(%d) does not begin with the text of GetLyric(%d)", name, n, n);
  }
  free(text);
}

/* Every text: the whole one, then each number until the parts and lines run
 * out; through GetLyric into the digest, through CopyLyric into the second. */
static void AddTexts(const SonvexApi* api, Digest* digest, Digest* whole, Trail* trail,
                     int highestPart, const char* name, int utf8Text) {
  static const int numbers[] = {INT_MIN, -2, -1, 0, INT_MAX};
  for (size_t i = 0; i < sizeof numbers / sizeof numbers[0]; ++i) {
    const char* text = api->getLyric(numbers[i]);
    DigestText(digest, text);
    char argument[16];
    snprintf(argument, sizeof argument, "%d", numbers[i]);
    TrailText(trail, "GetLyric", argument, (int)strlen(text), text);
    AddWholeText(api, whole, trail, numbers[i], text, name, utf8Text);
  }
  /* Stored lines are never empty and a timed part is at least a space, so the
   * first empty text after the highest part seen is the end. */
  for (int n = 1; n <= 200000; ++n) {
    const char* text = api->getLyric(n);
    DigestText(digest, text);
    char argument[16];
    snprintf(argument, sizeof argument, "%d", n);
    TrailText(trail, "GetLyric", argument, (int)strlen(text), text);
    AddWholeText(api, whole, trail, n, text, name, utf8Text);
    if (text[0] == '\0' && n > highestPart + 1) break;
  }
}

/* The ID tags a host asks for, into the second digest. */
static void AddIdTags(const SonvexApi* api, Digest* whole, Trail* trail) {
  static const char* const names[] = {"ti",     "ar",     "al", "au",   "by",  "re", "ve",
                                      "length", "offset", "la", "lang", "key", "TI", ""};
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    char value[4096];
    const int length = api->getIdTag(names[i], value, (int)sizeof value);
    DigestInt(whole, length);
    if (length >= 0) DigestText(whole, value);
    TrailText(trail, "GetIdTag", names[i], length, length >= 0 ? value : "");
  }
}

/* What the exports after the first eight answer, into the second digest:
 * the code page found, the offset, and every text of every time. */
static void AddTimeTexts(const SonvexApi* api, Digest* whole, Trail* trail, const char* name) {
  const int encoding = api->getTextEncoding();
  DigestInt(whole, encoding);
  TrailInt(trail, "GetTextEncoding", encoding);
  const int offset = api->getTimeOffset();
  DigestInt(whole, offset);
  TrailInt(trail, "GetTimeOffset", offset);
  const int times = ShowLyricChecked(api, INT_MAX);
  for (int index = 0; index <= times + 1; ++index) {
    const int count = api->getLyricTextCount(index);
    DigestInt(whole, count);
    char argument[40];
    snprintf(argument, sizeof argument, "%d", index);
    TrailText(trail, "GetLyricTextCount", argument, count, "");
    const int isTime = index >= 1 && index <= times;
    if (isTime ? count < 1 : count != 0) {
      Fail("%s: GetLyricTextCount(%d) gave %d for a file of %d times", name, index, count, times);
    }
    for (int k = -1; k <= count; ++k) {
      const int length = api->copyLyricText(index, k, NULL, 0);
      DigestInt(whole, length);
      if (k < 0 || k == count) {
        if (length != -1) Fail("%s: CopyLyricText(%d, %d) gave %d", name, index, k, length);
        continue;
      }
      char* text = malloc((size_t)length + 1);
      if (length < 0 || text == NULL) {
        Fail("%s: CopyLyricText(%d, %d, NULL, 0) gave %d", name, index, k, length);
        free(text);
        continue;
      }
      api->copyLyricText(index, k, text, length + 1);
      DigestBytes(whole, text, (size_t)length);
      snprintf(argument, sizeof argument, "%d, %d", index, k);
      TrailText(trail, "CopyLyricText", argument, length, text);
      free(text);
    }
  }
}

typedef struct Answers {
  Digest digest; /* the answers of the five first functions */
  Digest whole;  /* CopyLyric's whole texts and GetIdTag's values */
} Answers;

static Answers AnswersFor(const SonvexApi* api, const char* path, const char* name, Trail* trail,
                          int textEncoding) {
  Answers answers = {NewDigest(), NewDigest()};
  Digest* digest = &answers.digest;
  const int loaded = api->loadLrcFile(path);
  DigestInt(digest, loaded);
  TrailInt(trail, "LoadLrcFile", loaded);
  int highestPart = 0;
  AddTimedAnswers(api, digest, trail, &highestPart);
  AddTexts(api, digest, &answers.whole, trail, highestPart, name, textEncoding == 65001);
  AddIdTags(api, &answers.whole, trail);
  if (textEncoding != 0) AddTimeTexts(api, &answers.whole, trail, name);
  /* A reload gives the same store again. */
  const int reloaded = api->reloadLrc();
  DigestInt(digest, reloaded);
  TrailInt(trail, "ReloadLrc", reloaded);
  const char* whole = api->getLyric(-1);
  DigestText(digest, whole);
  TrailText(trail, "GetLyric", "-1", (int)strlen(whole), whole);
  const int lines = ShowLyricChecked(api, INT_MAX);
  DigestInt(digest, lines);
  TrailInt(trail, "ShowLyric(INT_MAX)", lines);
  return answers;
}

int CheckAnswers(const SonvexApi* api, const char* listPath, const char* projectDir,
                 const char* corpusDir, const char* trailDir, char separator, int textEncoding) {
  FILE* list = fopen(listPath, "r");
  if (list == NULL) {
    Fail("cannot read %s", listPath);
    return 0;
  }
  if (api->setTextEncoding(textEncoding) != 0) Fail("the text encoding was set before the answers");
  char line[1024];
  int compared = 0;
  while (fgets(line, sizeof line, list) != NULL) {
    char name[900];
    char expected[40];
    char expectedWhole[40];
    if (line[0] == '#') continue;
    const int fields = sscanf(line, "%899s %39s %39s", name, expected, expectedWhole);
    if (fields <= 0) continue;
    if (fields != 3) {
      Fail("%s: the line of %s has not its two digests", listPath, name);
      continue;
    }
    /* corpus/NAME, or a path in the project; '/' between the names of the list */
    const int inCorpus = strncmp(name, "corpus/", 7) == 0;
    const char* base = inCorpus ? corpusDir : projectDir;
    const char* rest = inCorpus ? name + 7 : name;
    char* path = JoinPath(base, rest, separator);
    for (char* p = path + strlen(base); *p != '\0'; ++p) {
      if (*p == '/') *p = separator;
    }
    FILE* probe = fopen(path, "rb");
    if (probe == NULL) {
      printf("%s skipped: not here\n", name);
      free(path);
      continue;
    }
    fclose(probe);
    /* The trail is written under a name of this process's, then named by its digests. */
    Trail trail = {NULL, 0, {0}};
    char* trailPath = NULL;
    if (trailDir != NULL) {
      trailPath = JoinPath(trailDir, NewTrailName, separator);
      trail.file = fopen(trailPath, "wb");
    }
    const Answers answers = AnswersFor(api, path, name, &trail, textEncoding);
    char actual[40];
    char actualWhole[40];
    DigestHex(answers.digest, actual, sizeof actual);
    DigestHex(answers.whole, actualWhole, sizeof actualWhole);
    printf("%s %s %s\n", name, actual, actualWhole);
    char actualBoth[80];
    char expectedBoth[80];
    snprintf(actualBoth, sizeof actualBoth, "%s-%s", actual, actualWhole);
    snprintf(expectedBoth, sizeof expectedBoth, "%s-%s", expected, expectedWhole);
    char* actualTrail = NULL;
    if (trail.file != NULL) {
      fclose(trail.file);
      actualTrail = TrailPath(trailDir, actualBoth, separator);
      remove(actualTrail);
      rename(trailPath, actualTrail);
    }
    const int same = strcmp(actual, expected) == 0 && strcmp(actualWhole, expectedWhole) == 0;
    if (strcmp(actual, expected) != 0) {
      Fail("%s: answers %s, expected %s", name, actual, expected);
    }
    if (strcmp(actualWhole, expectedWhole) != 0) {
      Fail("%s: whole texts and tags %s, expected %s", name, actualWhole, expectedWhole);
    }
    if (!same && actualTrail != NULL) {
      char* expectedTrail = TrailPath(trailDir, expectedBoth, separator);
      ShowFirstDifference(name, expectedTrail, actualTrail);
      free(expectedTrail);
    }
    free(actualTrail);
    free(trailPath);
    ++compared;
    free(path);
  }
  fclose(list);
  api->setTextEncoding(0);
  return compared;
}

void UseDecimalCommaLocale(const char* localeName) {
  if (setlocale(LC_ALL, localeName) == NULL) {
    Fail("the locale \"%s\" is not there", localeName);
    return;
  }
  const char* point = localeconv()->decimal_point;
  if (strcmp(point, ",") != 0) {
    Fail("the locale \"%s\" has the decimal point \"%s\", expected \",\"", localeName, point);
  }
}
