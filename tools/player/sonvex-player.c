/* sonvex-player: a karaoke host for the terminal, driving Sonvex as a media
 * player does: in UTF-8 text (SetTextEncoding), with the texts that share a
 * line's time (a translation) under it and the file's offset applied. One
 * source, two builds:
 *   - Windows: loads Sonvex.dll from its own folder with LoadLibrary and
 *     GetProcAddress, so that an older DLL without the later functions still
 *     plays (in the file's bytes, which the player then decodes itself); the
 *     console gets UTF-16, a pipe UTF-8;
 *   - Linux: linked against libsonvex.so.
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
#include "roles.h"
#include "sonvex-display.h"
#include "sonvex-text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <poll.h>
#include <sys/ioctl.h>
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
    "without colour). Under the current part, dimmed, come the other texts the\n"
    "file gives the current line's time (a translation or a romanisation:\n"
    "GetLyricTextCount, CopyLyricText), at most three rows of them. Control\n"
    "characters of the file are shown as visible symbols, never sent to the\n"
    "terminal.\n"
    "\n"
    "Options:\n"
    "  --speed X       play X times as fast as real time (default 1; e.g. 0.5, 8)\n"
    "  --from MS       start playing at MS milliseconds (default 0)\n"
    "  --at MS         print the one frame for the time MS and exit; may be given\n"
    "                  several times, frames are then separated by a blank line\n"
    "  --codepage CP   the file's code page, e.g. UTF-8, GBK (CP936), Big5\n"
    "                  (CP950), Shift_JIS (CP932), EUC-KR (CP949), CP1252, for a\n"
    "                  file that Sonvex takes for another: the player then asks\n"
    "                  for the file's bytes and decodes them itself. Without it\n"
    "                  Sonvex decodes the file to UTF-8 (SetTextEncoding(65001)):\n"
    "                  a byte-order mark decides (UTF-16 too), else UTF-8 when\n"
    "                  the file is valid UTF-8, else Sonvex's detector. The\n"
    "                  encoding found is said on stderr. The terminal gets UTF-8\n"
    "  --no-color      no colour and no redrawing in place, as when the output is\n"
    "                  not a terminal: a frame is then printed whenever the parts\n"
    "                  shown change, and the highlight is a '|' in the text\n"
    "  --color         colour and redrawing in place also into a pipe; under\n"
    "                  Wine: wine sonvex-player.exe --color FILE.lrc | cat\n"
    "  --shift MS      move the lyrics MS milliseconds sooner (later when\n"
    "                  negative), on top of the file's [offset:]; --offset MS is\n"
    "                  the same. A line moved before the song's start is shown\n"
    "                  from 0, and the player says so\n"
    "  --help          show this text\n"
    "\n"
    "Keys, while it plays with a terminal as its input: space pauses and\n"
    "resumes, the left and right arrows move 5 s back and forward, q quits.\n"
    "\n"
    "The song's length is the time of its last time tag (a bare closing tag such\n"
    "as [03:30.00] ends the song), or, when that line holds text, the time its\n"
    "highlight reaches the end: at most 30 s later, 5 s for a line without word\n"
    "timing. The file's [offset:] (GetTimeOffset) moves the lyrics sooner, as a\n"
    "media player moves them: the frames show the playback time.\n"
    "\n"
    "Each frame fits the terminal's width (COLUMNS, or 80, when the output is no\n"
    "terminal): a text that is longer is cut with '...', and scrolls so that the\n"
    "highlight stays in view; a frame is drawn again when the terminal is resized.\n"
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
static SonvexGetTimeOffsetFn getTimeOffset;
static SonvexGetLyricTextCountFn getLyricTextCount;
static SonvexCopyLyricTextFn copyLyricText;
static SonvexSetTextEncodingFn setTextEncoding;
static SonvexGetTextEncodingFn getTextEncoding;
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
    SonvexGetTimeOffsetFn offset;
    SonvexGetLyricTextCountFn count;
    SonvexCopyLyricTextFn copyText;
    SonvexSetTextEncodingFn setEncoding;
    SonvexGetTextEncodingFn getEncoding;
  } fn[12];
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
  getTimeOffset = Resolve("GetTimeOffset", &fn[7].generic) ? fn[7].offset : NULL;
  getLyricTextCount = Resolve("GetLyricTextCount", &fn[8].generic) ? fn[8].count : NULL;
  copyLyricText = Resolve("CopyLyricText", &fn[9].generic) ? fn[9].copyText : NULL;
  setTextEncoding = Resolve("SetTextEncoding", &fn[10].generic) ? fn[10].setEncoding : NULL;
  getTextEncoding = Resolve("GetTextEncoding", &fn[11].generic) ? fn[11].getEncoding : NULL;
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
  getTimeOffset = GetTimeOffset;
  getLyricTextCount = GetLyricTextCount;
  copyLyricText = CopyLyricText;
  setTextEncoding = SetTextEncoding;
  getTextEncoding = GetTextEncoding;
  return 1;
}

static void CloseLibrary(void) {}
#endif

/* ---- text ---- */

