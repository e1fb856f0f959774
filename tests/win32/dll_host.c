/* dll_host: a Windows host, 32-bit or 64-bit, that loads Sonvex.dll from its
 * own folder the way a media player does, and checks it end to end.
 *
 *   dll_host check FIXTURE_DIR SCRATCH_DIR   every check, then unload
 *   dll_host answers LIST PROJECT_DIR CORPUS_DIR [TRAIL_DIR]   the digests of the
 *                 files of LIST (and the trails of their answers, see CheckAnswers)
 *   dll_host answers-utf8 ...                the same with the texts in UTF-8
 *   dll_host names FIXTURE_DIR SCRATCH_DIR CODE_PAGE   file names in other
 *                 scripts: the UTF-16 load, and under code page 950
 *                 double-byte names; CODE_PAGE is the ANSI code page expected
 *   dll_host load-unload                     load and unload, no call
 *
 * On 32-bit x86 every call into the DLL goes through CallExport, which checks
 * that the stack pointer comes back as the function's convention says; x86-64
 * has one convention, and the calls go through the function pointer types.
 * Failures are printed on stderr and make the exit code 1; a crash is caught
 * and exits 3. Around FreeLibrary the host prints "dll_host: FreeLibrary
 * begins" and "dll_host: FreeLibrary ended", so that a script can see when the
 * DLL's unload message came. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

#include "Sonvex.h"
#include "sonvex_checks.h"

typedef enum Convention { Stdcall, Cdecl } Convention;

typedef struct Export {
  const char* name;
  WORD ordinal;
  Convention convention;
  int argumentCount;
  FARPROC address;
} Export;

enum {
  LoadLrcFileAt,
  ShowLyricAt,
  ShowLyric2At,
  GetLyricAt,
  ReloadLrcAt,
  LoadLrcFileWAt,
  CopyLyricAt,
  GetIdTagAt,
  GetLyricTextCountAt,
  CopyLyricTextAt,
  GetTimeOffsetAt,
  SetTextEncodingAt,
  GetTextEncodingAt,
  ExportCount
};

static Export exports[ExportCount] = {
    {"LoadLrcFile", 1, Stdcall, 1, NULL},       {"ShowLyric", 2, Stdcall, 2, NULL},
    {"ShowLyric2", 3, Stdcall, 7, NULL},        {"GetLyric", 4, Stdcall, 1, NULL},
    {"ReloadLrc", 5, Cdecl, 0, NULL},           {"LoadLrcFileW", 6, Stdcall, 1, NULL},
    {"CopyLyric", 7, Stdcall, 3, NULL},         {"GetIdTag", 8, Stdcall, 3, NULL},
    {"GetLyricTextCount", 9, Stdcall, 1, NULL}, {"CopyLyricText", 10, Stdcall, 4, NULL},
    {"GetTimeOffset", 11, Stdcall, 0, NULL},    {"SetTextEncoding", 12, Stdcall, 1, NULL},
    {"GetTextEncoding", 13, Stdcall, 0, NULL},
};

#if defined(__i386__)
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

static int CallLoadLrcFileW(const wchar_t* path) {
  const uint32_t arguments[] = {Pointer(path)};
  return (int)CallExport(LoadLrcFileWAt, arguments);
}

static int CallCopyLyric(int n, char* buffer, int size) {
  const uint32_t arguments[] = {(uint32_t)n, Pointer(buffer), (uint32_t)size};
  return (int)CallExport(CopyLyricAt, arguments);
}

static int CallGetIdTag(const char* name, char* buffer, int size) {
  const uint32_t arguments[] = {Pointer(name), Pointer(buffer), (uint32_t)size};
  return (int)CallExport(GetIdTagAt, arguments);
}

static int CallGetLyricTextCount(int index) {
  const uint32_t arguments[] = {(uint32_t)index};
  return (int)CallExport(GetLyricTextCountAt, arguments);
}

static int CallCopyLyricText(int index, int k, char* buffer, int size) {
  const uint32_t arguments[] = {(uint32_t)index, (uint32_t)k, Pointer(buffer), (uint32_t)size};
  return (int)CallExport(CopyLyricTextAt, arguments);
}

static int CallGetTimeOffset(void) { return (int)CallExport(GetTimeOffsetAt, NULL); }

static int CallSetTextEncoding(int codePage) {
  const uint32_t arguments[] = {(uint32_t)codePage};
  return (int)CallExport(SetTextEncodingAt, arguments);
}

static int CallGetTextEncoding(void) { return (int)CallExport(GetTextEncodingAt, NULL); }

#else
/* ---- calling the exports through their pointer types ---- */

