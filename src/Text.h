// Lyric text in any encoding Windows knows, to UTF-8: the decoder, the
// encoding detector and the weight of a character. Pure functions on bytes;
// the same answers on every build (no locale, no system converter).
//
// Encodings are named by their Windows code page numbers: 65001 (UTF-8),
// 1200 and 1201 (UTF-16 LE and BE), and those of kCodePageTables (936, 950,
// 932, 949, 20932, 874, 1250 to 1258, 866, 20866, 21866, 28592, 28595, 28597, 28605).
#ifndef SONVEX_TEXT_H
#define SONVEX_TEXT_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "CodePages.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  // The code page's table and, for a double-byte one, its pairs (else null).
  const CodePageTable* table() const { return table_; }
  const DoubleBytePairs* pairs() const { return pairs_; }
  // The character at bytes[at], at < bytes.size().
  Character Next(std::string_view bytes, std::size_t at) const;

 private:
  int codePage_;
  const CodePageTable* table_;
  const DoubleBytePairs* pairs_;
};

// The character at bytes[at] of UTF-8 text, as Decoder(kUtf8).Next reads it.
Character NextUtf8(std::string_view bytes, std::size_t at);

// The length of the run of ASCII bytes (below 0x80) from text[at]: sixteen
// bytes at a time with SSE2 (every x86 build has it), eight at a time
// elsewhere and for the tail, the same answer either way.
inline std::size_t AsciiRunAt(std::string_view text, std::size_t at) {
  std::size_t end = at;
#if defined(__SSE2__)
  for (; end + 16 <= text.size(); end += 16) {
    const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + end));
    const auto highBits = static_cast<unsigned>(_mm_movemask_epi8(sixteen));
    if (highBits != 0) return end + static_cast<std::size_t>(std::countr_zero(highBits)) - at;
  }
#endif
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  for (std::uint64_t eight = 0; end + 8 <= text.size(); end += 8) {
    std::memcpy(&eight, text.data() + end, 8);
    if ((eight & kHighBits) != 0) break;
  }
  while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) ++end;
  return end - at;
}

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
// The most bytes DecodeToUtf8 can make of text: 3 for each UTF-16 code unit
// and for a last odd byte; elsewhere 1 for an ASCII byte and 3 for any other
// (a pair of two bytes is one character of 3 bytes at most).
std::size_t DecodedSizeBound(std::string_view text, int codePage);
// The same into a string of exactly the decoded size.
std::string DecodeToUtf8(std::string_view text, int codePage);

// Whether every byte of text is well-formed UTF-8 (ASCII is).
bool IsValidUtf8(std::string_view text);

// The length of the UTF-8 form of code point c (U+FFFD for none): 1 to 4.
inline std::size_t Utf8Length(char32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000 || c > 0x10FFFF) return 3;  // a surrogate, or past U+10FFFF: U+FFFD
  return 4;
}

// Writes the UTF-8 form of c at out (room for Utf8Length(c) bytes); returns its length.
inline std::size_t EncodeUtf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | c >> 6);
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | c >> 12);
    out[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | c >> 18);
  out[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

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

// The bytes the detector reads of a file: the first kDetectorWindow, cut
// after their last line end when the file goes on, so that no character is cut.
std::string_view DetectorWindow(std::string_view bytes);

// The encoding of a lyric file's bytes. A byte-order mark decides; else a NUL
// pattern of UTF-16 without a mark; else the text up to the first NUL (as
// TextOf) when it is well-formed UTF-8; else the candidate code page (936,
// 950, 932, 949, 20932, 1252, 1251) whose decoding of the text between the tags
// scores best: the tags (`[mm:ss.xx]`, `[ti:...]`, `<mm:ss.xx>`, `{M}`) are
// ASCII and are skipped, and each character scores as the code page's
// language uses it (its most common characters, its common ranges, its rare
// extensions; a code that is no character, or a private one, weighs heavily
// against). Only the first kDetectorWindow bytes are read, and they are scored
// in blocks of lines of about 4 KiB: once a candidate leads every other by a
// hundred of its language's most common characters, the rest is not read.
Detection DetectEncoding(std::string_view bytes);

}  // namespace sonvex::text

#endif