/* The code page of the texts the library answers: UTF-8 when it decodes the
 * file (utf8Text), else the file's own, which the player decodes. */
static const struct SonvexCodePage* fileCodePage;
static int utf8Text;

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

/* Where the highlight of percent (0 to 100) falls in a part's text, at a
 * character boundary. ShowLyric2 weighs a text as a double-byte code page
 * does: in the file's bytes a byte each, in UTF-8 text 2 for a wide character
 * and 1 for any other, which is its width in columns. */
static size_t HighlightSplit(const char* text, size_t length, int percent) {
  if (!utf8Text) {
    return CharacterBoundary(text, length,
                             (size_t)((unsigned long long)length * (unsigned)percent / 100));
  }
  long long used = 0;
  return SonvexFitColumns(text, length, SonvexTextColumns(text, length) * percent / 100, &used);
}

/* ---- output ----
 * A frame is built in one buffer and written at once, so that a redraw never
 * shows half a frame. A frame holds at most seven rows of at most 4095
 * columns, a character of at most 4 bytes a column, and their colours. */

enum { OutputCapacity = 1 << 17 };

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

static const char* const roleColors[] = {"\033[1;36m", "\033[1;35m", "\033[1;33m"};

/* The file's times are the playback time moved by the offset: the file's
 * [offset:] and --shift, which bring the lyrics sooner. */
static long long lyricShift;

/* The time in the file for a playback time. */
static int LyricTime(long long playbackMs) {
  const long long time = playbackMs + lyricShift;
  return time < INT_MIN ? INT_MIN : time > INT_MAX ? INT_MAX : (int)time;
}

/* ShowLyric2's answer for the file's time timeMs: the current part, its
 * percent and role, then the next part's. */
static void PartsAt(int timeMs, int p[6]) {
  showLyric2(timeMs, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
}

/* The columns a frame's rows may take: the terminal's width but its last
 * column, so that no terminal wraps a row; COLUMNS or 80 without a terminal. */
static int FrameColumns(void) {
  long columns = 0;
#if defined(_WIN32)
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
    columns = info.srWindow.Right - info.srWindow.Left + 1;
  }
#else
  struct winsize size;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) columns = size.ws_col;
#endif
  if (columns <= 0) {
    const char* variable = getenv("COLUMNS");
    char* end = NULL;
    columns = variable != NULL ? strtol(variable, &end, 10) : 0;
    if (end == variable || (end != NULL && *end != '\0') || columns <= 0) columns = 80;
  }
  if (columns > 4096) columns = 4096;
  return columns > 1 ? (int)columns - 1 : 1;
}

/* A piece of a row: UTF-8 text, in a colour (NULL for none). */
struct Piece {
  const char* color;
  const char* text;
  size_t length;
};

static const char ellipsis[] = "\xE2\x80\xA6";

/* Appends a row of pieces and its line break, cut with an ellipsis to at
 * most room columns. */
static void AppendRow(const struct Piece* pieces, int count, long long room) {
  long long total = 0;
  for (int i = 0; i < count; ++i) total += SonvexTextColumns(pieces[i].text, pieces[i].length);
  long long left = total <= room ? total : room - 1;
  for (int i = 0; i < count && left > 0; ++i) {
    long long used = 0;
    const size_t fits = SonvexFitColumns(pieces[i].text, pieces[i].length, left, &used);
    left -= used;
    if (fits < pieces[i].length) left = 0;
    if (fits == 0) continue;
    if (pieces[i].color != NULL && useColor) AppendText(pieces[i].color);
    Append(pieces[i].text, fits);
    if (pieces[i].color != NULL && useColor) AppendText("\033[0m");
  }
  if (total > room && room >= 1) AppendText(ellipsis);
  AppendByte('\n');
}

