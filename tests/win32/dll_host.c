/* dll_host: a 32-bit Windows host that loads Sonvex.dll from its own folder
 * the way a media player does, and checks it end to end.
 *
 *   dll_host check FIXTURE_DIR SCRATCH_DIR   every check, then unload
 *   dll_host answers LIST PROJECT_DIR CORPUS_DIR   the digests of the files of LIST
 *   dll_host load-unload                     load and unload, no call
 *
 * Every call into the DLL goes through CallExport, which checks that the
 * stack pointer comes back as the function's convention says. Failures are
 * printed on stderr and make the exit code 1; a crash is caught and exits 3.
 * Around FreeLibrary the host prints "dll_host: FreeLibrary begins" and
 * "dll_host: FreeLibrary ended", so that a script can see when the DLL's
 * unload message came. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "Sonvex.h"
#include "sonvex_checks.h"

/* ---- calling the exports with a stack check ---- */

/* CallRaw(function, arguments, count, &espChange): pushes count 32-bit
 * arguments right to left, calls function with EAX preset to a pattern, and
 * returns EAX. espChange receives ESP after the call minus ESP before the
 * pushes: 0 when the callee removed its arguments (__stdcall), -4 * count when
 * it left them (__cdecl). ESP is restored whatever the callee did. */
uint32_t CallRaw(const void* function, const uint32_t* arguments, int count, int32_t* espChange);
__asm__(
    ".text\n"
    ".globl _CallRaw\n"
    "_CallRaw:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movl %esp, %esi\n"     /* ESP before the arguments */
    "  movl 16(%ebp), %ecx\n" /* count */
    "  movl 12(%ebp), %edi\n" /* arguments */
    "1:\n"
    "  testl %ecx, %ecx\n"
    "  jz 2f\n"
    "  decl %ecx\n"
    "  pushl (%edi,%ecx,4)\n"
    "  jmp 1b\n"
    "2:\n"
    "  movl $0xA5A5A5A5, %eax\n" /* a result that sets only AL shows as 0xA5A5A5xx */
    "  call *8(%ebp)\n"
    "  movl %esp, %ecx\n"
    "  subl %esi, %ecx\n"
    "  movl 20(%ebp), %edx\n"
    "  movl %ecx, (%edx)\n"
    "  movl %esi, %esp\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n");

typedef enum Convention { Stdcall, Cdecl } Convention;

typedef struct Export {
  const char* name;
  WORD ordinal;
  Convention convention;
  int argumentCount;
  FARPROC address;
} Export;

enum { LoadLrcFileAt, ShowLyricAt, ShowLyric2At, GetLyricAt, ReloadLrcAt, ExportCount };

static Export exports[ExportCount] = {
    {"LoadLrcFile", 1, Stdcall, 1, NULL}, {"ShowLyric", 2, Stdcall, 2, NULL},
    {"ShowLyric2", 3, Stdcall, 7, NULL},  {"GetLyric", 4, Stdcall, 1, NULL},
    {"ReloadLrc", 5, Cdecl, 0, NULL},
};

static uint32_t CallExport(int which, const uint32_t* arguments) {
  const Export* e = &exports[which];
  int32_t espChange = 0;
  void* function;
  memcpy(&function, &e->address, sizeof function);
  const uint32_t result = CallRaw(function, arguments, e->argumentCount, &espChange);
  const int32_t expected = e->convention == Stdcall ? 0 : -4 * e->argumentCount;
  if (espChange != expected) {
    Fail("%s: ESP moved by %ld bytes across the call, expected %ld", e->name, (long)espChange,
         (long)expected);
  }
  return result;
}

static uint32_t Pointer(const void* pointer) { return (uint32_t)(uintptr_t)pointer; }

static int CallLoadLrcFile(const char* path) {
  const uint32_t arguments[] = {Pointer(path)};
  return (int)CallExport(LoadLrcFileAt, arguments);
}

static int CallShowLyric(int timeMs, int* index) {
  const uint32_t arguments[] = {(uint32_t)timeMs, Pointer(index)};
  return (int)CallExport(ShowLyricAt, arguments);
}

static void CallShowLyric2(int timeMs, int* currentPart, int* currentPercent, int* currentRole,
                           int* nextPart, int* nextPercent, int* nextRole) {
  const uint32_t arguments[] = {(uint32_t)timeMs,     Pointer(currentPart), Pointer(currentPercent),
                                Pointer(currentRole), Pointer(nextPart),    Pointer(nextPercent),
                                Pointer(nextRole)};
  CallExport(ShowLyric2At, arguments);
}

static char* CallGetLyric(int n) {
  const uint32_t arguments[] = {(uint32_t)n};
  return (char*)(uintptr_t)CallExport(GetLyricAt, arguments);
}

static int CallReloadLrc(void) { return (int)CallExport(ReloadLrcAt, NULL); }

/* ---- the module ---- */

/* Each export by name, the same function by its ordinal, and no decorated name. */
static void ResolveExports(HMODULE module) {
  for (int i = 0; i < ExportCount; ++i) {
    Export* e = &exports[i];
    e->address = GetProcAddress(module, e->name);
    if (e->address == NULL) {
      Fail("GetProcAddress(\"%s\") found nothing", e->name);
      continue;
    }
    if (GetProcAddress(module, MAKEINTRESOURCEA(e->ordinal)) != e->address) {
      Fail("ordinal %u is not %s", (unsigned)e->ordinal, e->name);
    }
    char decorated[40];
    snprintf(decorated, sizeof decorated, "%s@%d", e->name, 4 * e->argumentCount);
    if (GetProcAddress(module, decorated) != NULL) {
      Fail("the DLL exports the decorated name %s", decorated);
    }
    snprintf(decorated, sizeof decorated, "_%s", e->name);
    if (GetProcAddress(module, decorated) != NULL) {
      Fail("the DLL exports the decorated name %s", decorated);
    }
  }
}

