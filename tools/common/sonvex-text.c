/* See sonvex-text.h. */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L
#endif

#include "sonvex-text.h"

#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "SonvexText.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

/* ---- code pages ---- */

static const struct SonvexCodePage codePages[] = {
    {"UTF-8", "UTF8|65001|CP65001|ASCII|US-ASCII", 65001},
    {"GBK", "CP936|936|GB2312|EUC-CN|WINDOWS-936", 936},
    {"GB18030", "54936|CP54936", 54936},
    {"Big5", "CP950|950", 950},
    {"Shift_JIS", "SJIS|CP932|932|WINDOWS-31J|MS_KANJI", 932},
    {"EUC-JP", "EUCJP|20932", 20932},
    {"EUC-KR", "CP949|949|UHC", 949},
    /* Latin 1's 0x80 to 0x9F are C1 controls, CP1252's letters: files mean the letters. */
    {"CP1252", "1252|WINDOWS-1252|LATIN1|ISO-8859-1", 1252},
    {"CP1250", "1250|WINDOWS-1250", 1250},
    {"CP1251", "1251|WINDOWS-1251", 1251},
    {"CP1253", "1253|WINDOWS-1253", 1253},
    {"CP1254", "1254|WINDOWS-1254", 1254},
    {"CP1255", "1255|WINDOWS-1255", 1255},
    {"CP1256", "1256|WINDOWS-1256", 1256},
    {"CP1257", "1257|WINDOWS-1257", 1257},
    {"CP1258", "1258|WINDOWS-1258", 1258},
    {"ISO-8859-2", "LATIN2|28592", 28592},
    {"ISO-8859-5", "28595", 28595},
    {"ISO-8859-7", "28597", 28597},
    {"ISO-8859-15", "LATIN9|28605", 28605},
    {"KOI8-R", "20866", 20866},
    {"KOI8-U", "21866", 21866},
    {"IBM866", "CP866|866", 866},
    {"TIS-620", "CP874|874|WINDOWS-874", 874},
    {"UTF-16LE", "1200", 1200},
    {"UTF-16BE", "1201", 1201},
};
enum { CodePageCount = sizeof codePages / sizeof codePages[0] };

/* Works on ASCII letters alone, without the C locale, so a name matches the same way on any
   system; other bytes pass through unchanged. */
static char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

/* Whether name equals the first length bytes of candidate, without case. */
static int SameName(const char* name, const char* candidate, size_t length) {
  /* The NUL test comes first, so a name shorter than the candidate ends the loop before anything
     past its end is read. The test after the loop refuses a longer one: "GBK2" against "GBK"
     matches three characters, then finds '2' where the NUL has to be. */
  for (size_t i = 0; i < length; ++i) {
    if (name[i] == '\0' || UpperAscii(name[i]) != UpperAscii(candidate[i])) return 0;
  }
  return name[length] == '\0';
}

/* Tries an entry's name, then its aliases, before going on to the next entry, so the first match
   in table order wins. The result points into the static table and is not to be freed; NULL means
   that no entry has the name. */
const struct SonvexCodePage* SonvexFindCodePage(const char* name) {
  for (size_t i = 0; i < CodePageCount; ++i) {
    if (SameName(name, codePages[i].name, strlen(codePages[i].name))) return &codePages[i];
    for (const char* list = codePages[i].aliases; *list != '\0';) {
      /* The aliases are walked in place, without a copy. In "UTF8|65001|CP65001" the first length
         is 4; stepping over it and the bar puts list at "65001". The last alias ends at the NUL,
         which ends the loop. */
      const size_t length = strcspn(list, "|");
      if (SameName(name, list, length)) return &codePages[i];
      list += length;
      if (*list == '|') ++list;
    }
  }
  return NULL;
}

/* NULL when no entry has the number. SonvexFindEncoding stores the answer unchecked, so a code
   page the detector can answer has to stay in the table. */
const struct SonvexCodePage* SonvexCodePageNumbered(int windows) {
  for (size_t i = 0; i < CodePageCount; ++i) {
    if ((int)codePages[i].windows == windows) return &codePages[i];
  }
  return NULL;
}

/* Relies on UTF-8 being the first entry of codePages; another entry put before it would change
   what this returns. */
const struct SonvexCodePage* SonvexUtf8CodePage(void) { return &codePages[0]; }

int SonvexIsUtf16(const struct SonvexCodePage* page) {
  return page->windows == 1200 || page->windows == 1201;
}

/* The first call joins the names into a static buffer; later calls find it filled and return it as
   it is. The caller must not free it. Each strncat is given the room left less one for the NUL, so
   a table that outgrows 512 bytes yields a cut list and not an overrun. */