/* GetProcAddress gives a FARPROC; each is cast to the function's own type. */
static int CallLoadLrcFile(const char* path) {
  return ((SonvexLoadLrcFileFn)(void (*)(void))exports[LoadLrcFileAt].address)(path);
}

static int CallShowLyric(int timeMs, int* index) {
  return ((SonvexShowLyricFn)(void (*)(void))exports[ShowLyricAt].address)(timeMs, index);
}

static void CallShowLyric2(int timeMs, int* currentPart, int* currentPercent, int* currentRole,
                           int* nextPart, int* nextPercent, int* nextRole) {
  ((SonvexShowLyric2Fn)(void (*)(void))exports[ShowLyric2At].address)(
      timeMs, currentPart, currentPercent, currentRole, nextPart, nextPercent, nextRole);
}

static char* CallGetLyric(int n) {
  return ((SonvexGetLyricFn)(void (*)(void))exports[GetLyricAt].address)(n);
}

static int CallReloadLrc(void) {
  return ((SonvexReloadLrcFn)(void (*)(void))exports[ReloadLrcAt].address)();
}

static int CallLoadLrcFileW(const wchar_t* path) {
  return ((SonvexLoadLrcFileWFn)(void (*)(void))exports[LoadLrcFileWAt].address)(path);
}

static int CallCopyLyric(int n, char* buffer, int size) {
  return ((SonvexCopyLyricFn)(void (*)(void))exports[CopyLyricAt].address)(n, buffer, size);
}

static int CallGetIdTag(const char* name, char* buffer, int size) {
  return ((SonvexGetIdTagFn)(void (*)(void))exports[GetIdTagAt].address)(name, buffer, size);
}

static int CallGetLyricTextCount(int index) {
  return ((SonvexGetLyricTextCountFn)(void (*)(void))exports[GetLyricTextCountAt].address)(index);
}

static int CallCopyLyricText(int index, int k, char* buffer, int size) {
  return ((SonvexCopyLyricTextFn)(void (*)(void))exports[CopyLyricTextAt].address)(index, k, buffer,
                                                                                   size);
}

static int CallGetTimeOffset(void) {
  return ((SonvexGetTimeOffsetFn)(void (*)(void))exports[GetTimeOffsetAt].address)();
}

static int CallSetTextEncoding(int codePage) {
  return ((SonvexSetTextEncodingFn)(void (*)(void))exports[SetTextEncodingAt].address)(codePage);
}

static int CallGetTextEncoding(void) {
  return ((SonvexGetTextEncodingFn)(void (*)(void))exports[GetTextEncodingAt].address)();
}
#endif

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

/* ---- file names in other scripts ---- */

/* folder\name into path, which holds MAX_PATH characters. */
static void JoinWide(wchar_t* path, const wchar_t* folder, const wchar_t* name) {
  if (wcslen(folder) + 1 + wcslen(name) >= MAX_PATH) {
    fprintf(stderr, "a path too long for the test: %ls\\%ls\n", folder, name);
    exit(2);
  }
  wcscpy(path, folder);
  wcscat(path, L"\\");
  wcscat(path, name);
}

/* Writes a one-line song, "[ti:TITLE]" and "[00:01.00]TITLE sings", to the
 * file at the UTF-16 path. */
