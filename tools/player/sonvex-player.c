/* sonvex-player: a karaoke host for the terminal, driving the five functions
 * of Sonvex as a media player does. One source, two builds:
 *   - 32-bit Windows: loads Sonvex.dll from its own folder with LoadLibrary and
 *     GetProcAddress; code pages through MultiByteToWideChar/WideCharToMultiByte;
 *   - Linux: linked against libsonvex.so; code pages through iconv.
 * Run it with --help for the options and the exit codes. */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L
#endif

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Sonvex.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <iconv.h>
#include <time.h>
#include <unistd.h>
#endif

enum {
  ExitOk = 0,
  ExitLoadFailed = 1,
  ExitUsage = 2,
  ExitNoLibrary = 3,
};

static const char usageText[] =
    "usage: sonvex-player [OPTION...] FILE.lrc\n"
    "\n"
    "Plays the LRC file FILE.lrc as karaoke in the terminal, asking the Sonvex\n"
    "library on each tick which part is sung and how far (ShowLyric2) and what\n"
    "it says (GetLyric). Each frame shows the song time and a progress bar, then\n"
    "the current part and the next one: part number, singer, highlight percent\n"
    "and the text, split at the highlight (sung text coloured, or before a '|'\n"
    "without colour).\n"
    "\n"
    "Options:\n"
    "  --speed X       play X times as fast as real time (default 1; e.g. 0.5, 8)\n"
    "  --from MS       start playing at MS milliseconds (default 0)\n"
    "  --at MS         print the one frame for the time MS and exit; may be given\n"
    "                  several times, frames are then separated by a blank line\n"
    "  --codepage CP   the file's code page: UTF-8 (default, text is shown as it\n"
    "                  is), GBK (also CP936, GB2312), Big5 (CP950), Shift_JIS\n"
    "                  (CP932), EUC-KR (CP949), CP1252 (Latin1); the terminal gets\n"
    "                  UTF-8. The singer labels are Big5 whatever the file's code page\n"
    "  --no-color      no colour and no redrawing in place, as when the output is\n"
    "                  not a terminal: a frame is then printed whenever the parts\n"
    "                  shown change, and the highlight is a '|' in the text\n"
    "  --color         colour and redrawing in place also into a pipe; under\n"
    "                  Wine: wine sonvex-player.exe --color FILE.lrc | cat\n"
    "  --help          show this text\n"
    "\n"
    "The song's length is the time of its last time tag (a bare closing tag such\n"
    "as [03:30.00] ends the song), or, when that line holds text, the time its\n"
    "highlight reaches the end (at most 30 s later, 5 s for a line without word\n"
    "timing).\n"
    "\n"
    "The Windows build loads Sonvex.dll from the program's folder; the Linux\n"
    "build uses libsonvex.so.1.\n"
    "\n"
    "Exit codes: 0 played (or frames printed); 1 Sonvex could not load the file\n"
    "(missing, unreadable, or a line with more than two parts: sonvex-inspect\n"
    "FILE says where); 2 bad usage; 3 the library or one of its functions is\n"
    "missing.\n";

/* ---- the library ---- */

static SonvexLoadLrcFileFn loadLrcFile;
static SonvexShowLyricFn showLyric;
static SonvexShowLyric2Fn showLyric2;
static SonvexGetLyricFn getLyric;

#if defined(_WIN32)
static HMODULE library;

/* GetProcAddress gives a generic function pointer; a union converts it
 * without a cast between incompatible function types. */
static int Resolve(const char* name, void (**target)(void)) {
  union {
    FARPROC address;
    void (*function)(void);
  } symbol;
  symbol.address = GetProcAddress(library, name);
  *target = symbol.function;
  return symbol.address != NULL;
}

static int OpenLibrary(void) {
  library = LoadLibraryA("Sonvex.dll");
  if (library == NULL) {
    fputs("sonvex-player: cannot load Sonvex.dll\n", stderr);
    return 0;
  }
  union {
    void (*generic)(void);
    SonvexLoadLrcFileFn load;
    SonvexShowLyricFn show;
    SonvexShowLyric2Fn show2;
    SonvexGetLyricFn get;
    SonvexReloadLrcFn reload; /* resolved to check the DLL; a player would reload on change */
  } fn[5];
  const int found = Resolve("LoadLrcFile", &fn[0].generic) & Resolve("ShowLyric", &fn[1].generic) &
                    Resolve("ShowLyric2", &fn[2].generic) & Resolve("GetLyric", &fn[3].generic) &
                    Resolve("ReloadLrc", &fn[4].generic);
  if (!found) {
    fputs("sonvex-player: Sonvex.dll lacks one of its five functions\n", stderr);
    return 0;
  }
  loadLrcFile = fn[0].load;
  showLyric = fn[1].show;
  showLyric2 = fn[2].show2;
  getLyric = fn[3].get;
  return 1;
}

