/* so_host: opens libsonvex.so with dlopen, resolves its functions and the
 * debug-output hook by name, runs the shared checks, and checks that closing
 * the library sends "~LrcManager()!!" through the hook exactly once.
 *   so_host LIBRARY check FIXTURE_DIR SCRATCH_DIR       the shared checks
 *   so_host LIBRARY answers LIST PROJECT_DIR CORPUS_DIR [TRAIL_DIR]
 *                                      the digests of LIST (and the trails of
 *                                      their answers, see CheckAnswers)
 *   so_host LIBRARY answers-utf8 ...   the same with the texts in UTF-8 */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "Sonvex.h"
#include "sonvex_checks.h"

static int unloadMessages = 0;
static int otherMessages = 0;

static void CountMessage(const char* message) {
  if (strcmp(message, "~LrcManager()!!") == 0) {
    ++unloadMessages;
  } else {
    ++otherMessages;
  }
}

/* dlsym returns an object pointer; copy it into a function pointer. */
static void Resolve(void* library, const char* name, void* function, size_t size) {
  void* symbol = dlsym(library, name);
  if (symbol == NULL) {
    Fail("dlsym(\"%s\") found nothing", name);
  }
  memcpy(function, &symbol, size);
}

int main(int argc, char** argv) {
  const int check = argc == 5 && strcmp(argv[2], "check") == 0;
  const int utf8 = (argc == 6 || argc == 7) && strcmp(argv[2], "answers-utf8") == 0;
  const int answers = ((argc == 6 || argc == 7) && strcmp(argv[2], "answers") == 0) || utf8;
  if (!check && !answers) {
    fputs(
        "usage: so_host LIBRARY check FIXTURE_DIR SCRATCH_DIR\n"
        "       so_host LIBRARY answers LIST PROJECT_DIR CORPUS_DIR [TRAIL_DIR]\n"
        "       so_host LIBRARY answers-utf8 LIST PROJECT_DIR CORPUS_DIR [TRAIL_DIR]\n",
        stderr);
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "FAIL: dlopen: %s\n", dlerror());
    return 1;
  }

  SonvexApi api;
  void (*setDebugOutput)(SonvexDebugOutputFn) = NULL;
  Resolve(library, "LoadLrcFile", &api.loadLrcFile, sizeof api.loadLrcFile);
  Resolve(library, "ShowLyric", &api.showLyric, sizeof api.showLyric);
  Resolve(library, "ShowLyric2", &api.showLyric2, sizeof api.showLyric2);
  Resolve(library, "GetLyric", &api.getLyric, sizeof api.getLyric);
  Resolve(library, "ReloadLrc", &api.reloadLrc, sizeof api.reloadLrc);
  Resolve(library, "CopyLyric", &api.copyLyric, sizeof api.copyLyric);
  Resolve(library, "GetIdTag", &api.getIdTag, sizeof api.getIdTag);
  Resolve(library, "GetLyricTextCount", &api.getLyricTextCount, sizeof api.getLyricTextCount);
  Resolve(library, "CopyLyricText", &api.copyLyricText, sizeof api.copyLyricText);
  Resolve(library, "GetTimeOffset", &api.getTimeOffset, sizeof api.getTimeOffset);
  Resolve(library, "SetTextEncoding", &api.setTextEncoding, sizeof api.setTextEncoding);
  Resolve(library, "GetTextEncoding", &api.getTextEncoding, sizeof api.getTextEncoding);
  Resolve(library, "SonvexSetDebugOutput", &setDebugOutput, sizeof setDebugOutput);
  if (FailureCount() != 0) {
    return 1;
  }

  setDebugOutput(CountMessage);
  if (check) {
    RunSonvexChecks(&api, argv[3], argv[4], '/');
  } else {
    /* LC_ALL names the locale; the test makes a German one. */
    UseDecimalCommaLocale("");
    if (CheckAnswers(&api, argv[3], argv[4], argv[5], argc == 7 ? argv[6] : NULL, '/',
                     utf8 ? 65001 : 0) == 0) {
      Fail("no file of %s was compared", argv[3]);
    }
  }
  if (unloadMessages != 0 || otherMessages != 0) {
    Fail("debug output before the library was closed");
  }

  if (dlclose(library) != 0) {
    Fail("dlclose: %s", dlerror());
  }
  if (unloadMessages != 1 || otherMessages != 0) {
    Fail("closing the library sent the unload message %d times and %d other messages",
         unloadMessages, otherMessages);
  }
  if (FailureCount() != 0) {
    fprintf(stderr, "so_host: %d checks failed\n", FailureCount());
    return 1;
  }
  return 0;
}
