/* A host built against an installed Sonvex: it links the library (or its
 * import library) and follows one song from the load to the two part texts
 * of a display tick. Exits 0 when every answer is the expected one. */
#include <stdio.h>
#include <string.h>
#if defined(_WIN32)
#include <windows.h>
#endif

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

  /* The texts and tags into the host's own buffers. */
  char title[32];
  Expect(GetIdTag("ti", title, (int)sizeof title) == 11 && strcmp(title, "Paper Boats") == 0,
         "GetIdTag(\"ti\") is \"Paper Boats\"");
  Expect(GetIdTag("offset", title, (int)sizeof title) == -1, "GetIdTag(\"offset\") is -1");
  char cut[6];
  Expect(CopyLyric(3, cut, (int)sizeof cut) == 17 && strcmp(cut, "Where") == 0,
         "CopyLyric(3) into 6 bytes: \"Where\", of 17");
  Expect(CopyLyric(-1, NULL, 0) == (int)strlen(GetLyric(-1)), "CopyLyric(-1, NULL, 0) measures");
#if defined(_WIN32)
  /* The same file by its UTF-16 name. */
  wchar_t wide[1024];
  Expect(MultiByteToWideChar(CP_ACP, 0, argv[1], -1, wide, 1024) > 0 && LoadLrcFileW(wide) == 1 &&
             ReloadLrc() == 1 && strcmp(GetLyric(4), "Past the mill") == 0,
         "LoadLrcFileW loads the song and ReloadLrc again");
#endif

  if (failures == 0) puts("consumer: the song's answers are as expected");
  return failures == 0 ? 0 : 1;
}