/* Shown text, UTF-8: a frame's texts are made here before they are cut. */
struct Shown {
  char bytes[OutputCapacity / 2];
  size_t length;
};

static void AddToShown(void* context, const char* bytes, size_t length) {
  struct Shown* shown = context;
  const size_t room = sizeof shown->bytes - shown->length;
  if (length > room) length = room;
  memcpy(shown->bytes + shown->length, bytes, length);
  shown->length += length;
}

static void Show(struct Shown* shown, const char* text, size_t length) {
  shown->length = 0;
  SonvexShow(fileCodePage, text, length, SonvexPictures, AddToShown, shown);
}

/* The byte after the first columns of text are dropped (a character is
 * dropped whole). */
static size_t DropColumns(const char* text, size_t length, long long columns) {
  size_t i = 0;
  for (long long dropped = 0; i < length && dropped < columns;) {
    int width = 0;
    i += SonvexNextColumns(text, length, i, &width);
    dropped += width;
  }
  return i;
}

/* One part's row: its number, singer and percentage, then its text split at
 * the highlight. A text longer than the row is cut, and scrolls so that the
 * highlight stays about two thirds along, with what follows it in view.
 * Returns the columns before the text (2 for a row without text). */
static long long AppendPart(char marker, int part, int percent, int role, long long room) {
  static struct Shown sung;
  static struct Shown unsung;
  /* The result buffer stays valid until the next GetLyric: copy it. */
  char text[4096];
  strncpy(text, part > 0 ? getLyric(part) : "", sizeof text - 1);
  text[sizeof text - 1] = '\0';
  const size_t length = strcmp(text, " ") == 0 ? 0 : strlen(text); /* " ": an empty part */
  char lead[3] = {marker, ' ', '\0'};
  if (part <= 0 || length == 0) {
    /* No part, or one without text (a blank line, the closing tag): nothing to sing. */
    const struct Piece pieces[] = {{NULL, lead, 2}, {NULL, "-", 1}};
    AppendRow(pieces, 2, room);
    return 2;
  }
  const int known = SonvexIsRole(role);
  char number[32];
  snprintf(number, sizeof number, "part %-3d ", part);
  char name[32];
  snprintf(name, sizeof name, "%-6s ", known ? SonvexRoleName(role) : "?");
  char share[32];
  snprintf(share, sizeof share, " %3d%%  ", percent);
  const char* label = known ? SonvexRoleLabelUtf8(role) : "  ";

  const int clamped = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  const size_t split = HighlightSplit(text, length, clamped);
  /* The split falls between two characters, so between two shown symbols. */
  Show(&sung, text, split);
  Show(&unsung, text + split, length - split);

  struct Piece pieces[12] = {
      {NULL, lead, 2},
      {NULL, number, strlen(number)},
      {known ? roleColors[role] : NULL, name, strlen(name)},
      {known ? roleColors[role] : NULL, label, strlen(label)},
      {NULL, share, strlen(share)},
  };
  int count = 5;
  long long prefix = 0;
  for (int i = 0; i < count; ++i) prefix += SonvexTextColumns(pieces[i].text, pieces[i].length);
  const long long marks = useColor ? 0 : 1; /* the '|' at the highlight */
  const long long textRoom = room - prefix;
  const long long sungColumns = SonvexTextColumns(sung.bytes, sung.length);
  const long long unsungColumns = SonvexTextColumns(unsung.bytes, unsung.length);
  long long keepSung = sungColumns;
  long long keepUnsung = unsungColumns;
  int scrolled = 0;
  int cut = 0;
  if (sungColumns + marks + unsungColumns > textRoom) {
    const long long highlightAt = textRoom * 2 / 3;
    if (sungColumns + marks <= highlightAt) {
      keepUnsung = textRoom - sungColumns - marks - 1;
      cut = 1;
    } else {
      scrolled = 1;
      keepSung = highlightAt - 1 - marks;
      if (1 + keepSung + marks + unsungColumns <= textRoom) {
        keepSung = textRoom - 1 - marks - unsungColumns;
      } else {
        keepUnsung = textRoom - 2 - keepSung - marks;
        cut = 1;
      }
    }
  }
  if (keepSung < 0) keepSung = 0;
  if (keepUnsung < 0) keepUnsung = 0;
  const size_t sungFrom = DropColumns(sung.bytes, sung.length, sungColumns - keepSung);
  long long used = 0;
  const size_t unsungTo = SonvexFitColumns(unsung.bytes, unsung.length, keepUnsung, &used);
  const char* sungColor = known ? roleColors[role] : "\033[1m";
  if (scrolled) pieces[count++] = (struct Piece){NULL, ellipsis, 3};
  pieces[count++] = (struct Piece){sungColor, sung.bytes + sungFrom, sung.length - sungFrom};
  if (!useColor) pieces[count++] = (struct Piece){NULL, "|", 1};
  pieces[count++] = (struct Piece){"\033[2m", unsung.bytes, unsungTo};
  if (cut) pieces[count++] = (struct Piece){NULL, ellipsis, 3};
  AppendRow(pieces, count, room);
  return prefix;
}