const char* SonvexCodePageNames(void) {
  static char names[512];
  if (names[0] == '\0') {
    for (size_t i = 0; i < CodePageCount; ++i) {
      if (i > 0) strncat(names, ", ", sizeof names - strlen(names) - 1);
      strncat(names, codePages[i].name, sizeof names - strlen(names) - 1);
    }
  }
  return names;
}

/* ---- characters ---- */

static unsigned Byte(const char* text, size_t i) { return (unsigned char)text[i]; }

static int InRange(unsigned byte, unsigned low, unsigned high) {
  return byte >= low && byte <= high;
}

/* The one code page the tools name that Sonvex's decoder does not know. */
static int IsGb18030(const struct SonvexCodePage* page) { return page->windows == 54936; }

/* GB18030's characters by their bytes: as GBK, and four bytes where the
 * second is a digit. Whether the bytes convert is Convert's to say. */
static size_t Gb18030Length(const char* text, size_t length, size_t at) {
  const unsigned lead = Byte(text, at);
  /* At the end of the text second is 0, which lies in neither trail range, so a lone lead byte
     counts as one byte. */
  const unsigned second = at + 1 < length ? Byte(text, at + 1) : 0;
  if (!InRange(lead, 0x81, 0xFE)) return 1;
  /* A digit cannot be the second byte of a two-byte character, since those start at 0x40, so this
     test alone parts the two forms. 81 30 81 30 gives 4; 81 30 at the end of the text gives 1, and
     the 30 is then read by itself as the digit 0. */
  if (InRange(second, 0x30, 0x39)) {
    return at + 3 < length && InRange(Byte(text, at + 2), 0x81, 0xFE) &&
                   InRange(Byte(text, at + 3), 0x30, 0x39)
               ? 4
               : 1;
  }
  return InRange(second, 0x40, 0xFE) && second != 0x7F ? 2 : 1;
}

size_t SonvexCharLength(const struct SonvexCodePage* page, const char* text, size_t length,
                        size_t at) {
  /* Takes the same branch as SonvexShow does, so that both cut a text into characters at the same
     places. */
  if (IsGb18030(page)) return Gb18030Length(text, length, at);
  unsigned long codePoint = 0;
  int valid = 0;
  return SonvexTextNext((int)page->windows, text, length, at, &codePoint, &valid);
}

/* ---- finding the encoding ---- */

struct SonvexEncoding SonvexFindEncoding(const char* bytes, size_t length) {
  enum SonvexTextEvidence evidence = SonvexTextScored;
  const int windows = SonvexTextDetect(bytes, length, &evidence);
  /* Every code page the detector answers is listed. */
  struct SonvexEncoding encoding = {SonvexCodePageNumbered(windows), SonvexDetected};
  if (evidence == SonvexTextByteOrderMark) {
    encoding.found = SonvexByteOrderMark;
  } else if (evidence == SonvexTextValidUtf8) {
    encoding.found = SonvexValidUtf8;
  } else if (evidence == SonvexTextUtf16Pattern) {
    encoding.found = SonvexUtf16Pattern;
  }
  /* Evidence that matches none of the tests above, such as the scored kind, leaves found at
     SonvexDetected. */
  return encoding;
}

const char* SonvexFoundText(enum SonvexFound found) {
  switch (found) {
    case SonvexNamed:
      return "named by --codepage";
    case SonvexByteOrderMark:
      return "byte-order mark";
    case SonvexValidUtf8:
      return "the text is valid UTF-8";
    case SonvexUtf16Pattern:
      return "no byte-order mark, but its NUL bytes fall where UTF-16 puts those of ASCII "
             "text; --codepage names another";
    case SonvexDetected:
      break;
  }
  /* Reached by SonvexDetected, and by a value outside the enumeration, so the function has a text
     to return in every case. */
  return "not UTF-8; found by Sonvex's detector in the text between the tags, --codepage names "
         "another";
}

/* ---- showing text ---- */

