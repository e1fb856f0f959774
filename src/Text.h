// Lyric text in any encoding Windows knows, to UTF-8: the decoder, the
// encoding detector and the weight of a character. Pure functions on bytes;
// the same answers on every build (no locale, no system converter).
//
// Encodings are named by their Windows code page numbers: 65001 (UTF-8),
// 1200 and 1201 (UTF-16 LE and BE), and those of kCodePageTables (936, 950,
// 932, 949, 20932, 874, 1250 to 1258, 866, 20866, 21866, 28592, 28595, 28597, 28605).
#ifndef SONVEX_TEXT_H
#define SONVEX_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

#include "CodePages.h"

namespace sonvex::text {

inline constexpr int kUtf8 = 65001;
inline constexpr int kUtf16Le = 1200;
inline constexpr int kUtf16Be = 1201;
inline constexpr char32_t kReplacement = 0xFFFD;

// Whether the decoder knows code page `codePage`.
bool IsDecodable(int codePage);

// One character of encoded text.
struct Character {
  char32_t codePoint;  // kReplacement where the bytes are no character
  std::size_t length;  // the bytes it takes, at least 1
  bool valid;          // false for bytes that are no character of the code page
};

// Reads a text character by character in one code page. The rules, per layout:
// - UTF-8: a well-formed sequence is its character; an overlong form, a
//   surrogate, a value past U+10FFFF or a cut sequence is one U+FFFD for the
//   longest start of a sequence it has (each stray byte one U+FFFD).
// - UTF-16: a code unit is its character, a high surrogate followed by a low
//   one is one character; an unpaired surrogate and a last odd byte are U+FFFD.
// - a code page of the tables: a byte is its character; a lead byte with a
//   trail byte that completes a defined code is that character; otherwise the
//   lead byte is U+FFFD, alone when the byte after it is ASCII (that byte, a
//   bracket or a line end, is read on its own) and with it otherwise; a byte
//   that is no character (and a lead byte at the end) is U+FFFD.
class Decoder {
 public:
  // A decoder of a code page IsDecodable does not know reads bytes as
  // ISO-8859-1 (each byte is the code point of its value).
  explicit Decoder(int codePage);
  int codePage() const { return codePage_; }
  // The character at bytes[at], at < bytes.size().
  Character Next(std::string_view bytes, std::size_t at) const;

 private:
  int codePage_;
  const CodePageTable* table_;
};

// The byte-order mark bytes begins with when it is one of codePage's: 3 for
// EF BB BF in UTF-8, 2 for FF FE in UTF-16 LE and FE FF in UTF-16 BE, else 0.
std::size_t ByteOrderMarkLength(std::string_view bytes, int codePage);

// A file's text: its bytes without the byte-order mark (not text), up to the
// first NUL, which ends the text as it ends the store's reading: the first
// 0x00 byte, in UTF-16 the first code unit 0 (and a last odd byte is kept).
std::string_view TextOf(std::string_view bytes, int codePage);

// Decodes text (no byte-order mark is removed here: see TextOf) to UTF-8.
// Returns the decoded size in bytes; writes the characters that fit whole into
// out[0 .. capacity), so a call with capacity 0 measures and a second call with
// a buffer of that size decodes. A NUL in text is decoded as U+0000.
std::size_t DecodeToUtf8(std::string_view text, int codePage, char* out, std::size_t capacity);
// The same into a string of exactly the decoded size.
std::string DecodeToUtf8(std::string_view text, int codePage);

// Whether every byte of text is well-formed UTF-8 (ASCII is).
bool IsValidUtf8(std::string_view text);

// The length of the UTF-8 form of code point c (U+FFFD for none): 1 to 4.
std::size_t Utf8Length(char32_t c);
// Writes the UTF-8 form of c at out (room for Utf8Length(c) bytes); returns its length.
std::size_t EncodeUtf8(char32_t c, char* out);

// The weight of a character in karaoke percentages and its width on a
// terminal: 2 for an East Asian Wide or Fullwidth character, 1 for any other.
int CharacterWeight(char32_t c);

// ---- the encoding detector ----

// How the detector decided.
enum class Evidence {
  ByteOrderMark,  // the file begins with a byte-order mark
  Utf16Pattern,   // no mark, but the NUL bytes fall as ASCII in UTF-16 puts them
  ValidUtf8,      // the text looked at is well-formed UTF-8 (ASCII included)
  Scored          // the candidate code page whose text reads best
};

struct Detection {
  int codePage;
  Evidence evidence;
};

// The detector looks at no more than this many bytes of a file.
inline constexpr std::size_t kDetectorWindow = 64 * 1024;

// The encoding of a lyric file's bytes. A byte-order mark decides; else a NUL
// pattern of UTF-16 without a mark; else the text up to the first NUL (as
// TextOf) when it is well-formed UTF-8; else the candidate code page (936,
// 950, 932, 949, 20932, 1252, 1251) whose decoding of the text between the tags
// scores best: the tags (`[mm:ss.xx]`, `[ti:...]`, `<mm:ss.xx>`, `{M}`) are
// ASCII and are skipped, and each character scores as the code page's
// language uses it (its most common characters, its common ranges, its rare
// extensions; a code that is no character, or a private one, weighs heavily
// against). Only the first kDetectorWindow bytes are read.
Detection DetectEncoding(std::string_view bytes);

}  // namespace sonvex::text

#endif