static void CloseLibrary(void) { FreeLibrary(library); }
#else
static int OpenLibrary(void) {
  loadLrcFile = LoadLrcFile;
  showLyric = ShowLyric;
  showLyric2 = ShowLyric2;
  getLyric = GetLyric;
  return 1;
}

static void CloseLibrary(void) {}
#endif

/* ---- code pages ---- */

/* How a code page's characters are laid out in bytes, for splitting a text
 * without cutting a character. */
enum Layout { LayoutSingle, LayoutUtf8, LayoutDbcsWide, LayoutShiftJis };

struct CodePage {
  const char* names; /* accepted names, '|'-separated, compared without case */
  unsigned windows;  /* the Windows code page number */
  const char* iconvName;
  enum Layout layout;
};

static const struct CodePage codePages[] = {
    {"UTF-8|UTF8|65001|CP65001", 65001, "UTF-8", LayoutUtf8},
    {"GBK|CP936|936|GB2312", 936, "GBK", LayoutDbcsWide},
    {"BIG5|CP950|950", 950, "BIG5", LayoutDbcsWide},
    {"SHIFT_JIS|SJIS|CP932|932", 932, "CP932", LayoutShiftJis},
    {"EUC-KR|CP949|949|UHC", 949, "UHC", LayoutDbcsWide},
    {"CP1252|1252|WINDOWS-1252|LATIN1", 1252, "CP1252", LayoutSingle},
};

static const struct CodePage* fileCodePage = &codePages[0];
static const struct CodePage* const big5 = &codePages[2];

static int SameName(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = (char)(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = (char)(y - 'a' + 'A');
    if (x != y) return 0;
  }
  return a[length] == '\0';
}

static const struct CodePage* FindCodePage(const char* name) {
  for (size_t i = 0; i < sizeof codePages / sizeof codePages[0]; ++i) {
    const char* list = codePages[i].names;
    while (*list != '\0') {
      const size_t length = strcspn(list, "|");
      if (SameName(name, list, length)) return &codePages[i];
      list += length;
      if (*list == '|') ++list;
    }
  }
  return NULL;
}

/* Whether byte opens a two-byte character in the code page. */
static int IsLeadByte(enum Layout layout, unsigned char byte) {
  switch (layout) {
    case LayoutDbcsWide:
      return byte >= 0x81 && byte <= 0xFE;
    case LayoutShiftJis:
      return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    default:
      return 0;
  }
}

/* The largest character boundary at or before at. */
static size_t CharacterBoundary(const char* text, size_t length, size_t at) {
  const enum Layout layout = fileCodePage->layout;
  if (at >= length) return length;
  if (layout == LayoutUtf8) {
    while (at > 0 && ((unsigned char)text[at] & 0xC0) == 0x80) --at;
    return at;
  }
  size_t boundary = 0;
  for (size_t i = 0; i <= at;) {
    boundary = i;
    i += IsLeadByte(layout, (unsigned char)text[i]) && i + 1 < length ? 2 : 1;
  }
  return boundary;
}

/* ---- output ----
 * A frame is built in one buffer and written at once, so that a redraw never
 * shows half a frame. A frame holds at most two texts of 4095 bytes, each at
 * most three times as long in UTF-8, and a few short fields. */

enum { OutputCapacity = 32768 };

static struct {
  char bytes[OutputCapacity];
  size_t length;
} output;

/* Appends length bytes; what does not fit is dropped. */
static void Append(const char* text, size_t length) {
  const size_t room = OutputCapacity - output.length;
  if (length > room) length = room;
  memcpy(output.bytes + output.length, text, length);
  output.length += length;
}

static void AppendText(const char* text) { Append(text, strlen(text)); }

static void AppendByte(char byte) { Append(&byte, 1); }

static void AppendFormat(const char* format, ...) {
  char text[256];
  va_list arguments;
  va_start(arguments, format);
  const int length = vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  if (length > 0) Append(text, (size_t)length < sizeof text ? (size_t)length : sizeof text - 1);
}

#if defined(_WIN32)
static HANDLE console; /* the console stdout writes to, or NULL */
#endif

/* Writes the buffer to stdout and empties it. A Windows console gets UTF-16
 * through WriteConsoleW, which shows the text whatever the console's code
 * page; everything else gets the UTF-8 bytes. */
