/* What the tools share about text: the code pages of lyric files, finding a
 * file's encoding when none is named, reading a file as the library would,
 * and writing its text to a terminal without letting its control bytes
 * through. C, so that the player (a C host) and the C++ tools use one copy.
 *
 * Every build finds encodings with Sonvex's own detector and decodes with
 * Sonvex's decoder (src/SonvexText.h), so that the same file reads the same
 * everywhere; only GB18030, which its tables lack, converts with iconv on
 * Linux and MultiByteToWideChar on Windows. */
#ifndef SONVEX_TOOLS_TEXT_H
#define SONVEX_TOOLS_TEXT_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- code pages ---- */

struct SonvexCodePage {
  const char* name;    /* the name the tools show */
  const char* aliases; /* other accepted names, '|'-separated; names compare without case */
  unsigned windows;    /* the Windows code page number */
};

/* The code page called name (any of its names, without case), or NULL. */
const struct SonvexCodePage* SonvexFindCodePage(const char* name);
/* The code page of Windows number windows, or NULL when the tools know none. */
const struct SonvexCodePage* SonvexCodePageNumbered(int windows);
const struct SonvexCodePage* SonvexUtf8CodePage(void);
/* Whether page is UTF-16, little- or big-endian. */
int SonvexIsUtf16(const struct SonvexCodePage* page);
/* The names the tools know, for usage texts: "UTF-8, GBK, ..." */
const char* SonvexCodePageNames(void);

/* The length in bytes of the character that starts at text[at] (at < length):
 * at least 1, and never past length. As Sonvex's decoder reads it (bytes
 * that are no character as long as it takes them, a lead byte alone before
 * an ASCII byte); GB18030 by the lengths of its byte forms. */
size_t SonvexCharLength(const struct SonvexCodePage* page, const char* text, size_t length,
                        size_t at);

/* ---- finding the encoding ---- */

enum SonvexFound {
  SonvexNamed,         /* --codepage named it */
  SonvexByteOrderMark, /* the file starts with a byte-order mark */
  SonvexValidUtf8,     /* no mark, and every byte is valid UTF-8 (ASCII included) */
  SonvexUtf16Pattern,  /* no mark, but the NUL bytes fall where UTF-16 puts ASCII's */
  SonvexDetected       /* none of these: the code page Sonvex's detector scores best */
};

struct SonvexEncoding {
  const struct SonvexCodePage* page;
  enum SonvexFound found;
};

/* The encoding of a file's bytes, as Sonvex's detector finds it: a byte-order
 * mark (UTF-8, UTF-16LE, UTF-16BE), else UTF-16 by the pattern of its NUL
 * bytes, else UTF-8 when the bytes before the first NUL are valid UTF-8 (the
 * library reads no further), else the code page whose text between the tags
 * reads best. It reads the first 64 KiB only. */
struct SonvexEncoding SonvexFindEncoding(const char* bytes, size_t length);
/* How the encoding was found, in words: "byte-order mark", "... Sonvex's detector ...", ... */
const char* SonvexFoundText(enum SonvexFound found);

/* ---- showing text ---- */

/* Receives the pieces of a shown text, in order. */
typedef void (*SonvexSink)(void* context, const char* bytes, size_t length);

enum SonvexControls {
  /* A C0 control byte (ESC and TAB included) and DEL as the control picture
   * of its code (U+2400 to U+241F, U+2421), a C1 control (U+0080 to U+009F)
   * and bytes that are no character as U+FFFD: one visible character each. */
  SonvexPictures,
  /* For reports: C0, DEL and bytes that do not convert as \xNN, C1 controls as \u00NN. */
  SonvexEscapes,
  /* For text that is converted, not shown: controls as they are, bytes that
   * are no character as U+FFFD. */
  SonvexKept
};

/* Writes text, bytes in the code page page, to sink as UTF-8 with every
 * control shown as controls says, character by character: each character of
 * the text gives one shown character (or one escape), so a text cut at a
 * character boundary is shown as the same characters cut in the same place. */
