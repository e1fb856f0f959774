/* Sonvex: synchronised LRC lyrics for media players.
 *
 * The host's header for the functions of Sonvex.dll, 32-bit and 64-bit (and of
 * libsonvex.so, the Linux build of the same library). Usable from C and C++,
 * with MinGW, MSVC and GCC/Clang.
 *
 * Use:
 *   - link the import library (libSonvex.dll.a with MinGW) and call the
 *     functions declared here, or
 *   - LoadLibraryA("Sonvex.dll") and GetProcAddress each function by its plain
 *     name ("LoadLrcFile", ...), casting to the Sonvex...Fn pointer types below.
 *
 * Threads: the library keeps one lyric store, one result buffer and no locks.
 * Call its functions from one thread at a time; no call may overlap another.
 *
 * Times are signed 32-bit milliseconds from the start of the song. Text is
 * bytes in the lyric file's own ANSI code page, never converted, unless the
 * host asks for UTF-8 (SetTextEncoding).
 */
#ifndef SONVEX_H
#define SONVEX_H

/* SONVEX_CALL: the convention of every function but ReloadLrc.
 * SONVEX_CDECL: the convention of ReloadLrc.
 * Both mean the same in every build; they are empty outside Windows, and
 * x86-64 Windows has one convention for both. */
#if defined(_WIN32)
#define SONVEX_CALL __stdcall
#define SONVEX_CDECL __cdecl
#else
#define SONVEX_CALL
#define SONVEX_CDECL
#endif

/* SONVEX_API: import or export marking only, independent of the convention.
 * The DLL's exports come from its .def file, so building it marks nothing. */
#if defined(SONVEX_BUILDING)
#if defined(_WIN32)
#define SONVEX_API
#else
#define SONVEX_API __attribute__((visibility("default")))
#endif
#elif defined(_WIN32)
#define SONVEX_API __declspec(dllimport)
#else
#define SONVEX_API
#endif

#if defined(_WIN32)
#include <stddef.h> /* wchar_t in C */
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Loads the LRC file at path (NUL-terminated, ANSI code page) into the store.
 * Every load first empties the store, also one that then fails.
 * Returns 1 when the file was read and all its lines were built, else 0, as a
 * full 32-bit int. A missing file, a directory or a null path gives 0. A
 * relative path is kept in its absolute form, so that ReloadLrc opens the same
 * file after the host changes its current folder. */
SONVEX_API int SONVEX_CALL LoadLrcFile(const char* path);

#if defined(_WIN32)
/* Windows only: the same load from a NUL-terminated UTF-16 path, for files
 * whose names the ANSI code page cannot spell. ReloadLrc then loads this file
 * again, by this name. */
SONVEX_API int SONVEX_CALL LoadLrcFileW(const wchar_t* path);
#endif

/* Which timed line is current at timeMs: its position, counted from 1, among
 * the file's distinct time tags; 0 when the file has none. The same value is
 * written to *index unless index is null. */
SONVEX_API int SONVEX_CALL ShowLyric(int timeMs, int* index);

/* Karaoke position at timeMs: the part being sung and the one after it, each
 * as a part number (parts of all lines counted from 1, as GetLyric counts
 * them), a highlight percentage and a role (0 male, 1 female, 2 chorus).
 * Writes each of the six results whose pointer is not null. With nothing
 * loaded the results are 1, 0, 0, 0, 0, 0. */
SONVEX_API void SONVEX_CALL ShowLyric2(int timeMs, int* currentPart, int* currentPercent,
                                       int* currentRole, int* nextPart, int* nextPercent,
                                       int* nextRole);

/* Lyric text. n = -1: the whole lyric (a timed file's lines joined by CR LF,
 * parts sung by other voices led by their Big5 label; an untimed file's
 * lines, each ended by CR LF). n > 0: part n of a timed file (parts of all
 * lines counted from 1, as ShowLyric2 counts them) or source line n of an
 * untimed file. 0, numbers below -1 and numbers past the end: the empty text.
 * Returns the module's result buffer: NUL-terminated, at most 4095 text bytes
 * (longer text is cut at a byte boundary). The buffer belongs to the module:
 * do not write to it or free it. It stays valid until the next GetLyric call,
 * which overwrites it, or until the module is unloaded; copy the text to keep it. */
SONVEX_API char* SONVEX_CALL GetLyric(int n);

/* Loads the file of the last load that opened one again, whether
 * LoadLrcFile or LoadLrcFileW named it; as LoadLrcFile. Returns 0 when no load
 * ever opened a file. Note the __cdecl convention. */
SONVEX_API int SONVEX_CDECL ReloadLrc(void);

/* CopyLyric and GetIdTag write into the host's own buffer as snprintf does:
 * at most size - 1 bytes of text and a NUL (nothing when size is 0), and
 * return the text's full length in bytes, so that a result of size or more
 * says the text was cut, and (NULL, 0) measures it. A negative size, or a null
 * buffer with a positive size, writes nothing and returns -1. */

/* The text GetLyric(n) answers, whole: without GetLyric's 4095-byte cut. A
 * text longer than an int holds (a small file of many time tags before one
 * long text can make one) answers 2147483647, INT_MAX, which says that it was
 * cut, and its first size - 1 bytes are written all the same. The text is
 * measured and copied, never built: a call needs no memory, and its answers
 * are the same in the 32-bit and the 64-bit builds. */
SONVEX_API int SONVEX_CALL CopyLyric(int n, char* buffer, int size);

