/* Sonvex's text functions for C: the encoding detector, the decoder to UTF-8
 * and the weight (and terminal width) of a character. The C face of Text.h,
 * for the tools; part of the portable core, not exported by the library.
 * Nothing here depends on the host's locale or converters. */
#ifndef SONVEX_TEXT_C_H
#define SONVEX_TEXT_C_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* How SonvexTextDetect decided. */
enum SonvexTextEvidence {
  SonvexTextByteOrderMark = 0, /* the bytes begin with a byte-order mark */
  SonvexTextUtf16Pattern = 1,  /* no mark; the NUL bytes fall as UTF-16's ASCII puts them */
  SonvexTextValidUtf8 = 2,     /* the text looked at is well-formed UTF-8 (ASCII too) */
  SonvexTextScored = 3         /* the candidate code page whose text reads best */
};

/* The Windows code page of a lyric file's bytes: 65001, 1200, 1201, 936, 950,
 * 932, 949, 20932 (EUC-JP), 1252 or 1251; how it was found in *evidence when evidence is not
 * null. Reads at most the first 64 KiB. */
int SonvexTextDetect(const char* bytes, size_t length, enum SonvexTextEvidence* evidence);

/* Whether SonvexTextToUtf8 knows code page codePage. */
int SonvexTextIsDecodable(int codePage);

/* A file's text within its bytes: *start is set past the byte-order mark of
 * codePage (0 without one); returns the text's length from there up to the
 * first NUL (in UTF-16 the first code unit 0), which ends the text. */
size_t SonvexTextOf(const char* bytes, size_t length, int codePage, size_t* start);

/* Decodes length bytes of text in codePage to UTF-8: returns the decoded
 * size and writes the characters that fit whole into out[0 .. capacity). A
 * byte sequence that is no character becomes U+FFFD; decoding never fails. */
size_t SonvexTextToUtf8(const char* text, size_t length, int codePage, char* out, size_t capacity);

/* One character of text in codePage at text[at] (at < length): returns the
 * bytes it takes (at least 1; 0, setting nothing, when at >= length) and sets *codePoint (U+FFFD
 * for bytes that are no character) and *valid. */
size_t SonvexTextNext(int codePage, const char* text, size_t length, size_t at,
                      unsigned long* codePoint, int* valid);

/* 2 for an East Asian Wide or Fullwidth character, 1 for any other. */
int SonvexTextWeight(unsigned long codePoint);

#ifdef __cplusplus
}
#endif

#endif
