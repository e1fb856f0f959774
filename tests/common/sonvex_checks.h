/* The checks that every host program runs against the loaded library: the
 * Windows host against Sonvex.dll (32-bit and 64-bit) under Wine, the Linux
 * host against libsonvex.so. Each host resolves the functions its own way and
 * hands them over in a SonvexApi. */
#ifndef SONVEX_CHECKS_H
#define SONVEX_CHECKS_H

#include <stddef.h>

typedef struct SonvexApi {
  int (*loadLrcFile)(const char* path);
  int (*showLyric)(int timeMs, int* index);
  void (*showLyric2)(int timeMs, int* currentPart, int* currentPercent, int* currentRole,
                     int* nextPart, int* nextPercent, int* nextRole);
  char* (*getLyric)(int n);
  int (*reloadLrc)(void);
  int (*copyLyric)(int n, char* buffer, int size);
  int (*getIdTag)(const char* name, char* buffer, int size);
  int (*getLyricTextCount)(int index);
  int (*copyLyricText)(int index, int k, char* buffer, int size);
  int (*getTimeOffset)(void);
  int (*setTextEncoding)(int codePage);
  int (*getTextEncoding)(void);
} SonvexApi;

/* 64-bit FNV-1a over answers, byte by byte: the same in every C library. */
typedef struct Digest {
  unsigned long long value;
} Digest;

Digest NewDigest(void);
void DigestBytes(Digest* digest, const void* bytes, size_t length);
/* An int as its four bytes, low byte first. */
void DigestInt(Digest* digest, int value);
/* A text and its NUL. */
void DigestText(Digest* digest, const char* text);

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

/* Loads each file named in the list at listPath (lines "corpus/NAME DIGESTS"
 * for a file of corpusDir, or "PATH DIGESTS" for a file of the project at
 * projectDir; '#' starts a comment) and asks every query at many times; prints
 * "NAME DIGESTS" of the answers and fails where one differs. DIGESTS are two:
 * of the answers of the five first functions, and of CopyLyric's whole texts
 * and GetIdTag's values. Files that are not there are skipped. Returns how
 * many were compared.
 * With trailDir (an existing folder, or NULL), the answers themselves go to
 * trailDir/DIGEST-DIGEST.txt too, one a line; where a digest differs and the
 * trail of the expected digests is there (from an earlier run, or another
 * build sharing the folder), the first answer that differs is printed.
 * textEncoding is the SetTextEncoding of the loads: with 65001 the second
 * digest holds the answers of GetTextEncoding, GetTimeOffset,
 * GetLyricTextCount and CopyLyricText too. */
int CheckAnswers(const SonvexApi* api, const char* listPath, const char* projectDir,
                 const char* corpusDir, const char* trailDir, char separator, int textEncoding);

/* Sets the host's locale to one that writes numbers with a decimal comma, as
 * a host may do: the library must read the same times under it. */
void UseDecimalCommaLocale(const char* localeName);

#endif