void SonvexShow(const struct SonvexCodePage* page, const char* text, size_t length,
                enum SonvexControls controls, SonvexSink sink, void* context);

/* ---- files ---- */

enum SonvexReadResult {
  SonvexReadOk,
  SonvexReadMissing,    /* no such file */
  SonvexReadNotRegular, /* a directory, a FIFO, a device: the library refuses these too */
  SonvexReadTooLarge,   /* 2 GiB or more, which the library refuses */
  SonvexReadFailed      /* it exists but cannot be opened or read */
};

struct SonvexFile {
  char* bytes; /* malloc'd, NUL-terminated; free with SonvexFreeFile */
  size_t length;
};

/* Reads the regular file at path (UTF-8 on Windows) whole. Never opens
 * anything but a regular file in a way that could block (a FIFO). */
enum SonvexReadResult SonvexReadFile(const char* path, struct SonvexFile* file);
void SonvexFreeFile(struct SonvexFile* file);
/* What a read result means, in words: "no such file", ... */
const char* SonvexReadProblem(enum SonvexReadResult result);

/* Reads the file at path as SonvexReadFile does and finds its encoding: the
 * code page named, when named is not NULL, else SonvexFindEncoding's answer. */
enum SonvexReadResult SonvexReadLyricFile(const char* path, const struct SonvexCodePage* named,
                                          struct SonvexFile* file, struct SonvexEncoding* encoding);

/* An output written as it is made: to the file at path (UTF-8 on Windows)
 * whole or not at all, or to stdout for NULL or "-". A file's bytes go into a
 * new file beside it, which takes its name when the output is closed with
 * keep set and every byte was written; a file it replaces keeps its
 * permissions. On Linux a symbolic link is written through: the file it names
 * is replaced and the link stays. A path that names a directory or a device
 * is refused. */
struct SonvexOutput;
enum SonvexWriteProblem {
  SonvexWriteOk,
  SonvexWriteNoFolder,   /* the folder of path does not exist */
  SonvexWriteNotRegular, /* path names a directory or a device */
  SonvexWriteDenied,
  SonvexWriteFull, /* no room left on the disk, or a limit on file sizes */
  SonvexWriteFailed
};
/* The opened output, or NULL with *problem saying why. */
struct SonvexOutput* SonvexOpenOutput(const char* path, enum SonvexWriteProblem* problem);
/* Appends bytes; 0 once any write has failed (later bytes are dropped). */
int SonvexPut(struct SonvexOutput* output, const char* bytes, size_t length);
/* Writes what is left and, with keep, gives the file its name; without keep
 * (or after a failure) removes every byte written. Frees output. Returns the
 * first problem met, or SonvexWriteOk. */
enum SonvexWriteProblem SonvexCloseOutput(struct SonvexOutput* output, int keep);
/* A problem in words: "the disk is full or the file too large", ... */
const char* SonvexWriteProblemText(enum SonvexWriteProblem problem);

/* ---- the command line and the streams ---- */

/* The arguments in UTF-8. On Windows they come from the wide command line (the
 * char argv holds them in the ANSI code page, which cannot name every file);
 * the array lives until the program ends. Elsewhere argv itself. Also sets up
 * stdout and stderr for SonvexWrite. */
char** SonvexArguments(int* argc, char** argv);

/* Writes UTF-8 text to stream (stdout or stderr): a Windows console gets it as
 * UTF-16, whatever its code page; a pipe or a file, and every Linux stream,
 * gets the bytes. Returns 1, or 0 when the stream did not take them all (a
 * full disk, a closed pipe). */
int SonvexWrite(FILE* stream, const char* text, size_t length);
/* Whether stream is a terminal (on Windows, a console). */
int SonvexIsTerminal(FILE* stream);

#ifdef __cplusplus
}
#endif

#endif
