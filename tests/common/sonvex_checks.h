/* The checks that both host programs run against the loaded library: the
 * 32-bit Windows host against Sonvex.dll under Wine, the Linux host against
 * libsonvex.so. Each host resolves the five functions its own way and hands
 * them over in a SonvexApi. */
#ifndef SONVEX_CHECKS_H
#define SONVEX_CHECKS_H

typedef struct SonvexApi {
  int (*loadLrcFile)(const char* path);
  int (*showLyric)(int timeMs, int* index);
  void (*showLyric2)(int timeMs, int* currentPart, int* currentPercent, int* currentRole,
                     int* nextPart, int* nextPercent, int* nextRole);
  char* (*getLyric)(int n);
  int (*reloadLrc)(void);
} SonvexApi;

/* Prints "FAIL: " and the message on stderr and counts one failure. */
void Fail(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/* The number of failures so far. */
int FailureCount(void);

/* Loads, reloads and queries through api. fixtureDir holds tests/fixtures;
 * scratchDir is an existing, writable directory for files made at run time.
 * Both are written with separator between names. */
void RunSonvexChecks(const SonvexApi* api, const char* fixtureDir, const char* scratchDir,
                     char separator);

/* Loads each file named in the list at listPath (lines "corpus/NAME DIGEST"
 * for a file of corpusDir, or "PATH DIGEST" for a file of the project at
 * projectDir; '#' starts a comment) and asks every query at many times; prints
 * "NAME DIGEST" of the answers and fails where the digest differs. Files that
 * are not there are skipped. Returns how many were compared. */
int CheckAnswers(const SonvexApi* api, const char* listPath, const char* projectDir,
                 const char* corpusDir, char separator);

/* Sets the host's locale to one that writes numbers with a decimal comma, as
 * a host may do: the library must read the same times under it. */
void UseDecimalCommaLocale(const char* localeName);

#endif
