/* soak_host: a Windows host that loads Sonvex.dll once and works it
 * hard, the way a player does over a long evening.
 *
 *   soak_host ROUNDS FOLDER...
 *
 * Each round loads every .lrc file of the folders in turn and asks every
 * query: ShowLyric and ShowLyric2 at the times of the file's tags (each -1, 0
 * and +1), at every 250 ms of its first ten minutes and at INT_MIN, -1, 0 and
 * INT_MAX; GetLyric from -2 up to one past the last part or line; then
 * ReloadLrc, and the times once more. Every round must give the same answers
 * (a checksum of all of them), and the process's memory after the last round
 * must be what it was after the first: the bytes in use in its heaps exactly,
 * its private and pagefile bytes (GetProcessMemoryInfo) within 256 KiB. The Wine runner checks that
 * the DLL's unload message came once, inside FreeLibrary. Prints the figures; a failure makes the
 * exit code 1, a crash 3. */
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>
/* psapi.h after windows.h */
#include <psapi.h>

#include "Sonvex.h"
#include "sonvex_checks.h"

static SonvexLoadLrcFileFn loadLrcFile;
static SonvexShowLyricFn showLyric;
static SonvexShowLyric2Fn showLyric2;
static SonvexGetLyricFn getLyric;
static SonvexReloadLrcFn reloadLrc;

/* ---- the files ---- */

typedef struct File {
  char path[MAX_PATH];
  int* times; /* the times to ask, read once from the file's tags */
  size_t timeCount;
} File;

static File* files;
static size_t fileCount;

static void* Grow(void* block, size_t size) {
  void* grown = realloc(block, size);
  if (grown == NULL) {
    fputs("FAIL: out of memory in the host\n", stderr);
    exit(2);
  }
  return grown;
}

static void AddTime(File* file, size_t* capacity, long long t) {
  if (t < INT_MIN || t > INT_MAX) return;
  if (file->timeCount == *capacity) {
    *capacity = *capacity == 0 ? 256 : *capacity * 2;
    file->times = Grow(file->times, *capacity * sizeof *file->times);
  }
  file->times[file->timeCount++] = (int)t;
}

/* The times worth asking: every "[d" and "<d" tag read as minutes and seconds
 * (near enough: each is asked -1, 0 and +1), every 250 ms of ten minutes, and
 * both ends of the range. */
static void ReadTimes(File* file) {
  size_t capacity = 0;
  FILE* in = fopen(file->path, "rb");
  if (in != NULL) {
    static char text[1 << 20];
    const size_t length = fread(text, 1, sizeof text - 1, in);
    fclose(in);
    text[length] = '\0';
    for (size_t i = 0; i + 1 < length; ++i) {
      if ((text[i] == '[' || text[i] == '<') && text[i + 1] >= '0' && text[i + 1] <= '9') {
        int minutes = 0;
        double seconds = 0;
        if (sscanf(text + i + 1, "%d:%lf", &minutes, &seconds) >= 1) {
          const long long t = (long long)minutes * 60000 + (long long)(seconds * 1000);
          AddTime(file, &capacity, t - 1);
          AddTime(file, &capacity, t);
          AddTime(file, &capacity, t + 1);
        }
      }
    }
  }
  for (long long t = -1000; t <= 600000; t += 250) AddTime(file, &capacity, t);
  AddTime(file, &capacity, INT_MIN);
  AddTime(file, &capacity, -1);
  AddTime(file, &capacity, 0);
  AddTime(file, &capacity, INT_MAX);
}

static void ListFolder(const char* folder) {
  char pattern[MAX_PATH];
  snprintf(pattern, sizeof pattern, "%s\\*.lrc", folder);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "FAIL: no .lrc file in %s\n", folder);
    exit(1);
  }
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    files = Grow(files, (fileCount + 1) * sizeof *files);
    File* file = &files[fileCount++];
    memset(file, 0, sizeof *file);
    snprintf(file->path, sizeof file->path, "%s\\%s", folder, found.cFileName);
    ReadTimes(file);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

