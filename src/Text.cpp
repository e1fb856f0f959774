// See Text.h.
#include "Text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace sonvex {

const CodePageTable* FindCodePageTable(int number) {
  for (std::size_t i = 0; i < kCodePageTableCount; ++i) {
    if (kCodePageTables[i].number == number) return &kCodePageTables[i];
  }
  return nullptr;
}

void DoubleBytePairs::Expand(const CodePageTable& table) {
  forms_.fill(Utf8Form{});
  common_.reset();
  for (std::size_t i = 0; i < table.leadSegments[256]; ++i) {
    const CodePageSegment& segment = table.segments[i];
    for (unsigned k = 0; k < segment.count; ++k) {
      const unsigned code = segment.first + k;
      const char16_t unit =
          segment.run ? static_cast<char16_t>(segment.data + k) : table.units[segment.data + k];
      char bytes[4];
      Utf8Form& form = forms_[Slot(code >> 8, code)];
      form.length = static_cast<std::uint8_t>(text::EncodeUtf8(unit, bytes));
      std::copy_n(bytes, form.length, form.bytes.begin());
    }
  }
  for (std::size_t i = 0; i < table.commonCount; ++i) {
    common_[Slot(table.common[i] >> 8u, table.common[i])] = true;
  }
}

char16_t DoubleBytePairs::Character(unsigned lead, unsigned trail) const {
  const Utf8Form& form = Form(lead, trail);
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(form.bytes[k]); };
  switch (form.length) {
    case 0:
      return kNoCharacter;
    case 1:
      return byte(0);
    case 2:
      return static_cast<char16_t>((byte(0) & 0x1Fu) << 6 | (byte(1) & 0x3Fu));
    default:
      return static_cast<char16_t>((byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 |
                                   (byte(2) & 0x3Fu));
  }
}

namespace {

// The pairs of every double-byte table, in static storage.
class AllPairs {
 public:
  AllPairs() {
    std::size_t count = 0;
    for (std::size_t i = 0; i < kCodePageTableCount && count < kDoubleByteTableCount; ++i) {
      if (kCodePageTables[i].segments == nullptr) continue;
      numbers_[count] = kCodePageTables[i].number;
      pairs_[count].Expand(kCodePageTables[i]);
      ++count;
    }
  }
  const DoubleBytePairs* Find(int number) const {
    for (std::size_t k = 0; k < numbers_.size(); ++k) {
      if (numbers_[k] == number) return &pairs_[k];
    }
    return nullptr;
  }

 private:
  std::array<int, kDoubleByteTableCount> numbers_{};
  std::array<DoubleBytePairs, kDoubleByteTableCount> pairs_;
};

}  // namespace

const DoubleBytePairs* PairsOf(const CodePageTable& table) {
  if (table.segments == nullptr) return nullptr;
  static const AllPairs all;
  return all.Find(table.number);
}

}  // namespace sonvex

namespace sonvex::text {
namespace {

unsigned ByteAt(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]);
}

bool InRange(unsigned value, unsigned low, unsigned high) { return value >= low && value <= high; }

Character Invalid(std::size_t length) { return {kReplacement, length, false}; }

}  // namespace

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

