/* long_text_host SCRATCH_DIR: writes each file of long_texts.h to SCRATCH_DIR,
 * loads it into the library this host is linked with (Sonvex.dll through its
 * import library, or libsonvex.so) and checks CopyLyric's and GetLyric's
 * answers. Exits 1 when one is wrong. */
#include <stdio.h>

#include "Sonvex.h"
#include "long_texts.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: long_text_host SCRATCH_DIR\n", stderr);
    return 2;
  }
  int failures = 0;
  for (size_t i = 0; i < kLongTextCaseCount; ++i) {
    const LongTextCase* c = &kLongTextCases[i];
    char path[4096];
    snprintf(path, sizeof path, "%s/long-text-%u.lrc", argv[1], (unsigned)i);
    const char* wrong = NULL;
    if (!WriteLongTextFile(c, path)) {
      wrong = "the file could not be written";
    } else if (LoadLrcFile(path) != 1) {
      wrong = "the file did not load";
    } else {
      wrong = CheckLongTextAnswers(c);
    }
    printf("%s: %s%s\n", c->name, wrong == NULL ? "right" : "FAIL: ", wrong == NULL ? "" : wrong);
    failures += wrong != NULL;
    remove(path);
  }
  return failures == 0 ? 0 : 1;
}