static void WriteSong(const wchar_t* path, const char* title) {
  FILE* file = _wfopen(path, L"wb");
  if (file == NULL) {
    fprintf(stderr, "cannot write %ls\n", path);
    exit(2);
  }
  fprintf(file, "[ti:%s]\n[00:01.00]%s sings\n", title, title);
  fclose(file);
}

static void ExpectSong(const char* what, int loaded, const char* title) {
  char text[64];
  snprintf(text, sizeof text, "%s sings", title);
  char value[64] = "";
  if (loaded != 1) {
    Fail("%s: the load gave %d", what, loaded);
  } else if (strcmp(CallGetLyric(1), text) != 0) {
    Fail("%s: GetLyric(1) is \"%s\", expected \"%s\"", what, CallGetLyric(1), text);
  } else if (CallGetIdTag("ti", value, (int)sizeof value) < 0 || strcmp(value, title) != 0) {
    Fail("%s: GetIdTag(\"ti\") is \"%s\", expected \"%s\"", what, value, title);
  }
}

static void ExpectEmpty(const char* what, int loaded) {
  if (loaded != 0 || CallShowLyric(0, NULL) != 0 || CallGetLyric(-1)[0] != '\0' ||
      CallGetIdTag("ti", NULL, 0) != -1) {
    Fail("%s: the load gave %d and left the store not empty", what, loaded);
  }
}

/* The ANSI code page's bytes for a UTF-16 path; *spelled is 0 when the code
 * page has no character for some of it. */
static void AnsiForm(const wchar_t* path, char* ansi, int size, int* spelled) {
  BOOL defaulted = FALSE;
  if (WideCharToMultiByte(CP_ACP, 0, path, -1, ansi, size, NULL, &defaulted) == 0) {
    fprintf(stderr, "cannot convert %ls\n", path);
    exit(2);
  }
  *spelled = !defaulted;
}

/* LoadLrcFileW opens files that LoadLrcFile cannot name, and ReloadLrc loads
 * the file of the last load that opened one, by the name that load was given. */