static void EmitCodePoint(unsigned long codePoint, SonvexSink sink, void* context) {
  /* Four bytes hold the longest UTF-8 form. The array has no NUL; the sink is told the count. */
  char bytes[4];
  size_t count = 0;
  if (codePoint < 0x80) {
    bytes[count++] = (char)codePoint;
  } else if (codePoint < 0x800) {
    bytes[count++] = (char)(0xC0 | codePoint >> 6);
    bytes[count++] = (char)(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    /* The top 4 bits go into the lead byte and two groups of 6 into the others: 0x7537 gives E7,
       94 and B7. */
    bytes[count++] = (char)(0xE0 | codePoint >> 12);
    bytes[count++] = (char)(0x80 | (codePoint >> 6 & 0x3F));
    bytes[count++] = (char)(0x80 | (codePoint & 0x3F));
  } else {
    bytes[count++] = (char)(0xF0 | codePoint >> 18);
    bytes[count++] = (char)(0x80 | (codePoint >> 12 & 0x3F));
    bytes[count++] = (char)(0x80 | (codePoint >> 6 & 0x3F));
    bytes[count++] = (char)(0x80 | (codePoint & 0x3F));
  }
  sink(context, bytes, count);
}

enum { Replacement = 0xFFFD };

/* A byte that starts no character of the code page, or does not convert. */
static void EmitBad(const char* bytes, size_t count, enum SonvexControls controls, SonvexSink sink,
                    void* context) {
  /* Outside the escapes mode the whole bad sequence becomes one U+FFFD, however many bytes it has;
     with escapes each byte is spelled out, so 81 30 reads \x81\x30 and no byte is lost to the
     reader. */
  if (controls != SonvexEscapes) {
    EmitCodePoint(Replacement, sink, context);
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    static const char digits[] = "0123456789abcdef";
    const unsigned byte = Byte(bytes, i);
    const char escape[4] = {'\\', 'x', digits[byte >> 4], digits[byte & 15]};
    sink(context, escape, sizeof escape);
  }
}

/* One decoded code point, with the controls shown as controls says. */
static void EmitShown(unsigned long codePoint, enum SonvexControls controls, SonvexSink sink,
                      void* context) {
  static const char digits[] = "0123456789abcdef";
  /* The two control ranges are kept apart because they are shown differently: the C0 controls and
     DEL have picture characters in Unicode, the C1 controls have none. */
  const int c0 = codePoint < 0x20 || codePoint == 0x7F;
  const int c1 = codePoint >= 0x80 && codePoint <= 0x9F;
  if ((!c0 && !c1) || controls == SonvexKept) {
    EmitCodePoint(codePoint, sink, context);
  } else if (controls == SonvexPictures) {
    /* The pictures for 0x00 to 0x1F stand in the same order from U+2400, so a tab, 0x09, becomes
       U+2409. DEL has its own at U+2421, and a C1 control falls back to U+FFFD. */
    EmitCodePoint(c1                  ? Replacement
                  : codePoint == 0x7F ? 0x2421
                                      : 0x2400 + codePoint,
                  sink, context);
  } else if (c0) {
    const char escape[4] = {'\\', 'x', digits[codePoint >> 4], digits[codePoint & 15]};
    sink(context, escape, sizeof escape);
  } else {
    const char escape[6] = {'\\', 'u', '0', '0', digits[codePoint >> 4], digits[codePoint & 15]};
    sink(context, escape, sizeof escape);
  }
}

/* Convert gives the code points of one GB18030 character, which Sonvex's
 * decoder does not know, and returns their count: 0 when the character does
 * not convert. */
#if defined(_WIN32)
typedef int Converter;

static int OpenConverter(Converter* converter) {
  *converter = 0;
  /* Windows converts without a handle, so opening cannot fail here; the pair of functions exists
     so that SonvexShow can be the same on both platforms. */
  return 1;
}

static void CloseConverter(Converter converter) { (void)converter; }

static size_t Convert(Converter converter, const char* bytes, size_t count,
                      unsigned long* codePoints, size_t capacity) {
  (void)converter;
  WCHAR wide[8];
  /* With MB_ERR_INVALID_CHARS a sequence that does not convert makes the call return 0. The loop
     below then does not run, and the count of 0 tells SonvexShow to treat the bytes as bad. */
  const int units = MultiByteToWideChar(54936, MB_ERR_INVALID_CHARS, bytes, (int)count, wide, 8);
  size_t found = 0;
  for (int i = 0; i < units && found < capacity; ++i) {
    unsigned long unit = wide[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      /* Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
         = 0x1F600. The extra step of i passes over the second half. */
      unit = 0x10000 + ((unit - 0xD800) << 10) + (unsigned long)(wide[i + 1] - 0xDC00);
      ++i;
    }
    codePoints[found++] = unit;
  }
  return found;
}
#else
typedef iconv_t Converter;

static int OpenConverter(Converter* converter) {
  *converter = iconv_open("UTF-8", "GB18030");
  /* On failure SonvexShow neither converts nor closes, and the characters beyond ASCII are shown
     as bad bytes. */
  return *converter != (iconv_t)-1;
}

static void CloseConverter(Converter converter) { iconv_close(converter); }

static size_t Convert(Converter converter, const char* bytes, size_t count,
                      unsigned long* codePoints, size_t capacity) {
  /* Room for four bytes is enough because count comes from Gb18030Length, which answers 1, 2 or 4. */
  char in[4];
  char out[32];
  memcpy(in, bytes, count);
  char* from = in;
  size_t fromLeft = count;
  char* to = out;
  size_t toLeft = sizeof out;
  /* Puts the converter back in its starting state, since the same one serves the whole text and
     the character before may have failed halfway. */
  iconv(converter, NULL, NULL, NULL, NULL);
  /* Bytes left unread count as a failure too, so a character is either converted whole or reported
     as bad. */
  if (iconv(converter, &from, &fromLeft, &to, &toLeft) == (size_t)-1 || fromLeft != 0) return 0;
  const size_t converted = sizeof out - toLeft;
  size_t found = 0;
  for (size_t i = 0; i < converted && found < capacity;) {
    int valid = 0;
    /* iconv was asked for UTF-8, so its output is decoded once more, one code point a turn, to
       give the same numbers as the Windows branch. */
    i += SonvexTextNext(65001, out, converted, i, &codePoints[found], &valid);
    if (!valid) return 0;
    ++found;
  }
  return found;
}
#endif

void SonvexShow(const struct SonvexCodePage* page, const char* text, size_t length,
                enum SonvexControls controls, SonvexSink sink, void* context) {
  const int gb18030 = IsGb18030(page);
  Converter converter = {0};
  /* A converter is opened just for GB18030. The && leaves it unopened for the other code pages,
     and the close at the end depends on the same flag. */
  const int open = gb18030 && OpenConverter(&converter);
  for (size_t at = 0; at < length;) {
    /* Four is the capacity passed to Convert, for a character that becomes more than one code
       point; the other branches fill the first place alone. */
    unsigned long codePoints[4];
    size_t found = 0;
    size_t count = 0;
    if (!gb18030) {
      /* One character as Sonvex's decoder reads it. */
      int valid = 0;
      count = SonvexTextNext((int)page->windows, text, length, at, &codePoints[0], &valid);
      found = valid ? 1 : 0;
    } else {
      count = Gb18030Length(text, length, at);
      if (Byte(text, at) < 0x80) {
        codePoints[0] = Byte(text, at); /* GB18030 keeps ASCII as it is */
        found = 1;
      } else if (open) {
        found = Convert(converter, text + at, count, codePoints, 4);
      }
    }
    /* Each turn emits either the bad bytes or the decoded code points, never both, and then moves
       on by the character's own length. A sequence that fails is therefore passed over whole, and
       the next turn starts after it. */
    if (found == 0) {
      EmitBad(text + at, count, controls, sink, context);
    }
    for (size_t i = 0; i < found; ++i) EmitShown(codePoints[i], controls, sink, context);
    at += count;
  }
  if (open) CloseConverter(converter);
}

/* ---- files ---- */

/* The library refuses a file whose size does not fit its signed 32-bit count. */
static const long long SizeLimit = INT_MAX - 1LL;

#if defined(_WIN32)
/* path in UTF-16, malloc'd, or NULL. */
static WCHAR* WidePath(const char* path) {
  /* The length -1 makes the call count the closing NUL, so units covers it and the copy below is
     terminated. */
  const int units = MultiByteToWideChar(CP_UTF8, 0, path, -1, NULL, 0);
  if (units <= 0) return NULL;
  WCHAR* wide = malloc((size_t)units * sizeof *wide);
  if (wide != NULL) MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, units);
  return wide;
}