static void CheckVersionResource(HMODULE module) {
  char path[MAX_PATH];
  const DWORD pathLength = GetModuleFileNameA(module, path, sizeof path);
  if (pathLength == 0 || pathLength >= sizeof path) {
    Fail("GetModuleFileNameA failed");
    return;
  }
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  static char data[8192];
  if (size == 0 || size > sizeof data || !GetFileVersionInfoA(path, 0, size, data)) {
    Fail("no version resource in %s", path);
    return;
  }

  VS_FIXEDFILEINFO* fixed = NULL;
  UINT length = 0;
  if (!VerQueryValueA(data, "\\", (void**)&fixed, &length) || length < sizeof *fixed) {
    Fail("no fixed file info");
  } else {
    static const struct {
      const char* what;
      DWORD actualOffset;
      DWORD expected;
    } fields[] = {
        {"dwSignature", offsetof(VS_FIXEDFILEINFO, dwSignature), 0xFEEF04BD},
        {"dwFileVersionMS", offsetof(VS_FIXEDFILEINFO, dwFileVersionMS), 0x00010000},
        {"dwFileVersionLS", offsetof(VS_FIXEDFILEINFO, dwFileVersionLS), 0x00000005},
        {"dwProductVersionMS", offsetof(VS_FIXEDFILEINFO, dwProductVersionMS), 0x00010000},
        {"dwProductVersionLS", offsetof(VS_FIXEDFILEINFO, dwProductVersionLS), 0x00000005},
        {"dwFileType", offsetof(VS_FIXEDFILEINFO, dwFileType), VFT_DLL},
    };
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
      DWORD actual;
      memcpy(&actual, (const char*)fixed + fields[i].actualOffset, sizeof actual);
      if (actual != fields[i].expected) {
        Fail("fixed file info %s: 0x%08lX, expected 0x%08lX", fields[i].what, (unsigned long)actual,
             (unsigned long)fields[i].expected);
      }
    }
  }

  WORD* translation = NULL;
  if (!VerQueryValueA(data, "\\VarFileInfo\\Translation", (void**)&translation, &length) ||
      length < 2 * sizeof(WORD)) {
    Fail("no translation table in the version resource");
    return;
  }
  static const struct {
    const char* key;
    const char* expected;
  } strings[] = {
      {"ProductName", "Sonvex"},
      {"FileVersion", "1.0.0.5"},
      {"ProductVersion", "1.0.0.5"},
  };
  for (size_t i = 0; i < sizeof strings / sizeof strings[0]; ++i) {
    char query[80];
    snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1],
             strings[i].key);
    char* value = NULL;
    if (!VerQueryValueA(data, query, (void**)&value, &length)) {
      Fail("no %s in the version resource", strings[i].key);
    } else if (strcmp(value, strings[i].expected) != 0) {
      Fail("%s is \"%s\", expected \"%s\"", strings[i].key, value, strings[i].expected);
    }
  }
}

static LONG WINAPI ReportCrash(EXCEPTION_POINTERS* exception) {
  fprintf(stderr, "FAIL: crash, exception 0x%08lX at %p\n",
          (unsigned long)exception->ExceptionRecord->ExceptionCode,
          exception->ExceptionRecord->ExceptionAddress);
  fflush(stderr);
  ExitProcess(3);
}

static int Usage(void) {
  fputs(
      "usage: dll_host check FIXTURE_DIR SCRATCH_DIR\n"
      "       dll_host answers LIST PROJECT_DIR CORPUS_DIR\n"
      "       dll_host load-unload\n",
      stderr);
  return 2;
}

int main(int argc, char** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(ReportCrash);

  const int check = argc == 4 && strcmp(argv[1], "check") == 0;
  const int answers = argc == 5 && strcmp(argv[1], "answers") == 0;
  if (!check && !answers && !(argc == 2 && strcmp(argv[1], "load-unload") == 0)) {
    return Usage();
  }

  HMODULE module = LoadLibraryA("Sonvex.dll");
  if (module == NULL) {
    fprintf(stderr, "FAIL: LoadLibraryA(\"Sonvex.dll\") failed, error %lu\n",
            (unsigned long)GetLastError());
    return 1;
  }
  if (check || answers) {
    ResolveExports(module);
    if (check) CheckVersionResource(module);
    if (FailureCount() == 0) {
      const SonvexApi api = {CallLoadLrcFile, CallShowLyric, CallShowLyric2, CallGetLyric,
                             CallReloadLrc};
      if (check) {
        RunSonvexChecks(&api, argv[2], argv[3], '\\');
      } else {
        /* The host's C library is the DLL's too: a German locale must not
           change how the DLL reads times. */
        UseDecimalCommaLocale("German_Germany.1252");
        if (CheckAnswers(&api, argv[2], argv[3], argv[4], '\\') == 0) {
          Fail("no file of %s was compared", argv[2]);
        }
      }
    }
  }

  fputs("dll_host: FreeLibrary begins\n", stderr);
  fflush(stderr);
  if (!FreeLibrary(module)) {
    Fail("FreeLibrary failed, error %lu", (unsigned long)GetLastError());
  }
  fputs("dll_host: FreeLibrary ended\n", stderr);
  fflush(stderr);

  if (FailureCount() != 0) {
    fprintf(stderr, "dll_host: %d checks failed\n", FailureCount());
    return 1;
  }
  return 0;
}