/* The value of the ID tag name ("ti", "ar", "al", "by", ...) of the loaded
 * file, byte for byte as the file has it; names are compared byte for byte
 * ("TI" is not "ti"). Returns -1, writing nothing, when the file has no such
 * tag, and for a null or empty name. A tag whose value ends in a digit, such
 * as [offset:500], is not kept: its ']' closes a time tag. */
SONVEX_API int SONVEX_CALL GetIdTag(const char* name, char* buffer, int size);

/* The texts that share a time. A bilingual file gives a line and its
 * translation (or a romanisation) under one time; the line is built from the
 * last of them. index is a position as ShowLyric gives it (1 is the earliest
 * time). */

/* How many texts the file gives the time at index: 1 for an ordinary line,
 * 2 or more for a line with its translation; 0 when there is no such position
 * (index 0, negative or past the last time), and for a file without time tags.
 * The tags of one line give their text to each of their times; a text stored
 * twice under one time by the tags of one line ([00:01.00][00:01.00]x) counts
 * once. */
SONVEX_API int SONVEX_CALL GetLyricTextCount(int index);

/* Text k of them, from 0 in the order of the file: the last, k = count - 1,
 * is the text the line is built from. The text is what the line shows: its
 * word tags and singer markers removed, its parts joined by one space, no
 * labels. Copied into the host's buffer as CopyLyric copies; -1, writing
 * nothing, for an index or k (below 0, or not below the count) that names no
 * text. */
SONVEX_API int SONVEX_CALL CopyLyricText(int index, int k, char* buffer, int size);

/* The file's time offset, "[offset:N]", in milliseconds; 0 when it has none
 * (or only malformed ones). A positive offset makes the lyrics come sooner: a
 * host asks ShowLyric(playbackMs + GetTimeOffset(), &index). The name is
 * matched without regard to ASCII case, a sign and spaces around the number
 * are allowed, and of several the last well-formed one counts; a value beyond
 * 24 hours either way is malformed. It changes no other answer. */
SONVEX_API int SONVEX_CALL GetTimeOffset(void);

/* The text encoding of the answers: 0 (the default) keeps every text as the
 * file's bytes; 65001 makes every later load decode its file and every text
 * answer UTF-8, the singer labels of GetLyric(-1) too (男 女 合). The file's
 * code page is found as GetTextEncoding tells: a byte-order mark decides
 * (UTF-8, UTF-16 LE or BE), else text that is well-formed UTF-8 stays as it
 * is, else Sonvex's encoding detector decides. Tags and markers are read in
 * the decoded text, so that a trail byte of Big5 or Shift_JIS is never a
 * bracket; bytes that are no character of the code page become U+FFFD; the
 * byte-order mark is not text; a NUL (in UTF-16, the code unit 0) ends the
 * text. ShowLyric2's percentages then weigh each character as a double-byte
 * code page does: 2 for a wide (East Asian) character, 1 for any other.
 * A setting of the module, like the store: it takes effect at the next load
 * or ReloadLrc, and the text already loaded answers as it was loaded until
 * then. Returns the setting before the call; any other value answers -1 and
 * changes nothing. */
SONVEX_API int SONVEX_CALL SetTextEncoding(int codePage);

/* The Windows code page the last load found its text in, in either setting:
 * 65001 (UTF-8, also pure ASCII), 1200 or 1201 (UTF-16 LE or BE), 936, 950,
 * 932, 949, 20932, 1252, 1251; 0 when no load read a file. A host that keeps
 * the file's bytes can decode them with MultiByteToWideChar itself. */
SONVEX_API int SONVEX_CALL GetTextEncoding(void);

/* Pointer types for hosts that resolve the functions with GetProcAddress. */
typedef int(SONVEX_CALL* SonvexLoadLrcFileFn)(const char* path);
typedef int(SONVEX_CALL* SonvexShowLyricFn)(int timeMs, int* index);
typedef void(SONVEX_CALL* SonvexShowLyric2Fn)(int timeMs, int* currentPart, int* currentPercent,
                                              int* currentRole, int* nextPart, int* nextPercent,
                                              int* nextRole);
typedef char*(SONVEX_CALL* SonvexGetLyricFn)(int n);
typedef int(SONVEX_CDECL* SonvexReloadLrcFn)(void);
typedef int(SONVEX_CALL* SonvexCopyLyricFn)(int n, char* buffer, int size);
typedef int(SONVEX_CALL* SonvexGetIdTagFn)(const char* name, char* buffer, int size);
typedef int(SONVEX_CALL* SonvexGetLyricTextCountFn)(int index);
typedef int(SONVEX_CALL* SonvexCopyLyricTextFn)(int index, int k, char* buffer, int size);
typedef int(SONVEX_CALL* SonvexGetTimeOffsetFn)(void);
typedef int(SONVEX_CALL* SonvexSetTextEncodingFn)(int codePage);
typedef int(SONVEX_CALL* SonvexGetTextEncodingFn)(void);
#if defined(_WIN32)
typedef int(SONVEX_CALL* SonvexLoadLrcFileWFn)(const wchar_t* path);
#endif

#if !defined(_WIN32)
/* Linux build only. Where Windows sends the store's one debug message,
 * "~LrcManager()!!", to OutputDebugStringA at unload, the Linux build calls
 * the function set here (none by default: the message is dropped). Pass null
 * to drop it again. The function must stay callable until the library is
 * unloaded, which may be at process exit. */
typedef void (*SonvexDebugOutputFn)(const char* message);
SONVEX_API void SonvexSetDebugOutput(SonvexDebugOutputFn output);
#endif

#ifdef __cplusplus
}
#endif

#endif /* SONVEX_H */
