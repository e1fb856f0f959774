/* See sonvex-display.h. */
#include "sonvex-display.h"

#include <stdio.h>
#include <string.h>

#include "SonvexText.h"
#include "sonvex-text.h"

size_t SonvexNextColumns(const char* text, size_t length, size_t at, int* columns) {
  /* A byte sequence that decodes to no character still takes one column and moves the caller on by
     its count. */
  unsigned long codePoint = 0;
  int valid = 0;
  const size_t count = SonvexTextNext(65001, text, length, at, &codePoint, &valid);
  *columns = valid ? SonvexTextWeight(codePoint) : 1;
  return count;
}

long long SonvexTextColumns(const char* text, size_t length) {
  long long total = 0;
  for (size_t i = 0; i < length;) {
    int columns = 0;
    i += SonvexNextColumns(text, length, i, &columns);
    total += columns;
  }
  return total;
}

size_t SonvexFitColumns(const char* text, size_t length, long long columns, long long* used) {
  long long total = 0;
  size_t i = 0;
  while (i < length) {
    int width = 0;
    const size_t count = SonvexNextColumns(text, length, i, &width);
    /* A character that would cross the limit is left out whole. With 3 columns and two characters
       of 2 columns each, the loop stops after the first, and the used width is 2, not 3. */
    if (total + width > columns) break;
    total += width;
    i += count;
  }
  *used = total;
  return i;
}

int SonvexIsBlank(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (text[i] != ' ' && text[i] != '\t') return 0;
  }
  return 1;
}

int SonvexShowsOtherText(const char* text, size_t length, const char* own, size_t ownLength) {
  if (SonvexIsBlank(text, length)) return 0;
  /* The lengths are compared first, so memcmp runs only when both texts have length bytes to read. */
  return length != ownLength || memcmp(text, own, length) != 0;
}

size_t SonvexFormatTime(long long ms, char* text) {
  /* Negating after the cast to unsigned gives even the lowest long long a magnitude. -1500 becomes
     1500 and prints as "-00:01.500". */
  const unsigned long long magnitude =
      ms < 0 ? 0ULL - (unsigned long long)ms : (unsigned long long)ms;
  const int length = snprintf(text, SonvexTimeTextSize, "%s%02llu:%02llu.%03llu", ms < 0 ? "-" : "",
                              magnitude / 60000, magnitude / 1000 % 60, magnitude % 1000);
  return length > 0 ? (size_t)length : 0;
}
