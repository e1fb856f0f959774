#include "TimeOffset.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ByteScan.h"

namespace {

constexpr std::string_view OffsetName = "offset";

constexpr bool IsOffsetSpace(char c) { return c == ' ' || c == '\t'; }
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Whether text at pos begins with "offset:", in any ASCII case.
bool StartsWithOffsetName(std::string_view text, std::size_t pos) {
  if (text.size() - pos < OffsetName.size() + 1) return false;
  for (std::size_t i = 0; i < OffsetName.size(); ++i) {
    if (AsciiLower(text[pos + i]) != OffsetName[i]) return false;
  }
  return text[pos + OffsetName.size()] == ':';
}

void SkipSpaces(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && IsOffsetSpace(text[pos])) ++pos;
}

// The value of a tag whose value begins at pos and runs to its ']': a sign, at
// least one digit, spaces around them. False for anything else.
bool ReadOffsetValue(std::string_view text, std::size_t pos, std::int32_t& value) {
  SkipSpaces(text, pos);
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
    SkipSpaces(text, pos);
  }
  if (pos == text.size() || !IsDigit(text[pos])) return false;
  std::int32_t magnitude = 0;
  for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
    magnitude = magnitude * 10 + (text[pos] - '0');
    if (magnitude > MaxTimeOffset) return false;  // also keeps the sum from overflowing
  }
  SkipSpaces(text, pos);
  if (pos == text.size() || text[pos] != ']') return false;
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

bool ReadTimeOffsetTags(std::string_view line, std::int32_t& offset) {
  bool found = false;
  for (std::size_t open = line.find('['); open != std::string_view::npos;
       open = line.find('[', open + 1)) {
    if (!StartsWithOffsetName(line, open + 1)) continue;
    std::int32_t value = 0;
    if (ReadOffsetValue(line, open + 1 + OffsetName.size() + 1, value)) {
      offset = value;
      found = true;
    }
  }
  return found;
}