static void Flush(void) {
#if defined(_WIN32)
  if (console != NULL && output.length > 0) {
    static WCHAR wide[OutputCapacity];
    const int wideLength =
        MultiByteToWideChar(CP_UTF8, 0, output.bytes, (int)output.length, wide, OutputCapacity);
    DWORD written = 0;
    if (wideLength > 0) WriteConsoleW(console, wide, (DWORD)wideLength, &written, NULL);
    output.length = 0;
    return;
  }
#endif
  fwrite(output.bytes, 1, output.length, stdout);
  fflush(stdout);
  output.length = 0;
}

/* Appends length bytes of text in the code page page as UTF-8. A byte that
 * does not convert comes out as '?'. */
static void AppendConverted(const char* text, size_t length, const struct CodePage* page) {
  if (length == 0) return;
  if (page->layout == LayoutUtf8) {
    Append(text, length);
    return;
  }
#if defined(_WIN32)
  /* Text comes from the 4096-byte result buffer or is a role label. */
  WCHAR wide[4096];
  char utf8[4096 * 3];
  if (length > 4096) length = 4096;
  const int wideLength = MultiByteToWideChar(page->windows, 0, text, (int)length, wide, 4096);
  const int utf8Length =
      WideCharToMultiByte(CP_UTF8, 0, wide, wideLength, utf8, (int)sizeof utf8, NULL, NULL);
  if (utf8Length > 0) Append(utf8, (size_t)utf8Length);
#else
  iconv_t converter = iconv_open("UTF-8", page->iconvName);
  if (converter == (iconv_t)-1) {
    Append(text, length);
    return;
  }
  char* in = (char*)text; /* iconv's interface takes char**, but only reads */
  size_t inLeft = length;
  while (inLeft > 0) {
    char converted[1024];
    char* out = converted;
    size_t outLeft = sizeof converted;
    const size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    Append(converted, sizeof converted - outLeft);
    if (result == (size_t)-1 && errno != E2BIG) {
      AppendByte('?'); /* an invalid or incomplete character: skip one byte */
      ++in;
      --inLeft;
    }
  }
  iconv_close(converter);
#endif
}

/* ---- frames ---- */

static int useColor;

static const char* const roleNames[] = {"male", "female", "chorus"};
/* The library's role labels: Big5 bytes of 男, 女 and 合. */
static const char* const roleLabels[] = {"\xA8\x6B", "\xA4\x6B", "\xA6\x58"};
static const char* const roleColors[] = {"\033[1;36m", "\033[1;35m", "\033[1;33m"};

static void Color(const char* sequence) {
  if (useColor) AppendText(sequence);
}

/* A time as mm:ss.mmm. */
static void AppendTime(int timeMs) {
  const long long ms = timeMs < 0 ? -(long long)timeMs : timeMs;
  AppendFormat("%s%02lld:%02lld.%03lld", timeMs < 0 ? "-" : "", ms / 60000, ms / 1000 % 60,
               ms % 1000);
}

/* One row: the part's number, singer and percentage, then its text split at
 * the highlight. */
static void AppendPart(char marker, int part, int percent, int role) {
  AppendByte(marker);
  AppendByte(' ');
  if (part <= 0) {
    AppendText("-\n");
    return;
  }
  /* The result buffer stays valid until the next GetLyric: copy it. */
  char text[4096];
  strncpy(text, getLyric(part), sizeof text - 1);
  text[sizeof text - 1] = '\0';
  const size_t length = strcmp(text, " ") == 0 ? 0 : strlen(text); /* " ": an empty part */

  const int known = role >= 0 && role <= 2;
  AppendFormat("part %-3d ", part);
  Color(known ? roleColors[role] : "");
  AppendFormat("%-6s ", known ? roleNames[role] : "?");
  if (known) {
    AppendConverted(roleLabels[role], 2, big5);
  } else {
    AppendText("  ");
  }
  Color("\033[0m");
  AppendFormat(" %3d%%  ", percent);

  const int clamped = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  const size_t split = CharacterBoundary(
      text, length, (size_t)((unsigned long long)length * (unsigned)clamped / 100));
  Color(known ? roleColors[role] : "\033[1m");
  AppendConverted(text, split, fileCodePage);
  Color("\033[0m");
  if (!useColor) AppendByte('|');
  Color("\033[2m");
  AppendConverted(text + split, length - split, fileCodePage);
  Color("\033[0m");
  AppendByte('\n');
}

struct Song {
  const char* name; /* the file name without its folder */
  int length;       /* ms */
};

enum { FrameRows = 3, BarWidth = 40 };

