// See Text.h.
#include "Text.h"

#include <algorithm>

namespace sonvex {

const CodePageTable* FindCodePageTable(int number) {
  for (std::size_t i = 0; i < kCodePageTableCount; ++i) {
    if (kCodePageTables[i].number == number) return &kCodePageTables[i];
  }
  return nullptr;
}

char16_t DoubleByteCharacter(const CodePageTable& table, unsigned lead, unsigned trail) {
  if (table.segments == nullptr || lead > 0xFF || trail > 0xFF) return kNoCharacter;
  const unsigned code = lead << 8 | trail;
  for (std::size_t i = table.leadSegments[lead]; i < table.leadSegments[lead + 1]; ++i) {
    const CodePageSegment& segment = table.segments[i];
    if (code < segment.first) break;
    const unsigned offset = code - segment.first;
    if (offset < segment.count) {
      return segment.run ? static_cast<char16_t>(segment.data + offset)
                         : table.units[segment.data + offset];
    }
  }
  return kNoCharacter;
}

bool IsCommonCode(const CodePageTable& table, unsigned lead, unsigned trail) {
  const auto code = static_cast<std::uint16_t>(lead << 8 | trail);
  return std::binary_search(table.common, table.common + table.commonCount, code);
}

}  // namespace sonvex

namespace sonvex::text {
namespace {

unsigned ByteAt(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]);
}

bool InRange(unsigned value, unsigned low, unsigned high) { return value >= low && value <= high; }

Character Invalid(std::size_t length) { return {kReplacement, length, false}; }

Character NextUtf8(std::string_view bytes, std::size_t at) {
  const unsigned lead = ByteAt(bytes, at);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t count = 0;
  unsigned low = 0x80;   // the range of the second byte: no overlong form,
  unsigned high = 0xBF;  // no surrogate, nothing past U+10FFFF
  if (InRange(lead, 0xC2, 0xDF)) {
    count = 2;
  } else if (InRange(lead, 0xE0, 0xEF)) {
    count = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (InRange(lead, 0xF0, 0xF4)) {
    count = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return Invalid(1);
  }
  char32_t value = lead & (0x7Fu >> count);
  for (std::size_t k = 1; k < count; ++k) {
    const bool fits =
        at + k < bytes.size() && (k == 1 ? InRange(ByteAt(bytes, at + k), low, high)
                                         : InRange(ByteAt(bytes, at + k), 0x80, 0xBF));
    if (!fits) return Invalid(k);  // the start of a sequence, as far as it goes
    value = value << 6 | (ByteAt(bytes, at + k) & 0x3F);
  }
  return {value, count, true};
}

unsigned Utf16Unit(std::string_view bytes, std::size_t at, bool littleEndian) {
  return littleEndian ? ByteAt(bytes, at) | ByteAt(bytes, at + 1) << 8
                      : ByteAt(bytes, at) << 8 | ByteAt(bytes, at + 1);
}

Character NextUtf16(std::string_view bytes, std::size_t at, bool littleEndian) {
  if (at + 1 >= bytes.size()) return Invalid(1);
  const unsigned unit = Utf16Unit(bytes, at, littleEndian);
  if (InRange(unit, 0xD800, 0xDBFF) && at + 3 < bytes.size()) {
    const unsigned low = Utf16Unit(bytes, at + 2, littleEndian);
    if (InRange(low, 0xDC00, 0xDFFF))
      return {0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), 4, true};
  }
  if (InRange(unit, 0xD800, 0xDFFF)) return Invalid(2);
  return {unit, 2, true};
}

Character NextInTable(const CodePageTable& table, std::string_view bytes, std::size_t at) {
  const unsigned byte = ByteAt(bytes, at);
  const char16_t single = table.singles[byte];
  if (single == kNoCharacter) return Invalid(1);
  if (single != kLeadByte) return {single, 1, true};
  if (at + 1 >= bytes.size()) return Invalid(1);
  const unsigned trail = ByteAt(bytes, at + 1);
  const char16_t pair = DoubleByteCharacter(table, byte, trail);
  if (pair != kNoCharacter) return {pair, 2, true};
  return Invalid(trail < 0x80 ? 1 : 2);
}

}  // namespace

bool IsDecodable(int codePage) {
  return codePage == kUtf8 || codePage == kUtf16Le || codePage == kUtf16Be ||
         FindCodePageTable(codePage) != nullptr;
}

Decoder::Decoder(int codePage) : codePage_(codePage), table_(FindCodePageTable(codePage)) {}

Character Decoder::Next(std::string_view bytes, std::size_t at) const {
  if (codePage_ == kUtf8) return NextUtf8(bytes, at);
  if (codePage_ == kUtf16Le || codePage_ == kUtf16Be) {
    return NextUtf16(bytes, at, codePage_ == kUtf16Le);
  }
  if (table_ != nullptr) return NextInTable(*table_, bytes, at);
  return {ByteAt(bytes, at), 1, true};
}

std::size_t ByteOrderMarkLength(std::string_view bytes, int codePage) {
  if (codePage == kUtf8 && bytes.starts_with("\xEF\xBB\xBF")) return 3;
  if (codePage == kUtf16Le && bytes.starts_with("\xFF\xFE")) return 2;
  if (codePage == kUtf16Be && bytes.starts_with("\xFE\xFF")) return 2;
  return 0;
}

std::string_view TextOf(std::string_view bytes, int codePage) {
  std::string_view text = bytes.substr(ByteOrderMarkLength(bytes, codePage));
  if (codePage == kUtf16Le || codePage == kUtf16Be) {
    for (std::size_t at = 0; at + 1 < text.size(); at += 2) {
      if (text[at] == '\0' && text[at + 1] == '\0') return text.substr(0, at);
    }
    return text;
  }
  return text.substr(0, std::min(text.size(), text.find('\0')));
}

std::size_t Utf8Length(char32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000 || c > 0x10FFFF) return 3;  // past U+10FFFF: U+FFFD
  return 4;
}

std::size_t EncodeUtf8(char32_t c, char* out) {
  if (c > 0x10FFFF || InRange(c, 0xD800, 0xDFFF)) c = kReplacement;
  const std::size_t length = Utf8Length(c);
  static constexpr unsigned char kLeads[] = {0, 0, 0xC0, 0xE0, 0xF0};
  for (std::size_t k = length - 1; k > 0; --k) {
    out[k] = static_cast<char>(0x80 | (c & 0x3F));
    c >>= 6;
  }
  out[0] = static_cast<char>(kLeads[length] | c);
  return length;
}

std::size_t DecodeToUtf8(std::string_view text, int codePage, char* out, std::size_t capacity) {
  const Decoder decoder(codePage);
  std::size_t size = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Character character = decoder.Next(text, at);
    const std::size_t length = Utf8Length(character.codePoint);
    if (size + length <= capacity) {
      if (codePage == kUtf8 && character.valid) {
        std::copy_n(text.data() + at, length, out + size);
      } else {
        EncodeUtf8(character.codePoint, out + size);
      }
    } else {
      capacity = size;  // nothing after a character that did not fit
    }
    size += length;
    at += character.length;
  }
  return size;
}

std::string DecodeToUtf8(std::string_view text, int codePage) {
  std::string decoded(DecodeToUtf8(text, codePage, nullptr, 0), '\0');
  DecodeToUtf8(text, codePage, decoded.data(), decoded.size());
  return decoded;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Character character = NextUtf8(text, at);
    if (!character.valid) return false;
    at += character.length;
  }
  return true;
}

}  // namespace sonvex::text
