/* How the tools lay out what they show: the columns a character takes on a
 * terminal and the mm:ss.mmm form of a time. C, for the player and the C++
 * tools alike. */
#ifndef SONVEX_TOOLS_DISPLAY_H
#define SONVEX_TOOLS_DISPLAY_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The character of valid UTF-8 text that starts at text[at] (at < length):
 * its length in bytes (at least 1) and its columns, as Sonvex weighs it
 * (SonvexTextWeight: 2 for an East Asian Wide or Fullwidth character). */
size_t SonvexNextColumns(const char* text, size_t length, size_t at, int* columns);

/* The columns of length bytes of valid UTF-8 text. */
long long SonvexTextColumns(const char* text, size_t length);

/* The longest start of UTF-8 text that takes at most columns columns: its
 * length in bytes; its columns in *used. */
size_t SonvexFitColumns(const char* text, size_t length, long long columns, long long* used);

/* Whether a text is blank: empty, or spaces and tabs only. No one sings it. */
int SonvexIsBlank(const char* text, size_t length);

/* Whether a text that shares a line's time (a translation, CopyLyricText) is
 * shown beside the line's own text, own: a blank one and one equal to the
 * line's own add nothing to it. */
int SonvexShowsOtherText(const char* text, size_t length, const char* own, size_t ownLength);

/* The largest a time's text can be, its NUL included: "-35791:23.647". */
enum { SonvexTimeTextSize = 24 };

/* Writes ms as mm:ss.mmm ("-" before a negative time; minutes grow past two
 * digits) into text, which holds SonvexTimeTextSize bytes. Returns its length. */
size_t SonvexFormatTime(long long ms, char* text);

#ifdef __cplusplus
}
#endif

#endif