/* The frame for timeMs: the song's name, time and progress bar, then the
 * current part and the next one as ShowLyric2 names them. Returns the two
 * part numbers in parts. */
static void AppendFrame(const struct Song* song, int timeMs, int parts[2]) {
  int p[6];
  showLyric2(timeMs, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
  const long long done = song->length <= 0 ? BarWidth
                         : timeMs <= 0     ? 0
                                           : (long long)timeMs * BarWidth / song->length;
  const int filled = done > BarWidth ? BarWidth : (int)done;
  AppendText(song->name);
  AppendText("  ");
  AppendTime(timeMs);
  AppendText(" / ");
  AppendTime(song->length);
  AppendText("  [");
  Color("\033[32m");
  for (int i = 0; i < filled; ++i) AppendByte('#');
  Color("\033[0m");
  for (int i = filled; i < BarWidth; ++i) AppendByte('.');
  AppendText("]\n");
  AppendPart('>', p[0], p[1], p[2]);
  AppendPart(' ', p[3], p[4], p[5]);
  parts[0] = p[0];
  parts[1] = p[3];
}

/* ---- the song's length, from the library's answers alone ---- */

/* The smallest t in [low, high] for which holds(t), given that holds(high)
 * and that holds stays true once it is true. */
static int Bisect(long long low, long long high, int (*holds)(int, int), int argument) {
  while (low < high) {
    const long long middle = low + (high - low) / 2;
    if (holds((int)middle, argument)) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return (int)high;
}

static int LineIsCurrent(int timeMs, int position) {
  int index = 0;
  return showLyric(timeMs, &index) >= position;
}

/* Before the first line's start ShowLyric2 names no second part. */
static int SecondPartShown(int timeMs, int unused) {
  (void)unused;
  int p[6];
  showLyric2(timeMs, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
  return p[3] > 0;
}

static int LastPartDone(int timeMs, int part) {
  int p[6];
  showLyric2(timeMs, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
  return p[3] == part && p[4] >= 100;
}

static int SongLength(void) {
  int index = 0;
  const int lines = showLyric(INT_MAX, &index);
  int p[6];
  showLyric2(INT_MAX, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
  const int parts = p[3];
  /* The last line's start: ShowLyric counts the lines begun; with one line
   * only, the first moment the part after the start shows up instead. */
  const int lastStart = lines >= 2   ? Bisect(INT_MIN, INT_MAX, LineIsCurrent, lines)
                        : parts >= 1 ? Bisect(INT_MIN, INT_MAX, SecondPartShown, 0) - 1
                                     : 0;
  if (parts <= 0 || strcmp(getLyric(parts), " ") == 0) return lastStart;
  const long long limit = (long long)lastStart + 30000;
  if (limit <= INT_MAX && LastPartDone((int)limit, parts)) {
    return Bisect(lastStart, limit, LastPartDone, parts);
  }
  return lastStart > INT_MAX - 5000 ? INT_MAX : lastStart + 5000;
}

/* ---- playing ---- */

static volatile sig_atomic_t interrupted;

static void OnInterrupt(int signalNumber) {
  (void)signalNumber;
  interrupted = 1;
}

static long long NowMs(void) {
#if defined(_WIN32)
  return (long long)GetTickCount64();
#else
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
#endif
}

static void SleepMs(int ms) {
#if defined(_WIN32)
  Sleep((DWORD)ms);
#else
  const struct timespec pause = {ms / 1000, (long)(ms % 1000) * 1000000L};
  nanosleep(&pause, NULL);
#endif
}

/* Whether stdout can take colour and redrawing in place: a terminal, or on
 * Windows a console that understands escape sequences. */
static int SetUpOutput(void) {
#if defined(_WIN32)
  /* Binary: frames end lines with LF on both builds. */
  _setmode(_fileno(stdout), _O_BINARY);
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return 0;
  console = handle;
  /* Wine's console counts the bytes of an escape sequence as columns and
   * wraps rows early; there, colour is for a pipe (--color ... | cat). */
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (ntdll != NULL && GetProcAddress(ntdll, "wine_get_version") != NULL) return 0;
  return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
  return isatty(fileno(stdout));
#endif
}

static void Play(const struct Song* song, int from, double speed, int redraw) {
  const long long startedAt = NowMs();
  int shown[2] = {-1, -1};
  int drawn = 0;
  if (redraw) AppendText("\033[?7l"); /* no line wrap: a frame keeps its rows */
  signal(SIGINT, OnInterrupt);
  for (;;) {
    const double songTime = (double)from + (double)(NowMs() - startedAt) * speed;
    const int ended = songTime >= (double)song->length;
    const int last = ended || interrupted;
    const int timeMs = ended ? song->length : (int)songTime;
    int p[6];
    showLyric2(timeMs, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
    /* Without redrawing, a frame is printed only when the parts shown change. */
    if (redraw || p[0] != shown[0] || p[3] != shown[1] || last) {
      if (redraw && drawn) AppendFormat("\033[%dA\r\033[J", FrameRows);
      if (!redraw && drawn) AppendByte('\n');
      AppendFrame(song, timeMs, shown);
      Flush();
      drawn = 1;
    }
    if (last) break;
    SleepMs(40);
  }
  if (redraw) AppendText("\033[?7h");
  Flush();
}

/* ---- options ---- */

static int ReadNumber(const char* text, long long low, long long high, int* value) {
  char* end = NULL;
  const long long number = strtoll(text, &end, 10);
  if (end == text || *end != '\0' || number < low || number > high) return 0;
  *value = (int)number;
  return 1;
}

static int Usage(const char* problem, const char* argument) {
  fprintf(stderr, "sonvex-player: %s%s\n", problem, argument);
  fputs("Try 'sonvex-player --help'.\n", stderr);
  return ExitUsage;
}

enum { MaxFrames = 64 };

int main(int argc, char** argv) {
  const char* path = NULL;
  double speed = 1.0;
  int from = 0;
  int at[MaxFrames];
  int frames = 0;
  enum { ColorAuto, ColorNever, ColorAlways } color = ColorAuto;
  for (int i = 1; i < argc; ++i) {
    const char* option = argv[i];
    const int hasValue = i + 1 < argc;
    if (strcmp(option, "--help") == 0) {
      fputs(usageText, stdout);
      return ExitOk;
    } else if (strcmp(option, "--no-color") == 0) {
      color = ColorNever;
    } else if (strcmp(option, "--color") == 0) {
      color = ColorAlways;
    } else if (strcmp(option, "--speed") == 0 && hasValue) {
      char* end = NULL;
      speed = strtod(argv[++i], &end);
      if (end == argv[i] || *end != '\0' || !(speed > 0.0 && speed <= 1000.0)) {
        return Usage("--speed needs a number above 0 and at most 1000, not ", argv[i]);
      }
    } else if (strcmp(option, "--from") == 0 && hasValue) {
      if (!ReadNumber(argv[++i], 0, INT_MAX, &from)) return Usage("bad --from time: ", argv[i]);
    } else if (strcmp(option, "--at") == 0 && hasValue) {
      if (frames == MaxFrames) return Usage("too many --at times", "");
      if (!ReadNumber(argv[++i], INT_MIN, INT_MAX, &at[frames])) {
        return Usage("bad --at time: ", argv[i]);
      }
      ++frames;
    } else if (strcmp(option, "--codepage") == 0 && hasValue) {
      fileCodePage = FindCodePage(argv[++i]);
      if (fileCodePage == NULL) return Usage("unknown code page: ", argv[i]);
    } else if (option[0] == '-' && option[1] != '\0') {
      return Usage(hasValue || option[1] != '-' ? "unknown option: " : "missing value for ",
                   option);
    } else if (path == NULL) {
      path = option;
    } else {
      return Usage("more than one file: ", option);
    }
  }
  if (path == NULL) return Usage("no LRC file given", "");

  const int capable = SetUpOutput();
  useColor = color == ColorAlways || (color == ColorAuto && capable);
  if (!OpenLibrary()) return ExitNoLibrary;

  int status = ExitOk;
  if (loadLrcFile(path) != 1) {
    fprintf(stderr,
            "sonvex-player: Sonvex could not load %s (missing, unreadable, or a line with more "
            "than two parts; sonvex-inspect says where)\n",
            path);
    status = ExitLoadFailed;
  } else {
    int index = 0;
    struct Song song;
    song.name = path + strlen(path);
    while (song.name > path && song.name[-1] != '/' && song.name[-1] != '\\') --song.name;
    if (showLyric(0, &index) == 0) {
      /* No time tags: nothing to play; show the lines as the library has them. */
      AppendText("(no time tags: the file's lines as Sonvex serves them)\n");
      const char* text = getLyric(-1);
      AppendConverted(text, strlen(text), fileCodePage);
    } else {
      song.length = SongLength();
      for (int i = 0; i < frames; ++i) {
        int parts[2];
        if (i > 0) AppendByte('\n');
        AppendFrame(&song, at[i], parts);
        Flush();
      }
      if (frames == 0) Play(&song, from, speed, useColor);
    }
  }
  Flush();
  CloseLibrary();
  return status;
}
