/* sonvex-player: a karaoke host for the terminal, driving the five functions
 * of Sonvex as a media player does. One source, two builds:
 *   - 32-bit Windows: loads Sonvex.dll from its own folder with LoadLibrary and
 *     GetProcAddress; code pages through MultiByteToWideChar; the console
 *     gets UTF-16, a pipe UTF-8;
 *   - Linux: linked against libsonvex.so; code pages through iconv.
 * Run it with --help for the options, the keys and the exit codes. */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L
#endif

#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Sonvex.h"
#include "sonvex-text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <poll.h>
#include <termios.h>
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
    "without colour). Control characters of the file are shown as visible\n"
    "symbols, never sent to the terminal.\n"
    "\n"
    "Options:\n"
    "  --speed X       play X times as fast as real time (default 1; e.g. 0.5, 8)\n"
    "  --from MS       start playing at MS milliseconds (default 0)\n"
    "  --at MS         print the one frame for the time MS and exit; may be given\n"
    "                  several times, frames are then separated by a blank line\n"
    "  --codepage CP   the file's code page, e.g. UTF-8, GBK (CP936), Big5\n"
    "                  (CP950), Shift_JIS (CP932), EUC-KR (CP949), CP1252. Without\n"
    "                  it a byte-order mark decides, else UTF-8 when the file is\n"
    "                  valid UTF-8, else a guess (uchardet on Linux, the system's\n"
    "                  ANSI code page on Windows); the choice is said on stderr.\n"
    "                  The terminal gets UTF-8. The singer labels are Big5\n"
    "                  whatever the file's code page\n"
    "  --no-color      no colour and no redrawing in place, as when the output is\n"
    "                  not a terminal: a frame is then printed whenever the parts\n"
    "                  shown change, and the highlight is a '|' in the text\n"
    "  --color         colour and redrawing in place also into a pipe; under\n"
    "                  Wine: wine sonvex-player.exe --color FILE.lrc | cat\n"
    "  --help          show this text\n"
    "\n"
    "Keys, while it plays with a terminal as its input: space pauses and\n"
    "resumes, the left and right arrows move 5 s back and forward, q quits.\n"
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
/* Later functions, which an older library lacks: NULL then. */
static SonvexGetIdTagFn getIdTag;
#if defined(_WIN32)
static SonvexLoadLrcFileWFn loadLrcFileW;
#endif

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
    SonvexGetIdTagFn tag;
    SonvexLoadLrcFileWFn loadWide;
  } fn[7];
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
  getIdTag = Resolve("GetIdTag", &fn[5].generic) ? fn[5].tag : NULL;
  loadLrcFileW = Resolve("LoadLrcFileW", &fn[6].generic) ? fn[6].loadWide : NULL;
  return 1;
}

static void CloseLibrary(void) { FreeLibrary(library); }
#else
static int OpenLibrary(void) {
  loadLrcFile = LoadLrcFile;
  showLyric = ShowLyric;
  showLyric2 = ShowLyric2;
  getLyric = GetLyric;
  getIdTag = GetIdTag;
  return 1;
}

static void CloseLibrary(void) {}
#endif

/* ---- text ---- */

static const struct SonvexCodePage* fileCodePage;
static const struct SonvexCodePage* big5;