/* A text copied from the library (CopyLyricText): whole, or cut where it is
 * wider than any row (4095 columns, a character of at most 4 bytes each). */
struct OtherText {
  char bytes[4 * 4096 + 1];
  size_t length;
};

static void CopyText(int index, int k, struct OtherText* text) {
  const int length = copyLyricText(index, k, text->bytes, (int)sizeof text->bytes);
  text->length = length <= 0                           ? 0
                 : (size_t)length < sizeof text->bytes ? (size_t)length
                                                       : sizeof text->bytes - 1;
}

/* At most this many rows of other texts, from the first OtherTextsRead texts
 * of a time: a frame keeps a terminal's height, and a tick its time however
 * many texts a file gives one time. */
enum { OtherTextRows = 3, OtherTextsRead = 16 };

/* The other texts of the line at position index (ShowLyric's), in the file's
 * order, each on a row of its own, indented by indent columns and dimmed: a
 * translation or a romanisation given the same time. The last text is the
 * line's own, which the part rows show; one that adds nothing to it (empty,
 * blank or the same text) is left out. Returns the rows appended. */
static int AppendOtherTexts(int index, long long indent, long long room) {
  if (getLyricTextCount == NULL || copyLyricText == NULL) return 0;
  const int count = getLyricTextCount(index);
  if (count < 2) return 0;
  static struct OtherText own;
  static struct OtherText other;
  static struct Shown shown;
  CopyText(index, count - 1, &own);
  char spaces[64];
  const size_t margin = (size_t)(indent < 0 ? 0 : indent < 63 ? indent : 63);
  memset(spaces, ' ', margin);
  int rows = 0;
  for (int k = 0; k < count - 1 && k < OtherTextsRead && rows < OtherTextRows; ++k) {
    CopyText(index, k, &other);
    if (!SonvexShowsOtherText(other.bytes, other.length, own.bytes, own.length)) continue;
    Show(&shown, other.bytes, other.length);
    const struct Piece pieces[] = {{NULL, spaces, margin}, {"\033[2m", shown.bytes, shown.length}};
    AppendRow(pieces, 2, room);
    ++rows;
  }
  return rows;
}

struct Song {
  char heading[1024]; /* the top line: title and artist, or the file name; UTF-8 */
  int length;         /* ms of playback */
};

enum { BarWidth = 40 };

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
  memcpy(song->heading, heading.bytes, heading.length + 1);
}

/* The frame for the playback time timeMs, each row cut to room columns: the
 * song's title, its time and progress bar, then the current part and the
 * next one as ShowLyric2 named them for that time (p), the current line's
 * other texts between them. Returns the frame's rows. */
