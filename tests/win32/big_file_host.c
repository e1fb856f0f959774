/* big_file_host: the DLL loads files whose reservations once came from bytes
 * it never reads, or from a table per line, and answers as the 64-bit DLL and
 * the Linux library do. It writes the files itself into FOLDER:
 *   big_file_host FOLDER
 * - one NUL, then 56 MiB of '<': no line is read, the load gives 1;
 * - 100 MiB of lines of one '[': no time tag, every line is kept, the load gives 1. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Sonvex.h"

/* Writes `count` copies of the pattern after the first bytes into path. */
static int WriteFile(const char* path, const char* first, size_t firstSize, const char* pattern,
                     size_t patternSize, size_t count) {
  FILE* file = fopen(path, "wb");
  if (file == NULL) return 0;
  static char block[1 << 16];
  const size_t perBlock = sizeof block / patternSize;
  for (size_t i = 0; i < perBlock; ++i) memcpy(block + i * patternSize, pattern, patternSize);
  int ok = fwrite(first, 1, firstSize, file) == firstSize;
  for (size_t left = count; ok && left > 0;) {
    const size_t now = left < perBlock ? left : perBlock;
    ok = fwrite(block, patternSize, now, file) == now;
    left -= now;
  }
  return fclose(file) == 0 && ok;
}

static int Check(const char* name, const char* path, const char* part1) {
  const int loaded = LoadLrcFile(path);
  const char* text = GetLyric(1);
  const int ok = loaded == 1 && text != NULL && strcmp(text, part1) == 0;
  printf("%s: LoadLrcFile = %d, GetLyric(1) = \"%.8s\"%s\n", name, loaded, text ? text : "(null)",
         ok ? "" : "  FAILED");
  remove(path);
  return ok;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: big_file_host FOLDER\n", stderr);
    return 2;
  }
  char path[4096];
  int ok = 1;
  snprintf(path, sizeof path, "%s/nul-then-less-than.lrc", argv[1]);
  ok =
      WriteFile(path, "", 1, "<", 1, (size_t)56 << 20) && Check("NUL, 56 MiB of <", path, "") && ok;
  snprintf(path, sizeof path, "%s/bracket-lines.lrc", argv[1]);
  ok = WriteFile(path, "", 0, "[\n", 2, (size_t)50 << 20) &&
       Check("100 MiB of [ lines", path, "[") && ok;
  return ok ? 0 : 1;
}