enum SonvexReadResult SonvexReadFile(const char* path, struct SonvexFile* file) {
  /* Cleared before anything can fail, so that SonvexFreeFile at the end, and the caller after any
     result, find either a valid block or NULL. */
  file->bytes = NULL;
  file->length = 0;
  WCHAR* wide = WidePath(path);
  if (wide == NULL) return SonvexReadMissing;
  enum SonvexReadResult result = SonvexReadOk;
  /* The attributes are asked first because CreateFileW, opened as below, refuses a directory with
     an error that would be reported as SonvexReadFailed. */
  const DWORD attributes = GetFileAttributesW(wide);
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    result = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                     error == ERROR_INVALID_NAME
                 ? SonvexReadMissing
                 : SonvexReadFailed;
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    result = SonvexReadNotRegular;
  } else {
    /* Sharing read, write and delete lets the file be opened while another program, such as an
       editor, holds it open. */
    handle = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    LARGE_INTEGER size;
    if (handle == INVALID_HANDLE_VALUE) {
      result = SonvexReadFailed;
    } else if (GetFileType(handle) != FILE_TYPE_DISK) {
      result = SonvexReadNotRegular;
    } else if (!GetFileSizeEx(handle, &size)) {
      result = SonvexReadFailed;
    } else if (size.QuadPart > SizeLimit) {
      result = SonvexReadTooLarge;
    } else {
      /* One byte more than the file, for the NUL put after the text; an empty file thus also gets
         a block and a valid string. The size was checked against SizeLimit above, so it fits the
         DWORD that ReadFile takes. */
      file->bytes = malloc((size_t)size.QuadPart + 1);
      DWORD delivered = 0;
      if (file->bytes == NULL ||
          !ReadFile(handle, file->bytes, (DWORD)size.QuadPart, &delivered, NULL)) {
        result = SonvexReadFailed;
      } else {
        /* The length is what was delivered, not the size asked for, in case the file became
           shorter in between. */
        file->length = delivered;
        file->bytes[delivered] = '\0';
      }
    }
  }
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  free(wide);
  /* Any other result leaves the caller with bytes NULL and length 0, and nothing to free. */
  if (result != SonvexReadOk) SonvexFreeFile(file);
  return result;
}
#else
enum SonvexReadResult SonvexReadFile(const char* path, struct SonvexFile* file) {
  file->bytes = NULL;
  file->length = 0;
  /* Without O_NONBLOCK, opening a FIFO waits for a writer. */
  const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0)
    return errno == ENOENT || errno == ENOTDIR ? SonvexReadMissing : SonvexReadFailed;
  enum SonvexReadResult result = SonvexReadOk;
  struct stat status;
  /* Asks about the open descriptor and not the path, so the type and size belong to the very file
     that is read below, even if the path is given to another one meanwhile. */
  if (fstat(descriptor, &status) != 0) {
    result = SonvexReadFailed;
  } else if (!S_ISREG(status.st_mode)) {
    result = SonvexReadNotRegular;
  } else if (status.st_size > SizeLimit) {
    result = SonvexReadTooLarge;
  } else {
    const size_t size = (size_t)status.st_size;
    file->bytes = malloc(size + 1);
    size_t delivered = 0;
    /* read may deliver less than was asked, so it is repeated until size bytes are in. The NULL
       test skips the loop after a failed malloc, which is reported just below. */
    while (file->bytes != NULL && delivered < size) {
      const ssize_t got = read(descriptor, file->bytes + delivered, size - delivered);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break; /* the file shrank: the text is what was read */
      delivered += (size_t)got;
    }
    if (file->bytes == NULL) {
      result = SonvexReadFailed;
    } else {
      file->length = delivered;
      file->bytes[delivered] = '\0';
    }
  }
  close(descriptor);
  if (result != SonvexReadOk) SonvexFreeFile(file);
  return result;
}
#endif

