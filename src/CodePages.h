// The code pages of Windows as MultiByteToWideChar decodes them, the same on
// every build: the tables in CodePageTables.cpp are generated from Windows'
// own answers by scripts/gen-codepages.py.
#ifndef SONVEX_CODEPAGES_H
#define SONVEX_CODEPAGES_H

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

namespace sonvex {

// A single byte's entry for a byte that opens a double-byte code.
inline constexpr char16_t kLeadByte = 0xFFFF;
// A single byte's entry for a byte that is no character; no code page gives
// U+FFFE or U+FFFF, so both marks are free.
inline constexpr char16_t kNoCharacter = 0xFFFE;

// Consecutive double-byte codes (lead << 8 | trail) from `first`, all of one
// lead byte and all defined.
struct CodePageSegment {
  std::uint16_t first;
  std::uint16_t count;
  // A run: code first + k is the character data + k. Otherwise the
  // characters are units[data] to units[data + count - 1].
  std::uint16_t data;
  bool run;
};

struct CodePageTable {
  int number;
  const char16_t* singles;  // 256: the character of each byte, kLeadByte or kNoCharacter
  // Double-byte code pages only (null elsewhere): the segments in order of
  // their codes; those of lead byte b are leadSegments[b] to leadSegments[b + 1] - 1.
  const CodePageSegment* segments;
  const char16_t* units;
  const std::uint16_t* leadSegments;  // 257
  // The codes of the characters lyrics in its language use most, in order.
  const std::uint16_t* common;
  std::size_t commonCount;
};

extern const CodePageTable kCodePageTables[];
extern const std::size_t kCodePageTableCount;

// The table of Windows code page `number`, or null for one Sonvex does not
// decode by table (UTF-8 and UTF-16 are decoded by rule).
const CodePageTable* FindCodePageTable(int number);

// The pairs of a double-byte table, expanded from its segments so that a pair
// is one look-up, and kept in UTF-8, the form the decoder writes. Every lead
// byte of these code pages is 0x80 or above (a test checks it), so a pair's
// slot is (lead - 0x80) << 8 | trail.
class DoubleBytePairs {
 public:
  static constexpr std::size_t kSlots = 128 * 256;

  // A pair's character in UTF-8 (a character of the BMP: three bytes at
  // most); length 0 where the pair is no character.
  struct Utf8Form {
    std::array<char, 3> bytes;
    std::uint8_t length;
  };

  void Expand(const CodePageTable& table);
  const Utf8Form& Form(unsigned lead, unsigned trail) const { return forms_[Slot(lead, trail)]; }
  // The character of the double-byte code lead, trail, or kNoCharacter.
  char16_t Character(unsigned lead, unsigned trail) const;
  // Whether it is one of the table's most common characters.
  bool IsCommon(unsigned lead, unsigned trail) const { return common_[Slot(lead, trail)]; }

 private:
  static std::size_t Slot(unsigned lead, unsigned trail) {
    return (lead & 0x7Fu) << 8 | (trail & 0xFFu);
  }
  std::array<Utf8Form, kSlots> forms_;
  std::bitset<kSlots> common_;
};

// The double-byte tables (those with segments) among kCodePageTables.
inline constexpr std::size_t kDoubleByteTableCount = 5;

// The pairs of a double-byte table, or null for a single-byte one. All are
// expanded at the first call, into static storage (no heap).
const DoubleBytePairs* PairsOf(const CodePageTable& table);

}  // namespace sonvex

#endif