/* The largest character boundary of the file's code page at or before at. */
static size_t CharacterBoundary(const char* text, size_t length, size_t at) {
  size_t boundary = 0;
  for (size_t i = 0; i < length;) {
    const size_t next = i + SonvexCharLength(fileCodePage, text, length, i);
    if (next > at) break;
    boundary = i = next;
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

/* Writes the buffer to stdout and empties it. */
static void Flush(void) {
  SonvexWrite(stdout, output.bytes, output.length);
  output.length = 0;
}

static void AppendPiece(void* context, const char* bytes, size_t length) {
  (void)context;
  Append(bytes, length);
}

/* Appends length bytes of text in the code page page as UTF-8, its control
 * characters as visible symbols. */
static void AppendShown(const char* text, size_t length, const struct SonvexCodePage* page) {
  SonvexShow(page, text, length, SonvexPictures, AppendPiece, NULL);
}

/* A message on stderr; %s arguments are UTF-8 and shown safely by the caller. */
static void Message(const char* format, ...) {
  char text[2048];
  va_list arguments;
  va_start(arguments, format);
  const int length = vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  if (length > 0) {
    SonvexWrite(stderr, text, (size_t)length < sizeof text ? (size_t)length : sizeof text - 1);
  }
}

struct ShownName {
  char bytes[1024];
  size_t length;
};

static void AppendToName(void* context, const char* bytes, size_t length) {
  struct ShownName* name = context;
  const size_t room = sizeof name->bytes - 1 - name->length;
  if (length > room) length = room;
  memcpy(name->bytes + name->length, bytes, length);
  name->length += length;
  name->bytes[name->length] = '\0';
}

/* A path or name in UTF-8 (on Windows from the wide command line), with its
 * control characters as visible symbols, for a message. */
static const char* Shown(const char* name, struct ShownName* shown) {
  shown->length = 0;
  shown->bytes[0] = '\0';
  SonvexShow(SonvexUtf8CodePage(), name, strlen(name), SonvexPictures, AppendToName, shown);
  return shown->bytes;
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
    AppendShown(roleLabels[role], 2, big5);
  } else {
    AppendText("  ");
  }
  Color("\033[0m");
  AppendFormat(" %3d%%  ", percent);

  const int clamped = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  const size_t split = CharacterBoundary(
      text, length, (size_t)((unsigned long long)length * (unsigned)clamped / 100));
  /* The split falls between two characters, so between two shown symbols. */
  Color(known ? roleColors[role] : "\033[1m");
  AppendShown(text, split, fileCodePage);
  Color("\033[0m");
  if (!useColor) AppendByte('|');
  Color("\033[2m");
  AppendShown(text + split, length - split, fileCodePage);
  Color("\033[0m");
  AppendByte('\n');
}

struct Song {
  char heading[1024]; /* the top line: title and artist, or the file name; UTF-8 */
  int length;         /* ms */
};

enum { FrameRows = 4, BarWidth = 40, HeadingColumns = 76 };

/* The columns a character takes on a terminal: two for East Asian wide ones. */
static int Columns(unsigned long c) {
  const int wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                   (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                   (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                   (c >= 0xFFE0 && c <= 0xFFE6) || c >= 0x20000;
  return wide ? 2 : 1;
}

/* Cuts a shown (valid UTF-8) text to at most HeadingColumns columns, with an
 * ellipsis where it was cut. */
static void FitHeading(struct ShownName* text) {
  int columns = 0;
  size_t fits = 0; /* bytes that leave room for the ellipsis */
  for (size_t i = 0; i < text->length;) {
    const unsigned char lead = (unsigned char)text->bytes[i];
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    unsigned long c = length == 1 ? lead : lead & (0x7Fu >> length);
    for (size_t k = 1; k < length && i + k < text->length; ++k) {
      c = c << 6 | ((unsigned char)text->bytes[i + k] & 0x3Fu);
    }
    columns += Columns(c);
    if (columns > HeadingColumns) {
      memcpy(text->bytes + fits, "\xE2\x80\xA6", 4); /* ..., and its NUL */
      text->length = fits + 3;
      return;
    }
    i += length;
    if (columns <= HeadingColumns - 1) fits = i;
  }
}

/* The value of the file's ID tag name, shown; 0 when the file has none. */
static int AppendIdTag(const char* name, struct ShownName* heading) {
  char value[1024];
  const int length = getIdTag == NULL ? -1 : getIdTag(name, value, (int)sizeof value);
  if (length <= 0) return 0;
  const size_t kept = (size_t)length < sizeof value ? (size_t)length : sizeof value - 1;
  SonvexShow(fileCodePage, value, kept, SonvexPictures, AppendToName, heading);
  return 1;
}

/* The top line: the title and the artist of the song when the file names
 * them ([ti:], [ar:]), the file name where it names no title. */
static void MakeHeading(struct Song* song, const char* path) {
  const char* name = path + strlen(path);
  while (name > path && name[-1] != '/' && name[-1] != '\\') --name;
  struct ShownName heading;
  heading.length = 0;
  heading.bytes[0] = '\0';
  if (!AppendIdTag("ti", &heading)) {
    SonvexShow(SonvexUtf8CodePage(), name, strlen(name), SonvexPictures, AppendToName, &heading);
  }
  const size_t before = heading.length;
  AppendToName(&heading, " \xE2\x80\x94 ", 5); /* an em dash between title and artist */
  if (!AppendIdTag("ar", &heading)) {
    heading.length = before;
    heading.bytes[before] = '\0';
  }
  FitHeading(&heading);
  memcpy(song->heading, heading.bytes, heading.length + 1);
}

/* The frame for timeMs: the song's title, its time and progress bar, then
 * the current part and the next one as ShowLyric2 names them. Returns the
 * two part numbers in parts. */
static void AppendFrame(const struct Song* song, int timeMs, int paused, int parts[2]) {
  int p[6];
  showLyric2(timeMs, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
  const long long done = song->length <= 0 ? BarWidth
                         : timeMs <= 0     ? 0
                                           : (long long)timeMs * BarWidth / song->length;
  const int filled = done > BarWidth ? BarWidth : (int)done;
  AppendText(song->heading);
  AppendText("\n  ");
  AppendTime(timeMs);
  AppendText(" / ");
  AppendTime(song->length);
  AppendText("  [");
  Color("\033[32m");
  for (int i = 0; i < filled; ++i) AppendByte('#');
  Color("\033[0m");
  for (int i = filled; i < BarWidth; ++i) AppendByte('.');
  AppendText(paused ? "]  paused\n" : "]\n");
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

/* Whether stdout can take colour and redrawing in place: a terminal, or on
 * Windows a console that understands escape sequences. */
static int SetUpOutput(void) {
#if defined(_WIN32)
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return 0;
  /* Wine's console counts the bytes of an escape sequence as columns and
   * wraps rows early; there, colour is for a pipe (--color ... | cat). */
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (ntdll != NULL && GetProcAddress(ntdll, "wine_get_version") != NULL) return 0;
  return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
  return isatty(fileno(stdout));
#endif
}

/* ---- keys: only when the input is a terminal ---- */

enum Key { KeyNone, KeyPause, KeyBack, KeyForward, KeyQuit };

#if defined(_WIN32)
static HANDLE keyboard; /* the console's input, or NULL */

static void StartKeys(void) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  keyboard = input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode) ? input : NULL;
  if (keyboard != NULL) FlushConsoleInputBuffer(keyboard);
}

static void StopKeys(void) { keyboard = NULL; }

/* The next key pressed within ms milliseconds, or KeyNone. */
static enum Key WaitForKey(int ms) {
  if (keyboard == NULL) {
    Sleep((DWORD)ms);
    return KeyNone;
  }
  const long long until = NowMs() + ms;
  for (long long left = ms; left > 0; left = until - NowMs()) {
    if (WaitForSingleObject(keyboard, (DWORD)left) != WAIT_OBJECT_0) return KeyNone;
    INPUT_RECORD record;
    DWORD read = 0;
    if (!ReadConsoleInputW(keyboard, &record, 1, &read) || read == 0) return KeyNone;
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    switch (record.Event.KeyEvent.wVirtualKeyCode) {
      case VK_SPACE:
        return KeyPause;
      case VK_LEFT:
        return KeyBack;
      case VK_RIGHT:
        return KeyForward;
      case 'Q':
        return KeyQuit;
      default:
        break;
    }
  }
  return KeyNone;
}
#else
static struct termios savedTerminal;
static int keysStarted;

/* Keys come one at a time, unechoed; Ctrl-C still interrupts. */
static void StartKeys(void) {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
  struct termios raw = savedTerminal;
  raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  keysStarted = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

static void StopKeys(void) {
  if (keysStarted) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  keysStarted = 0;
}

static int ReadByte(unsigned char* byte) { return read(STDIN_FILENO, byte, 1) == 1; }

/* The next key pressed within ms milliseconds, or KeyNone. The arrows come
 * as ESC [ C and ESC [ D (ESC O C and ESC O D in application mode). */
static enum Key WaitForKey(int ms) {
  struct pollfd input = {keysStarted ? STDIN_FILENO : -1, POLLIN, 0};
  if (poll(&input, 1, ms) <= 0 || !keysStarted) return KeyNone;
  unsigned char byte = 0;
  if (!ReadByte(&byte)) return KeyNone;
  if (byte == ' ') return KeyPause;
  if (byte == 'q' || byte == 'Q') return KeyQuit;
  unsigned char sequence[2];
  if (byte != 0x1B || !ReadByte(&sequence[0]) || !ReadByte(&sequence[1])) return KeyNone;
  if (sequence[0] != '[' && sequence[0] != 'O') return KeyNone;
  return sequence[1] == 'C' ? KeyForward : sequence[1] == 'D' ? KeyBack : KeyNone;
}
#endif

enum { TickMs = 40, SeekMs = 5000 };

static void Play(const struct Song* song, int from, double speed, int redraw) {
  /* The song time is anchorTime at anchorClock, moving on at speed unless paused. */
  long long anchorClock = NowMs();
  double anchorTime = from;
  int paused = 0;
  int quit = 0;
  int shown[2] = {-1, -1};
  int drawn = 0;
  if (redraw) AppendText("\033[?7l"); /* no line wrap: a frame keeps its rows */
  signal(SIGINT, OnInterrupt);
  signal(SIGTERM, OnInterrupt);
  StartKeys();
  for (enum Key key = KeyNone;; key = WaitForKey(TickMs)) {
    const long long now = NowMs();
    double songTime = paused ? anchorTime : anchorTime + (double)(now - anchorClock) * speed;
    if (key == KeyBack || key == KeyForward) {
      songTime += key == KeyForward ? SeekMs : -SeekMs;
      if (songTime < 0) songTime = 0;
      if (songTime > song->length) songTime = song->length;
    }
    if (key == KeyPause) paused = !paused;
    if (key == KeyQuit) quit = 1;
    if (key != KeyNone) {
      anchorClock = now;
      anchorTime = songTime;
    }
    const int ended = !paused && songTime >= (double)song->length;
    const int last = ended || interrupted || quit;
    const int timeMs = songTime >= (double)song->length ? song->length : (int)songTime;
    int p[6];
    showLyric2(timeMs, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
    /* Without redrawing, a frame is printed only when the parts shown change
     * or a key has moved or paused the song. */
    if (redraw || p[0] != shown[0] || p[3] != shown[1] || last || key != KeyNone) {
      if (redraw && drawn) AppendFormat("\033[%dA\r\033[J", FrameRows);
      if (!redraw && drawn) AppendByte('\n');
      AppendFrame(song, timeMs, paused, shown);
      Flush();
      drawn = 1;
    }
    if (last) break;
  }
  StopKeys();
  if (redraw) AppendText("\033[?7h");
  Flush();
}

/* ---- the file ---- */

/* The file's code page, found from its bytes when --codepage named none;
 * says on stderr what was chosen. */
static void ChooseCodePage(const char* path, const struct SonvexCodePage* named) {
  struct ShownName name;
  if (named != NULL) {
    fileCodePage = named;
    Message("sonvex-player: %s: %s (%s)\n", Shown(path, &name), named->name,
            SonvexFoundText(SonvexNamed));
    return;
  }
  fileCodePage = SonvexUtf8CodePage();
  struct SonvexFile file;
  if (SonvexReadFile(path, &file) != SonvexReadOk) return; /* the load says why */
  const struct SonvexEncoding encoding = SonvexFindEncoding(file.bytes, file.length);
  SonvexFreeFile(&file);
  fileCodePage = encoding.page;
  Message("sonvex-player: %s: %s (%s)\n", Shown(path, &name), encoding.page->name,
          SonvexFoundText(encoding.found));
  if (encoding.page->layout == SonvexUtf16Le || encoding.page->layout == SonvexUtf16Be) {
    Message(
        "sonvex-player: Sonvex reads nothing after the first NUL byte, and UTF-16 text is "
        "full of them: save the file as UTF-8\n");
  }
}

/* Loads the file, path in UTF-8. Windows: by its UTF-16 name; a library
 * without LoadLrcFileW gets it in the ANSI code page (a name that cannot
 * spell is tried by its short 8.3 form). */
static int LoadSong(const char* path) {
#if defined(_WIN32)
  enum { Longest = 32768 }; /* the longest path Windows has, in UTF-16 units */
  static WCHAR wide[Longest];
  static WCHAR shortName[Longest];
  static char ansi[Longest * 2];
  if (MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, Longest) <= 0) return 0;
  if (loadLrcFileW != NULL) return loadLrcFileW(wide);
  BOOL lossy = FALSE;
  if (WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, (int)sizeof ansi, NULL, &lossy) <= 0) return 0;
  if (lossy) {
    const DWORD units = GetShortPathNameW(wide, shortName, Longest);
    if (units > 0 && units < Longest) {
      WideCharToMultiByte(CP_ACP, 0, shortName, -1, ansi, (int)sizeof ansi, NULL, NULL);
    }
  }
  return loadLrcFile(ansi);
#else
  return loadLrcFile(path);
#endif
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
  struct ShownName shown;
  Message("sonvex-player: %s%s\nTry 'sonvex-player --help'.\n", problem, Shown(argument, &shown));
  return ExitUsage;
}

enum { MaxFrames = 64 };

int main(int argc, char** argv) {
  argv = SonvexArguments(&argc, argv);
  big5 = SonvexFindCodePage("Big5");
  const char* path = NULL;
  const struct SonvexCodePage* named = NULL;
  double speed = 1.0;
  int from = 0;
  int at[MaxFrames];
  int frames = 0;
  enum { ColorAuto, ColorNever, ColorAlways } color = ColorAuto;
  for (int i = 1; i < argc; ++i) {
    const char* option = argv[i];
    const int hasValue = i + 1 < argc;
    if (strcmp(option, "--help") == 0) {
      SonvexWrite(stdout, usageText, strlen(usageText));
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
      named = SonvexFindCodePage(argv[++i]);
      if (named == NULL) return Usage("unknown code page: ", argv[i]);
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
  ChooseCodePage(path, named);

  int status = ExitOk;
  if (LoadSong(path) != 1) {
    struct SonvexFile file;
    const enum SonvexReadResult read = SonvexReadFile(path, &file);
    SonvexFreeFile(&file);
    struct ShownName name;
    Message("sonvex-player: Sonvex could not load %s (%s; sonvex-inspect says where)\n",
            Shown(path, &name),
            read == SonvexReadOk ? "a line with more than two parts" : SonvexReadProblem(read));
    status = ExitLoadFailed;
  } else {
    int index = 0;
    struct Song song;
    MakeHeading(&song, path);
    if (showLyric(0, &index) == 0) {
      /* No time tags: nothing to play; show the lines as the library has them. */
      AppendText("(no time tags: the file's lines as Sonvex serves them)\n");
      const char* text = getLyric(-1);
      /* Each line ends with CR LF; the text shows each on a row of its own. */
      for (size_t next = 0; text[next] != '\0';) {
        const size_t line = strcspn(text + next, "\r\n");
        AppendShown(text + next, line, fileCodePage);
        AppendByte('\n');
        next += line;
        if (text[next] == '\r') ++next;
        if (text[next] == '\n') ++next;
      }
    } else {
      song.length = SongLength();
      for (int i = 0; i < frames; ++i) {
        int parts[2];
        if (i > 0) AppendByte('\n');
        AppendFrame(&song, at[i], 0, parts);
        Flush();
      }
      if (frames == 0) Play(&song, from, speed, useColor);
    }
  }
  Flush();
  CloseLibrary();
  return status;
}