static int AppendFrame(const struct Song* song, int timeMs, int paused, long long room,
                       const int p[6]) {
  const struct Piece heading = {NULL, song->heading, strlen(song->heading)};
  AppendRow(&heading, 1, room);

  char now[SonvexTimeTextSize];
  char length[SonvexTimeTextSize];
  char times[2 * SonvexTimeTextSize + 8];
  SonvexFormatTime(timeMs, now);
  SonvexFormatTime(song->length, length);
  const int timesLength = snprintf(times, sizeof times, "  %s / %s  ", now, length);
  /* The bar takes what the row has left, "paused" counted in, at most BarWidth. */
  const long long pausedColumns = paused ? 8 : 0;
  long long barColumns = room - timesLength - 2 - pausedColumns;
  if (barColumns > BarWidth) barColumns = BarWidth;
  if (barColumns < 1) barColumns = 0;
  const long long done = song->length <= 0 ? barColumns
                         : timeMs <= 0     ? 0
                                           : (long long)timeMs * barColumns / song->length;
  const long long filled = done > barColumns ? barColumns : done;
  char hashes[BarWidth + 1];
  char dots[BarWidth + 1];
  memset(hashes, '#', (size_t)filled);
  memset(dots, '.', (size_t)(barColumns - filled));
  const int bar = barColumns > 0;
  const struct Piece row[] = {
      {NULL, times, (size_t)(timesLength > 0 ? timesLength : 0)},
      {NULL, "[", bar ? 1u : 0u},
      {"\033[32m", hashes, (size_t)filled},
      {NULL, dots, (size_t)(barColumns - filled)},
      {NULL, "]", bar ? 1u : 0u},
      {NULL, "  paused", paused ? 8u : 0u},
  };
  AppendRow(row, 6, room);
  const long long textColumn = AppendPart('>', p[0], p[1], p[2], room);
  int index = 0;
  showLyric(LyricTime(timeMs), &index);
  const int otherRows = AppendOtherTexts(index, textColumn, room);
  AppendPart(' ', p[3], p[4], p[5], room);
  return 4 + otherRows;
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
  PartsAt(timeMs, p);
  return p[3] > 0;
}

/* The first line's start in the file's times: the moment before ShowLyric2
 * first names a second part; INT_MAX when it never does. */
static int FirstStart(void) {
  if (!SecondPartShown(INT_MAX, 0)) return INT_MAX;
  return Bisect(INT_MIN, INT_MAX, SecondPartShown, 0) - 1;
}

static int LastPartDone(int timeMs, int part) {
  int p[6];
  PartsAt(timeMs, p);
  return p[3] == part && p[4] >= 100;
}

static int SongLength(void) {
  int index = 0;
  const int lines = showLyric(INT_MAX, &index);
  int p[6];
  PartsAt(INT_MAX, p);
  const int parts = p[3];
  /* The last line's start: ShowLyric counts the lines begun; with one line
   * only, it is the first line's start. */
  const int lastStart = lines >= 2   ? Bisect(INT_MIN, INT_MAX, LineIsCurrent, lines)
                        : parts >= 1 ? FirstStart()
                                     : 0;
  if (parts <= 0 || strcmp(getLyric(parts), " ") == 0) return lastStart;
  const long long limit = (long long)lastStart + 30000;
  if (limit <= INT_MAX) {
    if (LastPartDone((int)limit, parts)) return Bisect(lastStart, limit, LastPartDone, parts);
    /* Word-timed beyond the limit: the highlight has moved, so the line is sung until then. */
    PartsAt((int)limit, p);
    if (p[3] == parts && p[4] > 0) return (int)limit;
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
  int shownColumns = 0;
  int drawnRows = 0;                  /* of the frame drawn last; 0 before the first */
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
    PartsAt(LyricTime(timeMs), p);
    /* The terminal's width, asked on each tick: a resize draws the frame again. */
    const int columns = FrameColumns();
    /* Without redrawing, a frame is printed only when the parts shown change,
     * a key has moved or paused the song, or the terminal was resized. */
    if (redraw || p[0] != shown[0] || p[3] != shown[1] || last || key != KeyNone ||
        columns != shownColumns) {
      if (redraw && drawnRows > 0) AppendFormat("\033[%dA\r\033[J", drawnRows);
      if (!redraw && drawnRows > 0) AppendByte('\n');
      drawnRows = AppendFrame(song, timeMs, paused, columns, p);
      shown[0] = p[0];
      shown[1] = p[3];
      shownColumns = columns;
      Flush();
    }
    if (last) break;
  }
  StopKeys();
  if (redraw) AppendText("\033[?7h");
  Flush();
}

/* ---- the file ---- */

/* Where the library answers the file's bytes (--codepage, or a library
 * without SetTextEncoding): the file's code page, found from its bytes when
 * --codepage named none; says on stderr what was chosen, before the first
 * frame. Returns what reading the file gave, which says why a load failed. */