void SonvexFreeFile(struct SonvexFile* file) {
  /* Clearing the fields makes a second call harmless, since free accepts NULL. SonvexReadFile uses
     this on its failure paths. */
  free(file->bytes);
  file->bytes = NULL;
  file->length = 0;
}

const char* SonvexReadProblem(enum SonvexReadResult result) {
  switch (result) {
    case SonvexReadOk:
      return "read";
    case SonvexReadMissing:
      return "no such file";
    case SonvexReadNotRegular:
      return "not a regular file (a directory, a FIFO or a device)";
    case SonvexReadTooLarge:
      return "too large (Sonvex reads files of less than 2 GiB)";
    case SonvexReadFailed:
      break;
  }
  return "cannot be read";
}

enum SonvexReadResult SonvexReadLyricFile(const char* path, const struct SonvexCodePage* named,
                                          struct SonvexFile* file,
                                          struct SonvexEncoding* encoding) {
  const enum SonvexReadResult result = SonvexReadFile(path, file);
  /* A named code page is taken as it is, without running the detector. The encoding is filled in
     even when the read failed, so the caller has to go by the result; after SonvexReadOk it owns
     the bytes and releases them with SonvexFreeFile. */
  if (named != NULL) {
    encoding->page = named;
    encoding->found = SonvexNamed;
  } else {
    *encoding = SonvexFindEncoding(file->bytes != NULL ? file->bytes : "", file->length);
  }
  return result;
}

/* An output file is written into a new file beside it, which takes its name
 * once every byte is written: a reader never sees half of it, and a failed
 * write leaves what stood there as it was. */
struct SonvexOutput {
  int toStdout;
  int toConsole;
  /* Once set it stays set: SonvexPut stops taking bytes, Drain drops what is held, and CloseTarget
     removes the partial file instead of renaming it. */
  int failed;
  enum SonvexWriteProblem problem;
  /* The bytes waiting at the start of buffer, from 0 up to its full size. */
  size_t used;
  char buffer[1 << 16];
#if defined(_WIN32)
  HANDLE handle;
  /* The name written to until the output is finished; target is the name it takes then. Both are
     malloc'd and freed by CloseTarget. */
  WCHAR* partial;
  WCHAR* target;
#else
  int descriptor;
  char* partial;
  char* target;
#endif
};

static void Fail(struct SonvexOutput* output, enum SonvexWriteProblem problem) {
  /* The first problem is kept, as the later ones tend to follow from it: after a full disk, a
     failing close does not hide SonvexWriteFull. */
  if (!output->failed) output->problem = problem;
  output->failed = 1;
}