namespace {

unsigned Utf16Unit(std::string_view bytes, std::size_t at, bool littleEndian) {
  return littleEndian ? ByteAt(bytes, at) | ByteAt(bytes, at + 1) << 8
                      : ByteAt(bytes, at) << 8 | ByteAt(bytes, at + 1);
}

inline Character NextUtf16(std::string_view bytes, std::size_t at, bool littleEndian) {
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

inline Character NextInTable(const CodePageTable& table, const DoubleBytePairs* pairs,
                             std::string_view bytes, std::size_t at) {
  const unsigned byte = ByteAt(bytes, at);
  const char16_t single = table.singles[byte];
  if (single == kNoCharacter) return Invalid(1);
  if (single != kLeadByte) return {single, 1, true};
  if (at + 1 >= bytes.size()) return Invalid(1);
  const unsigned trail = ByteAt(bytes, at + 1);
  const char16_t pair = pairs != nullptr ? pairs->Character(byte, trail) : kNoCharacter;
  if (pair != kNoCharacter) return {pair, 2, true};
  return Invalid(trail < 0x80 ? 1 : 2);
}

// Where DecodeToUtf8 writes: the characters that fit whole into out[0 ..
// capacity), nothing after the first that does not; size() counts them all.
class Utf8Out {
 public:
  Utf8Out(char* out, std::size_t capacity) : out_(out), room_(capacity) {}
  std::size_t size() const { return size_; }

  // ASCII bytes, each a character.
  void Ascii(const char* bytes, std::size_t count) {
    const std::size_t fit = std::min(count, room_);
    if (fit > 0) std::memcpy(out_ + size_, bytes, fit);
    room_ = fit < count ? 0 : room_ - count;
    size_ += count;
  }
  void Encode(char32_t c) {
    if (room_ < 4) {  // else there is room for any character
      EncodeAtTheEnd(c);
      return;
    }
    const std::size_t length = EncodeUtf8(c, out_ + size_);
    room_ -= length;
    size_ += length;
  }
  // One well-formed UTF-8 character as it stands (four bytes at most).
  void Copy(const char* bytes, std::size_t length) {
    if (length <= room_) {
      for (std::size_t k = 0; k < length; ++k) out_[size_ + k] = bytes[k];
      room_ -= length;
    } else {
      room_ = 0;
    }
    size_ += length;
  }

 private:
  void EncodeAtTheEnd(char32_t c) {
    const std::size_t length = Utf8Length(c);
    if (length <= room_) {
      EncodeUtf8(c, out_ + size_);
      room_ -= length;
    } else {
      room_ = 0;
    }
    size_ += length;
  }

  char* out_;
  std::size_t room_;  // 0 once a character did not fit
  std::size_t size_ = 0;
};

}  // namespace

bool IsDecodable(int codePage) {
  return codePage == kUtf8 || codePage == kUtf16Le || codePage == kUtf16Be ||
         FindCodePageTable(codePage) != nullptr;
}

Decoder::Decoder(int codePage)
    : codePage_(codePage),
      table_(FindCodePageTable(codePage)),
      pairs_(table_ != nullptr ? PairsOf(*table_) : nullptr) {}

Character Decoder::Next(std::string_view bytes, std::size_t at) const {
  if (codePage_ == kUtf8) return NextUtf8(bytes, at);
  if (codePage_ == kUtf16Le || codePage_ == kUtf16Be) {
    return NextUtf16(bytes, at, codePage_ == kUtf16Le);
  }
  if (table_ != nullptr) return NextInTable(*table_, pairs_, bytes, at);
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

namespace {

// DecodeToUtf8's loop for the characters next(at) reads. With asciiRuns, a
// byte below 0x80 that starts a character is that character, so a run of them
// is copied as it stands; with copyValid, so is a well-formed character.
template <typename Next>
std::size_t DecodeWith(std::string_view text, bool asciiRuns, bool copyValid, char* out,
                       std::size_t capacity, Next next) {
  Utf8Out decoded(out, capacity);
  for (std::size_t at = 0; at < text.size();) {
    if (asciiRuns && ByteAt(text, at) < 0x80) {
      const std::size_t run = AsciiRunAt(text, at);
      decoded.Ascii(text.data() + at, run);
      at += run;
      continue;
    }
    const Character character = next(at);
    if (copyValid && character.valid) {
      decoded.Copy(text.data() + at, character.length);
    } else {
      decoded.Encode(character.codePoint);
    }
    at += character.length;
  }
  return decoded.size();
}

// DecodeWith for a code page of the tables, with the bulk of a CJK text, a
// pair that is a character, looked up in UTF-8 and copied at once; every other
// byte is read by NextInTable.
std::size_t DecodeTable(const CodePageTable& table, const DoubleBytePairs* pairs,
                        std::string_view text, char* out, std::size_t capacity) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t end = text.size();
  Utf8Out decoded(out, capacity);
  for (std::size_t at = 0; at < end;) {
    const unsigned byte = bytes[at];
    if (byte < 0x80) {
      const std::size_t run = AsciiRunAt(text, at);
      decoded.Ascii(text.data() + at, run);
      at += run;
      continue;
    }
    // Only a lead byte has pairs.
    if (pairs != nullptr && at + 1 < end) {
      const DoubleBytePairs::Utf8Form& form = pairs->Form(byte, bytes[at + 1]);
      if (form.length != 0) {
        decoded.Copy(form.bytes.data(), form.length);
        at += 2;
        continue;
      }
    }
    const Character character = NextInTable(table, pairs, text, at);
    decoded.Encode(character.codePoint);
    at += character.length;
  }
  return decoded.size();
}

}  // namespace

std::size_t DecodeToUtf8(std::string_view text, int codePage, char* out, std::size_t capacity) {
  if (codePage == kUtf8) {
    return DecodeWith(text, true, true, out, capacity,
                      [text](std::size_t at) { return NextUtf8(text, at); });
  }
  if (codePage == kUtf16Le || codePage == kUtf16Be) {
    const bool littleEndian = codePage == kUtf16Le;
    return DecodeWith(text, false, false, out, capacity, [text, littleEndian](std::size_t at) {
      return NextUtf16(text, at, littleEndian);
    });
  }
  // Every table reads ASCII as itself (a test checks it), as does ISO-8859-1.
  const Decoder decoder(codePage);
  if (decoder.table() != nullptr) {
    return DecodeTable(*decoder.table(), decoder.pairs(), text, out, capacity);
  }
  return DecodeWith(text, true, false, out, capacity,
                    [text, decoder](std::size_t at) { return decoder.Next(text, at); });
}

std::size_t DecodedSizeBound(std::string_view text, int codePage) {
  if (codePage == kUtf16Le || codePage == kUtf16Be) return (text.size() + 1) / 2 * 3;
  // The bytes that are not ASCII, counted eight at a time.
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  std::size_t high = 0;
  std::size_t at = 0;
  for (std::uint64_t eight = 0; at + 8 <= text.size(); at += 8) {
    std::memcpy(&eight, text.data() + at, 8);
    // Each byte's high bit moved to its lowest, then all eight added up in the top byte.
    high += static_cast<std::size_t>(((eight & kHighBits) >> 7) * 0x0101010101010101u >> 56);
  }
  for (; at < text.size(); ++at) high += ByteAt(text, at) >> 7;
  return text.size() + 2 * high;
}

std::string DecodeToUtf8(std::string_view text, int codePage) {
  std::string decoded(DecodeToUtf8(text, codePage, nullptr, 0), '\0');
  DecodeToUtf8(text, codePage, decoded.data(), decoded.size());
  return decoded;
}

namespace {

#if defined(__SSE2__)
// Checks the text's whole blocks of sixteen bytes from its start, each byte's
// class a bit of a mask: the continuations the lead bytes call for must be the
// continuations there are, no byte may be C0, C1 or F5 to FF, and the second
// bytes of E0, ED, F0 and F4 keep their limits (no overlong form, no
// surrogate, nothing past U+10FFFF). Returns where the rest is to be read
// character by character (a character's start), or npos for invalid text.
std::size_t ValidBlocks(std::string_view text) {
  const auto bits = [](__m128i bytes) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(bytes));
  };
  const auto same = [](__m128i bytes, unsigned value) {
    return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(value)));
  };
  const auto atLeast = [](__m128i bytes, unsigned value) {
    const __m128i limit = _mm_set1_epi8(static_cast<char>(value));
    return _mm_cmpeq_epi8(_mm_max_epu8(bytes, limit), bytes);
  };
  // From one block to the next: the continuations called for, and the limits
  // on the first of them (bit 0 of each).
  std::uint32_t calledFor = 0;
  std::uint32_t fromA0 = 0;   // after E0
  std::uint32_t belowA0 = 0;  // after ED
  std::uint32_t from90 = 0;   // after F0
  std::uint32_t below90 = 0;  // after F4
  std::size_t at = 0;
  for (; at + 16 <= text.size(); at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    const std::uint32_t high = bits(bytes);
    if (high == 0 && calledFor == 0) continue;
    const std::uint32_t lead = bits(atLeast(bytes, 0xC0));
    const std::uint32_t lead3 = bits(atLeast(bytes, 0xE0));
    const std::uint32_t lead4 = bits(atLeast(bytes, 0xF0));
    const std::uint32_t never = bits(
        _mm_or_si128(atLeast(bytes, 0xF5),
                     same(_mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(0xFE))), 0xC0)));
    const std::uint32_t called = lead << 1 | lead3 << 2 | lead4 << 3 | calledFor;
    if (never != 0 || (called & 0xFFFF) != (high & ~lead)) return std::string_view::npos;
    calledFor = called >> 16;
    const std::uint32_t limited =
        bits(_mm_or_si128(_mm_or_si128(same(bytes, 0xE0), same(bytes, 0xED)),
                          _mm_or_si128(same(bytes, 0xF0), same(bytes, 0xF4))));
    if ((limited | fromA0 | belowA0 | from90 | below90) == 0) continue;
    const std::uint32_t afterE0 = bits(same(bytes, 0xE0)) << 1 | fromA0;
    const std::uint32_t afterED = bits(same(bytes, 0xED)) << 1 | belowA0;
    const std::uint32_t afterF0 = bits(same(bytes, 0xF0)) << 1 | from90;
    const std::uint32_t afterF4 = bits(same(bytes, 0xF4)) << 1 | below90;
    const std::uint32_t a0 = bits(atLeast(bytes, 0xA0));
    const std::uint32_t n90 = bits(atLeast(bytes, 0x90));
    const std::uint32_t broken =
        (afterE0 & ~a0) | (afterED & a0) | (afterF0 & ~n90) | (afterF4 & n90);
    if ((broken & 0xFFFF) != 0) return std::string_view::npos;
    fromA0 = afterE0 >> 16;
    belowA0 = afterED >> 16;
    from90 = afterF0 >> 16;
    below90 = afterF4 >> 16;
  }
  // A character the last block cut is read again from its lead byte.
  if (calledFor != 0) {
    while ((ByteAt(text, at - 1) & 0xC0) == 0x80) --at;
    --at;
  }
  return at;
}
#endif

}  // namespace

bool IsValidUtf8(std::string_view text) {
  std::size_t at = 0;
#if defined(__SSE2__)
  at = ValidBlocks(text);
  if (at == std::string_view::npos) return false;
#endif
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  while (at < text.size()) {
    if (bytes[at] < 0x80) {
      at += AsciiRunAt(text, at);
      continue;
    }
    // Most of the BMP, the form of CJK text, checked at once: a lead byte E1
    // to EF but ED (E0 has overlong forms, ED the surrogates), two continuations.
    while (at + 2 < text.size() && bytes[at] >> 4 == 0xE &&
           (0xDFFEu >> (bytes[at] & 0xF) & 1) != 0 &&
           ((bytes[at + 1] & 0xC0) | (bytes[at + 2] & 0xC0) >> 2) == 0xA0) {
      at += 3;
    }
    if (at >= text.size() || bytes[at] < 0x80) continue;
    const Character character = NextUtf8(text, at);
    if (!character.valid) return false;
    at += character.length;
  }
  return true;
}

}  // namespace sonvex::text
