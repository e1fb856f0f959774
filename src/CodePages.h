// The code pages of Windows as MultiByteToWideChar decodes them, the same on
// every build: the tables in CodePageTables.cpp are generated from Windows'
// own answers by scripts/gen-codepages.py.
#ifndef SONVEX_CODEPAGES_H
#define SONVEX_CODEPAGES_H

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

// The character of the double-byte code lead, trail, or kNoCharacter.
char16_t DoubleByteCharacter(const CodePageTable& table, unsigned lead, unsigned trail);

// Whether the double-byte code lead, trail is one of the table's most common characters.
bool IsCommonCode(const CodePageTable& table, unsigned lead, unsigned trail);

}  // namespace sonvex

#endif