#if defined(_WIN32)
static enum SonvexWriteProblem OpenTarget(struct SonvexOutput* output, const char* path) {
  /* The zero that calloc left is not INVALID_HANDLE_VALUE. Without this line an early return would
     have CloseTarget take it for an open file. */
  output->handle = INVALID_HANDLE_VALUE;
  output->target = WidePath(path);
  if (output->target == NULL) return SonvexWriteNoFolder;
  const DWORD attributes = GetFileAttributesW(output->target);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return SonvexWriteNotRegular;
  const size_t units = wcslen(output->target);
  /* Six units are the five of ".part" and its NUL: an 8-unit target gets 14, and the second memcpy
     copies the NUL along. */
  output->partial = malloc((units + 6) * sizeof *output->partial);
  if (output->partial == NULL) return SonvexWriteFailed;
  memcpy(output->partial, output->target, units * sizeof *output->partial);
  memcpy(output->partial + units, L".part", 6 * sizeof *output->partial);
  /* CREATE_NEW fails if the partial name is taken, so a file already there is neither overwritten
     nor, as the handle stays invalid, deleted by CloseTarget. */
  output->handle =
      CreateFileW(output->partial, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
  if (output->handle != INVALID_HANDLE_VALUE) return SonvexWriteOk;
  const DWORD error = GetLastError();
  return error == ERROR_PATH_NOT_FOUND  ? SonvexWriteNoFolder
         : error == ERROR_ACCESS_DENIED ? SonvexWriteDenied
         : error == ERROR_DISK_FULL     ? SonvexWriteFull
                                        : SonvexWriteFailed;
}

static int PutToTarget(struct SonvexOutput* output, const char* bytes, size_t length) {
  DWORD done = 0;
  if (WriteFile(output->handle, bytes, (DWORD)length, &done, NULL) && done == length) return 1;
  Fail(output, GetLastError() == ERROR_DISK_FULL ? SonvexWriteFull : SonvexWriteFailed);
  return 0;
}

static void CloseTarget(struct SonvexOutput* output, int keep) {
  /* The handle is closed before the move because it was opened without sharing, which would block
     a rename. Its value is kept afterwards as the sign that this output created the partial file,
     and the two steps below test it. */
  if (output->handle != INVALID_HANDLE_VALUE && !CloseHandle(output->handle))
    Fail(output, SonvexWriteFailed);
  if (output->handle != INVALID_HANDLE_VALUE && keep && !output->failed &&
      !MoveFileExW(output->partial, output->target, MOVEFILE_REPLACE_EXISTING))
    Fail(output, SonvexWriteDenied);
  /* Comes after the move so that a failed move also removes the partial file. */
  if (output->handle != INVALID_HANDLE_VALUE && (!keep || output->failed))
    DeleteFileW(output->partial);
  free(output->partial);
  free(output->target);
}
#else
/* The file a symbolic link names, followed to the end as editors do, so that
 * the link stays a link; malloc'd, or NULL for a loop of links. */
static char* FinalTarget(const char* path) {
  char* current = strdup(path);
  for (int hops = 0; current != NULL && hops < 40; ++hops) {
    struct stat status;
    /* A path that does not exist is an answer too: it is the file to be created, perhaps at the
       end of a dangling link. */
    if (lstat(current, &status) != 0 || !S_ISLNK(status.st_mode)) return current;
    /* A link's size is the length of what it names; some file systems say 0. */
    const size_t room = status.st_size > 0 ? (size_t)status.st_size + 1 : 4096;
    char* named = malloc(room);
    const ssize_t length = named == NULL ? -1 : readlink(current, named, room);
    /* readlink adds no NUL and cuts a long name without saying so, so a result that fills the room
       is taken as cut and given up. */
    if (length < 0 || (size_t)length >= room) {
      free(named);
      break;
    }
    named[length] = '\0';
    const char* slash = strrchr(current, '/');
    /* An absolute name replaces the path outright. So does a relative one when the link itself was
       given without a folder, as both then start from the working directory. */
    if (named[0] == '/' || slash == NULL) {
      free(current);
      current = named;
      continue;
    }
    /* A relative link names a file beside the link. */
    const size_t folder = (size_t)(slash - current) + 1;
    /* The folder part keeps its slash: the link /music/a.lrc naming ../b.lrc has a folder of 7
       bytes and gives /music/../b.lrc. The extra byte is for the NUL copied with named. */
    char* joined = malloc(folder + (size_t)length + 1);
    if (joined != NULL) {
      memcpy(joined, current, folder);
      memcpy(joined + folder, named, (size_t)length + 1);
    }
    free(named);
    free(current);
    current = joined;
  }
  /* Reached after 40 links, a link that could not be read, or a failed allocation; current may be
     NULL, which free accepts. */
  free(current);
  return NULL;
}

static enum SonvexWriteProblem OpenTarget(struct SonvexOutput* output, const char* path) {
  /* calloc left 0, which is a valid descriptor, so without this an early return would make
     CloseTarget close the standard input. */
  output->descriptor = -1;
  output->target = FinalTarget(path);
  if (output->target == NULL) return SonvexWriteFailed;
  struct stat status;
  const int exists = stat(output->target, &status) == 0;
  if (exists && !S_ISREG(status.st_mode)) return SonvexWriteNotRegular;
  const size_t size = strlen(output->target) + 32;
  output->partial = malloc(size);
  if (output->partial == NULL) return SonvexWriteFailed;
  /* The partial file lies in the target's own folder, because rename cannot cross file systems.
     The process number keeps two running tools from choosing the same name, and O_EXCL below
     refuses one that already exists. */
  snprintf(output->partial, size, "%s.%ld.part", output->target, (long)getpid());
  output->descriptor = open(output->partial, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (output->descriptor < 0) {
    return errno == ENOENT || errno == ENOTDIR                   ? SonvexWriteNoFolder
           : errno == EACCES || errno == EPERM || errno == EROFS ? SonvexWriteDenied
           : errno == ENOSPC                                     ? SonvexWriteFull
                                                                 : SonvexWriteFailed;
  }
  /* The file it replaces keeps its permissions. */
  if (exists) fchmod(output->descriptor, status.st_mode & 07777);
  return SonvexWriteOk;
}

static int PutToTarget(struct SonvexOutput* output, const char* bytes, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t put = write(output->descriptor, bytes + done, length - done);
    if (put < 0 && errno == EINTR) continue;
    /* A write of 0 bytes counts as a failure as well; going on would repeat it without end. */
    if (put <= 0) {
      Fail(output, put < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)
                       ? SonvexWriteFull
                       : SonvexWriteFailed);
      return 0;
    }
    done += (size_t)put;
  }
  return 1;
}