/* ---- one round ---- */

/* Every answer of a round, in the digest of the shared checks. */
static Digest checksum;
static unsigned long long calls;

static int AskTimes(const File* file) {
  int lastPart = 0;
  for (size_t i = 0; i < file->timeCount; ++i) {
    int index = -7;
    const int line = showLyric(file->times[i], &index);
    int v[6];
    showLyric2(file->times[i], &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    DigestInt(&checksum, line);
    DigestInt(&checksum, index);
    for (int k = 0; k < 6; ++k) DigestInt(&checksum, v[k]);
    if (v[3] > lastPart) lastPart = v[3];
    calls += 2;
  }
  return lastPart;
}

static void Round(void) {
  for (size_t f = 0; f < fileCount; ++f) {
    const File* file = &files[f];
    const int loaded = loadLrcFile(file->path);
    DigestInt(&checksum, loaded);
    const int lastPart = AskTimes(file);
    /* The last number worth asking: the part count (ShowLyric2 names the last
     * part at the end of the lyrics) or the line count of the whole text. */
    int lines = 0;
    for (const char* c = getLyric(-1); *c != '\0'; ++c) lines += *c == '\n';
    const int last = (lastPart > lines ? lastPart : lines) + 1;
    for (int n = -2; n <= last; ++n) DigestText(&checksum, getLyric(n));
    DigestInt(&checksum, reloadLrc());
    AskTimes(file);
    calls += (unsigned long long)(last + 3) + 3;
  }
}

/* ---- memory ---- */

typedef struct Memory {
  unsigned long long heapBytes; /* in use in every heap of the process */
  unsigned long long privateBytes;
  unsigned long long pagefileBytes; /* the commit charge; Wine reports no private bytes */
  unsigned long long workingSet;
} Memory;

static Memory Measure(void) {
  Memory memory = {0, 0, 0, 0};
  HANDLE heaps[64];
  const DWORD heapCount = GetProcessHeaps(64, heaps);
  for (DWORD h = 0; h < heapCount && h < 64; ++h) {
    if (!HeapLock(heaps[h])) continue;
    PROCESS_HEAP_ENTRY entry;
    entry.lpData = NULL;
    while (HeapWalk(heaps[h], &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) memory.heapBytes += entry.cbData;
    }
    HeapUnlock(heaps[h]);
  }
  PROCESS_MEMORY_COUNTERS_EX counters;
  memset(&counters, 0, sizeof counters);
  counters.cb = sizeof counters;
  if (GetProcessMemoryInfo(GetCurrentProcess(), (PROCESS_MEMORY_COUNTERS*)&counters,
                           sizeof counters)) {
    memory.privateBytes = counters.PrivateUsage;
    memory.pagefileBytes = counters.PagefileUsage;
    memory.workingSet = counters.WorkingSetSize;
  }
  return memory;
}

static LONG WINAPI ReportCrash(EXCEPTION_POINTERS* exception) {
  fprintf(stderr, "FAIL: crash, exception 0x%08lX at %p\n",
          (unsigned long)exception->ExceptionRecord->ExceptionCode,
          exception->ExceptionRecord->ExceptionAddress);
  fflush(stderr);
  ExitProcess(3);
}

static FARPROC Resolve(HMODULE module, const char* name) {
  FARPROC address = GetProcAddress(module, name);
  if (address == NULL) {
    fprintf(stderr, "FAIL: GetProcAddress(\"%s\") found nothing\n", name);
    exit(1);
  }
  return address;
}

int main(int argc, char** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(ReportCrash);
  const int rounds = argc >= 3 ? atoi(argv[1]) : 0;
  if (rounds < 2) {
    fputs("usage: soak_host ROUNDS FOLDER... (ROUNDS at least 2)\n", stderr);
    return 2;
  }
  for (int i = 2; i < argc; ++i) ListFolder(argv[i]);

  HMODULE module = LoadLibraryA("Sonvex.dll");
  if (module == NULL) {
    fprintf(stderr, "FAIL: LoadLibraryA(\"Sonvex.dll\") failed, error %lu\n",
            (unsigned long)GetLastError());
    return 1;
  }
  /* GetProcAddress gives a FARPROC; each is cast to the function's own type. */
  loadLrcFile = (SonvexLoadLrcFileFn)(void (*)(void))Resolve(module, "LoadLrcFile");
  showLyric = (SonvexShowLyricFn)(void (*)(void))Resolve(module, "ShowLyric");
  showLyric2 = (SonvexShowLyric2Fn)(void (*)(void))Resolve(module, "ShowLyric2");
  getLyric = (SonvexGetLyricFn)(void (*)(void))Resolve(module, "GetLyric");
  reloadLrc = (SonvexReloadLrcFn)(void (*)(void))Resolve(module, "ReloadLrc");

  int failed = 0;
  const Memory loaded = Measure(); /* the DLL loaded, no file yet */
  const DWORD begin = GetTickCount();
  Memory first = {0, 0, 0, 0};
  Digest firstChecksum = NewDigest();
  for (int round = 1; round <= rounds; ++round) {
    checksum = NewDigest();
    Round();
    if (round == 1) {
      first = Measure();
      firstChecksum = checksum;
    } else if (checksum.value != firstChecksum.value) {
      fprintf(stderr, "FAIL: round %d gave other answers than round 1\n", round);
      failed = 1;
      break;
    }
  }
  const Memory last = Measure();
  const DWORD elapsed = GetTickCount() - begin;

  printf("soak_host: %d rounds of %lu files, %llu calls in %lu ms\n", rounds,
         (unsigned long)fileCount, calls, (unsigned long)elapsed);
  printf(
      "soak_host: heap bytes in use before the first load: %llu, after round 1: %llu, after "
      "round %d: %llu\n",
      loaded.heapBytes, first.heapBytes, rounds, last.heapBytes);
  printf("soak_host: private bytes after round 1: %llu, after round %d: %llu\n", first.privateBytes,
         rounds, last.privateBytes);
  printf("soak_host: pagefile bytes after round 1: %llu, after round %d: %llu\n",
         first.pagefileBytes, rounds, last.pagefileBytes);
  printf("soak_host: working set after round 1: %llu, after round %d: %llu\n", first.workingSet,
         rounds, last.workingSet);
  /* The same file is loaded at the end of both rounds: what is in use must
   * not have grown; the process's own memory may move by a few pages. */
  if (last.heapBytes > first.heapBytes) {
    fprintf(stderr, "FAIL: the heaps grew by %llu bytes\n", last.heapBytes - first.heapBytes);
    failed = 1;
  }
  if (last.privateBytes > first.privateBytes + 256 * 1024) {
    fprintf(stderr, "FAIL: the private bytes grew by %llu\n",
            last.privateBytes - first.privateBytes);
    failed = 1;
  }
  if (last.pagefileBytes > first.pagefileBytes + 256 * 1024) {
    fprintf(stderr, "FAIL: the pagefile bytes grew by %llu\n",
            last.pagefileBytes - first.pagefileBytes);
    failed = 1;
  }

  /* The Wine runner looks for these two marks to see the unload message
   * come from FreeLibrary. */
  fputs("dll_host: FreeLibrary begins\n", stderr);
  fflush(stderr);
  if (!FreeLibrary(module)) {
    fprintf(stderr, "FAIL: FreeLibrary failed, error %lu\n", (unsigned long)GetLastError());
    failed = 1;
  }
  fputs("dll_host: FreeLibrary ended\n", stderr);
  fflush(stderr);
  return failed;
}