static void CheckWideNames(const wchar_t* scratch, const char* fixtureDir) {
  static const struct {
    const wchar_t* name;
    const char* title;
  } songs[] = {
      {L"\u6b4c\u8bcd.lrc", "Chinese"},                    /* 歌词.lrc */
      {L"\u041f\u0435\u0441\u043d\u044f.lrc", "Cyrillic"}, /* Песня.lrc */
      {L"\u30c9\u30e9\u3048\u3082\u3093.lrc", "Japanese"}, /* ドラえもん.lrc */
  };
  char fixture[MAX_PATH];
  snprintf(fixture, sizeof fixture, "%s\\four-voices.lrc", fixtureDir);
  for (size_t i = 0; i < sizeof songs / sizeof songs[0]; ++i) {
    const char* title = songs[i].title;
    wchar_t path[MAX_PATH];
    JoinWide(path, scratch, songs[i].name);
    WriteSong(path, title);
    char ansi[MAX_PATH * 2];
    int spelled = 0;
    AnsiForm(path, ansi, (int)sizeof ansi, &spelled);
    char what[120];
    snprintf(what, sizeof what, "the %s name, LoadLrcFile of its ANSI form", title);
    if (spelled) {
      ExpectSong(what, CallLoadLrcFile(ansi), title);
    } else {
      ExpectEmpty(what, CallLoadLrcFile(ansi));
    }
    snprintf(what, sizeof what, "the %s name, LoadLrcFileW", title);
    ExpectSong(what, CallLoadLrcFileW(path), title);

    /* The reload reads the same file again, whatever failed in between. */
    WriteSong(path, "Redrafted");
    snprintf(what, sizeof what, "the %s name, ReloadLrc", title);
    ExpectSong(what, CallReloadLrc(), "Redrafted");
    ExpectEmpty("a missing file", CallLoadLrcFile("Z:\\nonexistent-sonvex\\missing.lrc"));
    ExpectEmpty("a missing UTF-16 name", CallLoadLrcFileW(L"Z:\\nonexistent-sonvex\\missing.lrc"));
    ExpectEmpty("a folder by its UTF-16 name", CallLoadLrcFileW(scratch));
    ExpectEmpty("LoadLrcFileW(NULL)", CallLoadLrcFileW(NULL));
    ExpectEmpty("LoadLrcFileW(\"\")", CallLoadLrcFileW(L""));
    ExpectEmpty("LoadLrcFileW(\"NUL\")", CallLoadLrcFileW(L"NUL"));
    ExpectEmpty("LoadLrcFile(\"NUL\")", CallLoadLrcFile("NUL"));
    snprintf(what, sizeof what, "the %s name, ReloadLrc after failed loads", title);
    ExpectSong(what, CallReloadLrc(), "Redrafted");

    /* A load through LoadLrcFile that opens its file: the reload follows it. */
    if (CallLoadLrcFile(fixture) != 1 || CallReloadLrc() != 1 ||
        strcmp(CallGetLyric(1), "Lanterns on the water") != 0) {
      Fail("the %s name, then four-voices.lrc: the reload did not load four-voices.lrc", title);
    }
    ExpectEmpty("a missing UTF-16 name", CallLoadLrcFileW(L"Z:\\nonexistent-sonvex\\missing.lrc"));
    if (CallReloadLrc() != 1 || strcmp(CallGetLyric(1), "Lanterns on the water") != 0) {
      Fail(
          "the %s name, then four-voices.lrc and a missing UTF-16 name: the reload did not "
          "load four-voices.lrc",
          title);
    }

    /* A relative name is kept in its absolute form: the reload opens the same
       file after the host changes its folder, as file dialogs do. */
    wchar_t before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    SetCurrentDirectoryW(scratch);
    snprintf(what, sizeof what, "the %s name, relative, LoadLrcFileW", title);
    ExpectSong(what, CallLoadLrcFileW(songs[i].name), "Redrafted");
    SetCurrentDirectoryW(before);
    snprintf(what, sizeof what, "the %s name, relative, ReloadLrc in another folder", title);
    ExpectSong(what, CallReloadLrc(), "Redrafted");
  }
}

/* Under code page 950 a name may end in a character whose second byte is
 * 0x5C, the byte of '\': 功 is A5 5C. The loads read it as a name. */
static void CheckDoubleByteNames(const wchar_t* scratch) {
  static const struct {
    const wchar_t* folder; /* under scratch, or NULL */
    const wchar_t* name;
    const char* title;
  } songs[] = {
      {NULL, L"\u6210\u529f", "Success"},         /* 成功: A6 A8 A5 5C */
      {NULL, L"\u529f.lrc", "Merit"},             /* 功.lrc */
      {L"\u529f", L"\u529f\u8ab2.lrc", "Lesson"}, /* 功\功課.lrc */
  };
  for (size_t i = 0; i < sizeof songs / sizeof songs[0]; ++i) {
    wchar_t path[MAX_PATH];
    if (songs[i].folder != NULL) {
      wchar_t folder[MAX_PATH];
      JoinWide(folder, scratch, songs[i].folder);
      CreateDirectoryW(folder, NULL);
      JoinWide(path, folder, songs[i].name);
    } else {
      JoinWide(path, scratch, songs[i].name);
    }
    WriteSong(path, songs[i].title);
    char ansi[MAX_PATH * 2];
    int spelled = 0;
    AnsiForm(path, ansi, (int)sizeof ansi, &spelled);
    if (!spelled || strstr(ansi, "\xA5\x5C") == NULL) {
      Fail("%s: the name is not spelled with A5 5C in the ANSI code page", songs[i].title);
      continue;
    }
    char what[120];
    snprintf(what, sizeof what, "the Big5 name of %s, LoadLrcFile", songs[i].title);
    ExpectSong(what, CallLoadLrcFile(ansi), songs[i].title);
    snprintf(what, sizeof what, "the Big5 name of %s, ReloadLrc", songs[i].title);
    ExpectSong(what, CallReloadLrc(), songs[i].title);
  }
  /* Relative, then the host changes its folder. */
  char before[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, before);
  SetCurrentDirectoryW(scratch);
  ExpectSong("the relative Big5 name A6 A8 A5 5C", CallLoadLrcFile("\xA6\xA8\xA5\x5C"), "Success");
  SetCurrentDirectoryA(before);
  ExpectSong("the relative Big5 name, ReloadLrc in another folder", CallReloadLrc(), "Success");
}