static void CloseTarget(struct SonvexOutput* output, int keep) {
  if (output->descriptor >= 0) {
    /* close may be the first to report a write that failed late, so it comes before the rename: a
       file with such an error does not replace the target. */
    if (close(output->descriptor) != 0) Fail(output, SonvexWriteFailed);
    if (keep && !output->failed && rename(output->partial, output->target) != 0)
      Fail(output, SonvexWriteDenied);
    if (!keep || output->failed) unlink(output->partial);
  }
  free(output->partial);
  free(output->target);
}
#endif

/* The length of the start of bytes that ends on a whole UTF-8 character: a
 * sequence the last bytes begin but do not finish is left out. */
static size_t WholeCharacters(const char* bytes, size_t length) {
  /* Looks back for the last byte that starts a character and compares the length it announces with
     the bytes present. For 61 E7 94, the E7 is 2 from the end and needs 3, so 1 is returned and
     two bytes wait. Four continuation bytes in a row are no cut character, and the whole length is
     kept. */
  for (size_t back = 1; back <= 4 && back <= length; ++back) {
    const unsigned char byte = (unsigned char)bytes[length - back];
    if ((byte & 0xC0) == 0x80) continue;
    const size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return needed > back ? length - back : length;
  }
  return length;
}

/* Writes what is held. A console gets whole characters only, unless this is
 * the last write, so that none is cut in two between writes: the bytes of a
 * cut one wait at the start of the buffer. */
static void Drain(struct SonvexOutput* output, int last) {
  size_t length = output->used;
  if (output->failed) length = 0;
  if (length > 0 && output->toStdout) {
    /* At most three bytes are held back, so a full buffer has room again after this call, which
       SonvexPut relies on to make progress. */
    if (output->toConsole && !last) length = WholeCharacters(output->buffer, length);
    if (!SonvexWrite(stdout, output->buffer, length)) {
      Fail(output, errno == ENOSPC ? SonvexWriteFull : SonvexWriteFailed);
    }
  } else if (length > 0) {
    PutToTarget(output, output->buffer, length);
  }
  /* After a failure the held bytes are dropped; otherwise the cut character moves to the front.
     memmove allows for source and destination overlapping. */
  output->used = output->failed ? 0 : output->used - length;
  memmove(output->buffer, output->buffer + length, output->used);
}

struct SonvexOutput* SonvexOpenOutput(const char* path, enum SonvexWriteProblem* problem) {
  /* Zeroed memory is the starting state: nothing held, no failure, and NULL names that CloseTarget
     can free even if OpenTarget stops early. */
  struct SonvexOutput* output = calloc(1, sizeof *output);
  *problem = output == NULL ? SonvexWriteFailed : SonvexWriteOk;
  if (output == NULL) return NULL;
  output->toStdout = path == NULL || strcmp(path, "-") == 0;
  output->toConsole = output->toStdout && SonvexIsTerminal(stdout);
  if (!output->toStdout) *problem = OpenTarget(output, path);
  if (*problem != SonvexWriteOk) {
    CloseTarget(output, 0);
    free(output);
    return NULL;
  }
  return output;
}

