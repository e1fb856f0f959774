/* A host built against an installed Sonvex: it links the library (or its
 * import library) and follows one song from the load to the two part texts
 * of a display tick. Exits 0 when every answer is the expected one. */
#include <stdio.h>
#include <string.h>

#include "Sonvex.h"

static int failures;

static void Expect(int condition, const char* what) {
  if (!condition) {
    printf("consumer: FAIL: %s\n", what);
    ++failures;
  }
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: consumer samples/sample.lrc\n", stderr);
    return 2;
  }
  Expect(LoadLrcFile(argv[1]) == 1, "LoadLrcFile gives 1");

  /* 8 s into the song: the third line, a duet, is sung. */
  int index = 0;
  Expect(ShowLyric(8000, &index) == 3 && index == 3, "ShowLyric(8000) is line 3");
  int part = 0, percent = 0, role = 0, nextPart = 0, nextPercent = 0, nextRole = 0;
  ShowLyric2(8000, &part, &percent, &role, &nextPart, &nextPercent, &nextRole);
  Expect(part == 3 && percent == 82 && role == 0, "part 3 at 82 %, male");
  Expect(nextPart == 4 && nextPercent == 0 && nextRole == 1, "then part 4 at 0 %, female");

  /* Each text is copied before the next GetLyric overwrites the buffer. */
  char current[4096];
  snprintf(current, sizeof current, "%s", GetLyric(part));
  Expect(strcmp(current, "Where does it go?") == 0, "GetLyric(3)");
  Expect(strcmp(GetLyric(nextPart), "Past the mill") == 0, "GetLyric(4)");
  Expect(strstr(GetLyric(-1), "(\xA8\x6B)Where does it go? (\xA4\x6B)Past the mill") != NULL,
         "GetLyric(-1) labels the duet's parts with the Big5 bytes A8 6B and A4 6B");
  Expect(ReloadLrc() == 1, "ReloadLrc gives 1");

  if (failures == 0) puts("consumer: the song's answers are as expected");
  return failures == 0 ? 0 : 1;
}