static void CheckNames(const char* fixtureDir, const char* scratchDir, const char* codePage) {
  if (GetACP() != (UINT)strtoul(codePage, NULL, 10)) {
    Fail("the ANSI code page is %u, expected %s", (unsigned)GetACP(), codePage);
    return;
  }
  wchar_t scratch[MAX_PATH];
  if (MultiByteToWideChar(CP_ACP, 0, scratchDir, -1, scratch, MAX_PATH) == 0) {
    Fail("cannot convert %s", scratchDir);
    return;
  }
  /* Relative narrow names too: the path is kept in its absolute form. */
  char before[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, before);
  SetCurrentDirectoryA(fixtureDir);
  const int loaded = CallLoadLrcFile("four-voices.lrc");
  SetCurrentDirectoryA(before);
  const int reloaded = CallReloadLrc();
  if (loaded != 1 || reloaded != 1 || strcmp(CallGetLyric(1), "Lanterns on the water") != 0) {
    Fail("a relative name: loaded %d, then reloaded %d in another folder: \"%s\"", loaded, reloaded,
         CallGetLyric(1));
  }
  CheckWideNames(scratch, fixtureDir);
  if (GetACP() == 950) CheckDoubleByteNames(scratch);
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
      "       dll_host answers LIST PROJECT_DIR CORPUS_DIR [TRAIL_DIR]\n"
      "       dll_host answers-utf8 LIST PROJECT_DIR CORPUS_DIR [TRAIL_DIR]\n"
      "       dll_host names FIXTURE_DIR SCRATCH_DIR CODE_PAGE\n"
      "       dll_host load-unload\n",
      stderr);
  return 2;
}

int main(int argc, char** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(ReportCrash);

  const int check = argc == 4 && strcmp(argv[1], "check") == 0;
  const int utf8 = (argc == 5 || argc == 6) && strcmp(argv[1], "answers-utf8") == 0;
  const int answers = ((argc == 5 || argc == 6) && strcmp(argv[1], "answers") == 0) || utf8;
  const int names = argc == 5 && strcmp(argv[1], "names") == 0;
  if (!check && !answers && !names && !(argc == 2 && strcmp(argv[1], "load-unload") == 0)) {
    return Usage();
  }

  HMODULE module = LoadLibraryA("Sonvex.dll");
  if (module == NULL) {
    fprintf(stderr, "FAIL: LoadLibraryA(\"Sonvex.dll\") failed, error %lu\n",
            (unsigned long)GetLastError());
    return 1;
  }
  if (check || answers || names) {
    ResolveExports(module);
    if (check) CheckVersionResource(module);
    if (FailureCount() == 0) {
      const SonvexApi api = {CallLoadLrcFile,   CallShowLyric,         CallShowLyric2,
                             CallGetLyric,      CallReloadLrc,         CallCopyLyric,
                             CallGetIdTag,      CallGetLyricTextCount, CallCopyLyricText,
                             CallGetTimeOffset, CallSetTextEncoding,   CallGetTextEncoding};
      if (names) {
        CheckNames(argv[2], argv[3], argv[4]);
      } else if (check) {
        RunSonvexChecks(&api, argv[2], argv[3], '\\');
      } else {
        /* The host's C library is the DLL's too: a German locale must not
           change how the DLL reads times. */
        UseDecimalCommaLocale("German_Germany.1252");
        if (CheckAnswers(&api, argv[2], argv[3], argv[4], argc == 6 ? argv[5] : NULL, '\\',
                         utf8 ? 65001 : 0) == 0) {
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