static enum SonvexReadResult ChooseCodePage(const char* path, const struct SonvexCodePage* named) {
  struct ShownName name;
  struct SonvexFile file;
  struct SonvexEncoding encoding;
  const enum SonvexReadResult read = SonvexReadLyricFile(path, named, &file, &encoding);
  SonvexFreeFile(&file);
  if (read != SonvexReadOk && named == NULL) return read; /* the load says why */
  fileCodePage = encoding.page;
  Message("sonvex-player: %s: %s (%s)\n", Shown(path, &name), encoding.page->name,
          SonvexFoundText(encoding.found));
  if (SonvexIsUtf16(encoding.page)) {
    Message(
        "sonvex-player: Sonvex reads nothing after the first NUL byte, and UTF-16 text is "
        "full of them: save the file as UTF-8\n");
  }
  return read;
}

/* Where the library decodes the file: says on stderr the code page it found. */
static void SayFoundEncoding(const char* path) {
  struct ShownName name;
  const int codePage = getTextEncoding();
  const struct SonvexCodePage* page = SonvexCodePageNumbered(codePage);
  /* A DLL may answer a code page the tools do not list: its number then. */
  char number[16];
  if (page == NULL) snprintf(number, sizeof number, "%d", codePage);
  Message("sonvex-player: %s: %s (found by Sonvex, which gives its text as UTF-8)\n",
          Shown(path, &name), page != NULL ? page->name : number);
}

/* What reading the file gives: why a load failed, when it was no line. */
static enum SonvexReadResult ReadResult(const char* path) {
  struct SonvexFile file;
  const enum SonvexReadResult read = SonvexReadFile(path, &file);
  SonvexFreeFile(&file);
  return read;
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

/* The longest shift: a day. */
enum { LongestShiftMs = 24 * 60 * 60 * 1000 };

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
  const char* path = NULL;
  const struct SonvexCodePage* named = NULL;
  double speed = 1.0;
  int from = 0;
  int at[MaxFrames];
  int frames = 0;
  int shift = 0;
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
    } else if ((strcmp(option, "--shift") == 0 || strcmp(option, "--offset") == 0) && hasValue) {
      int more = 0;
      if (!ReadNumber(argv[++i], -LongestShiftMs, LongestShiftMs, &more)) {
        return Usage("--shift and --offset need milliseconds, at most a day either way, not ",
                     argv[i]);
      }
      shift += more;
      if (shift < -LongestShiftMs || shift > LongestShiftMs) {
        return Usage("--shift and --offset add up to more than a day: ", argv[i]);
      }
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
  /* Sonvex decodes the file to UTF-8, unless --codepage names a code page
   * that only the player applies, or the library is older than that. */
  utf8Text = named == NULL && setTextEncoding != NULL && getTextEncoding != NULL &&
             setTextEncoding(65001) != -1;
  fileCodePage = SonvexUtf8CodePage();
  const enum SonvexReadResult chosen = utf8Text ? SonvexReadOk : ChooseCodePage(path, named);

  int status = ExitOk;
  if (LoadSong(path) != 1) {
    struct ShownName name;
    const enum SonvexReadResult read = utf8Text ? ReadResult(path) : chosen;
    Message("sonvex-player: Sonvex could not load %s (%s; sonvex-inspect says where)\n",
            Shown(path, &name),
            read == SonvexReadOk ? "a line with more than two parts" : SonvexReadProblem(read));
    status = ExitLoadFailed;
  } else {
    if (utf8Text) SayFoundEncoding(path);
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
      lyricShift = (long long)(getTimeOffset != NULL ? getTimeOffset() : 0) + shift;
      const long long length = (long long)SongLength() - lyricShift;
      song.length = length < 0 ? 0 : length > INT_MAX ? INT_MAX : (int)length;
      /* Said before the first frame, so that no note lands inside one. */
      const long long firstStart = FirstStart();
      if (firstStart < lyricShift) {
        char first[SonvexTimeTextSize];
        SonvexFormatTime(firstStart, first);
        Message(
            "sonvex-player: the offset of %lld ms moves the lyrics from %s before the song's "
            "start: they are shown from 00:00.000\n",
            lyricShift, first);
      }
      const int columns = FrameColumns();
      for (int i = 0; i < frames; ++i) {
        int p[6];
        PartsAt(LyricTime(at[i]), p);
        if (i > 0) AppendByte('\n');
        AppendFrame(&song, at[i], 0, columns, p);
        Flush();
      }
      if (frames == 0) Play(&song, from, speed, useColor);
    }
  }
  Flush();
  CloseLibrary();
  return status;
}