int SonvexPut(struct SonvexOutput* output, const char* bytes, size_t length) {
  while (length > 0 && !output->failed) {
    /* The buffer is written out when more bytes come and it is full, not as soon as it fills, so
       the final bytes stay for the Drain in SonvexCloseOutput, which knows that they are the last. */
    if (output->used == sizeof output->buffer) Drain(output, 0);
    const size_t room = sizeof output->buffer - output->used;
    const size_t piece = length < room ? length : room;
    memcpy(output->buffer + output->used, bytes, piece);
    output->used += piece;
    bytes += piece;
    length -= piece;
  }
  return !output->failed;
}

enum SonvexWriteProblem SonvexCloseOutput(struct SonvexOutput* output, int keep) {
  /* Without keep the held bytes are thrown away and the partial file removed, but what already
     went to the standard output cannot be taken back. The output is freed in either case, so the
     pointer must not be used again. */
  if (keep) Drain(output, 1);
  if (!output->toStdout) CloseTarget(output, keep);
  const enum SonvexWriteProblem problem = output->failed ? output->problem : SonvexWriteOk;
  free(output);
  return problem;
}

const char* SonvexWriteProblemText(enum SonvexWriteProblem problem) {
  switch (problem) {
    case SonvexWriteOk:
      return "written";
    case SonvexWriteNoFolder:
      return "no such folder";
    case SonvexWriteNotRegular:
      return "not a regular file (a directory or a device)";
    case SonvexWriteDenied:
      return "permission denied";
    case SonvexWriteFull:
      return "the disk is full or the file too large";
    case SonvexWriteFailed:
      break;
  }
  return "write error";
}

/* ---- the command line and the streams ---- */

#if defined(_WIN32)
#include <shellapi.h> /* CommandLineToArgvW; after windows.h, which it needs */

char** SonvexArguments(int* argc, char** argv) {
  /* Binary mode keeps the C runtime from writing each newline as two bytes, so redirected output
     has the same bytes on every platform. */
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  int count = 0;
  /* The arguments are taken again from the UTF-16 command line and converted to UTF-8, the form
     WidePath expects of a path. Where this fails, argv is returned with argc untouched, so the two
     still agree. */
  WCHAR** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == NULL) return argv;
  /* The extra zeroed place ends the list with NULL, as argv ends. */
  char** arguments = calloc((size_t)count + 1, sizeof *arguments);
  for (int i = 0; arguments != NULL && i < count; ++i) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, NULL, 0, NULL, NULL);
    arguments[i] = malloc(bytes > 0 ? (size_t)bytes : 1);
    if (arguments[i] == NULL) return argv;
    arguments[i][0] = '\0';
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arguments[i], bytes, NULL, NULL);
  }
  LocalFree(wide);
  if (arguments == NULL) return argv;
  *argc = count;
  return arguments;
}

static HANDLE ConsoleOf(FILE* stream) {
  const HANDLE handle = (HANDLE)_get_osfhandle(_fileno(stream));
  DWORD mode = 0;
  /* GetConsoleMode succeeds for a console alone, so a stream sent to a file or a pipe gives NULL
     here, and SonvexWrite then passes its bytes on as they are. */
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : NULL;
}

int SonvexWrite(FILE* stream, const char* text, size_t length) {
  const HANDLE console = ConsoleOf(stream);
  /* An empty text goes this way because MultiByteToWideChar treats a length of 0 as an error, and
     one past INT_MAX because it takes an int. */
  if (console == NULL || length == 0 || length > INT_MAX) {
    const size_t put = fwrite(text, 1, length, stream);
    return fflush(stream) == 0 && put == length;
  }
  /* WriteConsoleW goes around the stream's own buffer, so what was printed before is flushed first
     to keep the order. */
  fflush(stream);
  const int units = MultiByteToWideChar(CP_UTF8, 0, text, (int)length, NULL, 0);
  WCHAR* wide = units > 0 ? malloc((size_t)units * sizeof *wide) : NULL;
  if (wide == NULL) return 0;
  MultiByteToWideChar(CP_UTF8, 0, text, (int)length, wide, units);
  DWORD written = 0;
  const int done = WriteConsoleW(console, wide, (DWORD)units, &written, NULL) != 0;
  free(wide);
  return done;
}

int SonvexIsTerminal(FILE* stream) { return ConsoleOf(stream) != NULL; }
#else
char** SonvexArguments(int* argc, char** argv) {
  (void)argc;
  return argv;
}

int SonvexWrite(FILE* stream, const char* text, size_t length) {
  const size_t put = fwrite(text, 1, length, stream);
  /* Flushing on each call makes a failed write show here, where Drain can still read errno, and
     not at exit. */
  return fflush(stream) == 0 && put == length;
}

int SonvexIsTerminal(FILE* stream) { return isatty(fileno(stream)); }
#endif
