// How the passes read a text: the byte classes their rules test, the skip over
// a run of bytes no rule looks at, the search for one byte, and the collector
// of the bytes a pass keeps.
//
// Every test is against ASCII values, so a byte of 0x80 or above never
// matches one and double-byte characters pass through as ordinary bytes.
#ifndef SONVEX_BYTESCAN_H
#define SONVEX_BYTESCAN_H

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// ---- byte classes ----

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// 'A' to 'z': the letters and the six bytes 0x5B to 0x60 between them.
constexpr bool IsLetterRange(char c) { return c >= 'A' && c <= 'z'; }

constexpr bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

// White space as C's scanf skips it in the "C" locale.
constexpr bool IsScanSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The bytes that a rule of the tokenizer, the marker pass or the word pass looks at.
constexpr bool IsLineTagByte(char c) { return c == '[' || c == ']' || c == ':' || IsLineBreak(c); }
// Outside an ID tag's name a ':' is ordinary, so text runs on past word tags.
constexpr bool IsBracketByte(char c) { return c == '[' || c == ']' || IsLineBreak(c); }
constexpr bool IsMarkerByte(char c) { return c == '{' || c == '}' || IsLineBreak(c); }
constexpr bool IsWordTagByte(char c) { return c == '<' || c == '>' || IsLineBreak(c); }

// The four classes above as bits of one table, so that skipping a byte costs one look-up.
enum ByteClass : std::uint8_t {
  kLineTagByte = 1,
  kBracketByte = 2,
  kMarkerByte = 4,
  kWordTagByte = 8,
  kLineBreakByte = 16
};
inline constexpr std::array<std::uint8_t, 256> kByteClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  for (std::size_t b = 0; b < classes.size(); ++b) {
    const auto c = static_cast<char>(b);
    classes[b] = static_cast<std::uint8_t>(
        (IsLineTagByte(c) ? kLineTagByte : 0) | (IsBracketByte(c) ? kBracketByte : 0) |
        (IsMarkerByte(c) ? kMarkerByte : 0) | (IsWordTagByte(c) ? kWordTagByte : 0) |
        (IsLineBreak(c) ? kLineBreakByte : 0));
  }
  return classes;
}();

// ---- scanning ----

// The end of the run of bytes from `from` on that are not of the class, a byte at a time.
template <ByteClass byteClass>
std::size_t SkipOrdinaryBytewise(std::string_view text, std::size_t from) {
  while (from < text.size() &&
         (kByteClasses[static_cast<unsigned char>(text[from])] & byteClass) == 0) {
    ++from;
  }
  return from;
}

#if defined(__SSE2__)
// The bytes of the 16 equal to c where c is of the class, as bits of a mask.
template <std::uint8_t byteClass, char c>
__m128i BytesOfClassEqualTo(__m128i bytes) {
  if constexpr ((kByteClasses[static_cast<unsigned char>(c)] & byteClass) != 0) {
    return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c));
  } else {
    return _mm_setzero_si128();
  }
}

// The bytes of the 16 equal to low or to low + 2, as a mask of bytes: one
// test for both bytes of each of the pairs "[]", "{}" and "<>". Where low
// lacks bit 1 ('<'), the two differ in that bit alone, so with it set both
// are low + 2; else a byte's distance above low, with bit 1 set, is 2 for
// those two alone.
template <char low>
__m128i BytesEqualToLowOrLowPlus2(__m128i bytes) {
  const __m128i two = _mm_set1_epi8(2);
  if constexpr ((low & 2) == 0) {
    return _mm_cmpeq_epi8(_mm_or_si128(bytes, two), _mm_set1_epi8(static_cast<char>(low + 2)));
  } else {
    return _mm_cmpeq_epi8(_mm_or_si128(_mm_sub_epi8(bytes, _mm_set1_epi8(low)), two), two);
  }
}

// The bytes of the 16 equal to low or to low + 2 where those are of the class.
template <std::uint8_t byteClass, char low>
__m128i PairOfClass(__m128i bytes) {
  constexpr char high = static_cast<char>(low + 2);
  if constexpr ((kByteClasses[static_cast<unsigned char>(low)] & byteClass) != 0 &&
                (kByteClasses[static_cast<unsigned char>(high)] & byteClass) != 0) {
    return BytesEqualToLowOrLowPlus2<low>(bytes);
  } else {
    return _mm_or_si128(BytesOfClassEqualTo<byteClass, low>(bytes),
                        BytesOfClassEqualTo<byteClass, high>(bytes));
  }
}

// The bytes of the 16 that are of the class, as the bits of a mask; inline in
// every skip, whose loop tests one block a step.
template <std::uint8_t byteClass>
[[gnu::always_inline]] inline int ClassMask(__m128i bytes) {
  const __m128i found = _mm_or_si128(
      _mm_or_si128(PairOfClass<byteClass, '['>(bytes), PairOfClass<byteClass, '{'>(bytes)),
      _mm_or_si128(_mm_or_si128(PairOfClass<byteClass, '<'>(bytes),
                                BytesOfClassEqualTo<byteClass, ':'>(bytes)),
                   _mm_or_si128(BytesOfClassEqualTo<byteClass, '\n'>(bytes),
                                BytesOfClassEqualTo<byteClass, '\r'>(bytes))));
  return _mm_movemask_epi8(found);
}
#endif

// The end of the run of bytes from `from` on that are not of the class: 16
// bytes at a time where the processor compares 16 at once, with the same answer.
// Always inline: most runs are a few blocks, and a call costs about one.
template <ByteClass byteClass>
[[gnu::always_inline]] inline std::size_t SkipOrdinary(std::string_view text, std::size_t from) {
#if defined(__SSE2__)
  while (from + 16 <= text.size()) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
    const int mask = ClassMask<byteClass>(bytes);
    if (mask != 0)
      return from + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    from += 16;
  }
#endif
  return SkipOrdinaryBytewise<byteClass>(text, from);
}

// Every pass's step over bytes no rule of it looks at: the run from i on that
// is not of the class goes at once to take(position, count), and i moves past
// it. False when the text ends with the run; else text[i] is of the class.
// The class is a template argument, so that each pass's loop tests a constant.
template <ByteClass byteClass, typename Take>
bool TakeOrdinaryRun(std::string_view text, std::size_t& i, Take&& take) {
  const std::size_t end = SkipOrdinary<byteClass>(text, i);
  if (end > i) {
    take(i, end - i);
    i = end;
  }
  return i < text.size();
}

// The neighbours of position i; beyond either end of the text a space stands.
inline char ByteBefore(std::string_view text, std::size_t i) { return i == 0 ? ' ' : text[i - 1]; }
inline char ByteAfter(std::string_view text, std::size_t i) {
  return i + 1 < text.size() ? text[i + 1] : ' ';
}

// ---- byte search ----

// The first byte c in [from, end), or end.
inline const char* FindByte(const char* from, const char* end, char c) {
  if (from == end) return end;  // also for no buffer at all
  const void* found = std::memchr(from, c, static_cast<std::size_t>(end - from));
  return found == nullptr ? end : static_cast<const char*>(found);
}

// ---- counts to reserve from ----

// What a load sizes its tables from, counted over the bytes it reads.
struct TextCounts {
  std::size_t lines = 0;     // runs of bytes that are neither CR nor LF
  std::size_t timeTags = 0;  // '[' before a digit: each time tag opens so
  std::size_t wordTags = 0;  // '<' before a digit: each word tag opens so
  std::size_t markers = 0;   // '{': each singer marker opens with one
  // A stored ID tag opens with '[' before a byte from 'A' to 'z' and has a
  // ':' and a ']' of its own: it is counted by the least of the three. The
  // ':' and ']' are counted only up to the opens, past which they cannot
  // lower the least.
  std::size_t idTagOpens = 0;
  std::size_t colons = 0;
  std::size_t closes = 0;
  std::size_t IdTags() const { return std::min(idTagOpens, std::min(colons, closes)); }
};

// The counts of text but the ':' and ']', a byte at a time from `from` on;
// afterBreak says whether the byte before `from` was a line break (or from is 0).
inline void CountBytewise(std::string_view text, std::size_t from, bool afterBreak,
                          TextCounts& counts) {
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    const bool isBreak = IsLineBreak(c);
    counts.lines += static_cast<std::size_t>(afterBreak && !isBreak);
    afterBreak = isBreak;
    counts.markers += static_cast<std::size_t>(c == '{');
    if ((c == '[' || c == '<') && i + 1 < text.size() && IsDigit(text[i + 1])) {
      ++(c == '[' ? counts.timeTags : counts.wordTags);
    }
    if (c == '[' && i + 1 < text.size() && IsLetterRange(text[i + 1])) ++counts.idTagOpens;
  }
}

#if defined(__SSE2__)
// The bytes of the 16 equal to c, as a mask of bytes (-1 where equal).
inline __m128i BytesEqualTo(__m128i bytes, char c) {
  return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c));
}

// The bytes of the 16 from first to last, as unsigned values, as a mask of
// bytes: a byte's distance above first, less last - first without going
// below 0, is 0 only inside the range.
inline __m128i BytesInRange(__m128i bytes, char first, char last) {
  const __m128i above = _mm_sub_epi8(bytes, _mm_set1_epi8(first));
  return _mm_cmpeq_epi8(_mm_subs_epu8(above, _mm_set1_epi8(static_cast<char>(last - first))),
                        _mm_setzero_si128());
}

// A count in each of 16 byte lanes, from masks of bytes: a mask's byte is
// -1 where set, so it is subtracted. A lane holds 255 at most, so the lanes
// are summed every kMaxBlocks blocks.
constexpr std::size_t kMaxBlocks = 255;
inline __m128i AddLanes(__m128i lanes, __m128i mask) {
#if defined(__GNUC__)
  // Written out, so that the count stays in its register: for the
  // intrinsic GCC copies each count out to subtract and back, two more
  // instructions a count a block.
  asm("psubb %1, %0" : "+x"(lanes) : "x"(mask));
  return lanes;
#else
  return _mm_sub_epi8(lanes, mask);
#endif
}
inline std::size_t SumOfLanes(__m128i lanes) {
  const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
  return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
         static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}
#endif

// The ':' and ']' of text, each counted up to the ID tags' opens: in a
// file of lyrics the few ID tags at its top have theirs within its first
// lines, so the count stops there. 16 bytes at a time where the processor
// compares 16 at once, in runs of blocks that double from a few, so that a
// count that ends early reads little and a long one sums its lanes seldom.
inline void CountColonsAndCloses(std::string_view text, TextCounts& counts) {
  const std::size_t limit = counts.idTagOpens;
  const auto below = [&] { return counts.colons < limit || counts.closes < limit; };
  std::size_t from = 0;
#if defined(__SSE2__)
  for (std::size_t run = 4; below() && from + 16 <= text.size();
       run = std::min(2 * run, kMaxBlocks)) {
    __m128i colons = _mm_setzero_si128();
    __m128i closes = _mm_setzero_si128();
    const char* block = text.data() + from;
    const std::size_t blocks = std::min((text.size() - from) / 16, run);
    const char* const end = block + 16 * blocks;
    for (; block != end; block += 16) {
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
      colons = AddLanes(colons, BytesEqualTo(here, ':'));
      closes = AddLanes(closes, BytesEqualTo(here, ']'));
    }
    from += 16 * blocks;
    counts.colons += SumOfLanes(colons);
    counts.closes += SumOfLanes(closes);
  }
#endif
  for (; below() && from < text.size(); ++from) {
    counts.colons += static_cast<std::size_t>(text[from] == ':');
    counts.closes += static_cast<std::size_t>(text[from] == ']');
  }
  counts.colons = std::min(counts.colons, limit);
  counts.closes = std::min(counts.closes, limit);
}

// The counts of text, those but the ':' and ']' 16 bytes at a time where
// the processor compares 16 at once: each block is read with the block that starts a byte later, so
// that every byte is tested with the byte after it, and the counts are kept by byte lane, without a
// count of bits.
inline TextCounts CountText(std::string_view text) {
  TextCounts counts;
  // The blocks cover the bytes before from; each of them and the byte after
  // it are in the text.
  std::size_t from = 0;
#if defined(__SSE2__)
  while (from + 17 <= text.size()) {
    __m128i lineStarts = _mm_setzero_si128();
    __m128i timeTags = _mm_setzero_si128();
    __m128i wordTags = _mm_setzero_si128();
    __m128i idTagOpens = _mm_setzero_si128();
    __m128i markers = _mm_setzero_si128();
    const char* block = text.data() + from;
    const std::size_t blocks = std::min((text.size() - from - 1) / 16, kMaxBlocks);
    const char* const end = block + 16 * blocks;
    for (; block != end; block += 16) {
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 1));
      const __m128i breaks = _mm_or_si128(BytesEqualTo(here, '\n'), BytesEqualTo(here, '\r'));
      const __m128i breaksNext = _mm_or_si128(BytesEqualTo(next, '\n'), BytesEqualTo(next, '\r'));
      const __m128i brackets = BytesEqualTo(here, '[');
      const __m128i digitsNext = BytesInRange(next, '0', '9');
      // A line begins at the byte after a break that is no break.
      lineStarts = AddLanes(lineStarts, _mm_andnot_si128(breaksNext, breaks));
      timeTags = AddLanes(timeTags, _mm_and_si128(brackets, digitsNext));
      idTagOpens = AddLanes(idTagOpens, _mm_and_si128(brackets, BytesInRange(next, 'A', 'z')));
      wordTags = AddLanes(wordTags, _mm_and_si128(BytesEqualTo(here, '<'), digitsNext));
      markers = AddLanes(markers, BytesEqualTo(here, '{'));
    }
    from += 16 * blocks;
    counts.lines += SumOfLanes(lineStarts);
    counts.timeTags += SumOfLanes(timeTags);
    counts.wordTags += SumOfLanes(wordTags);
    counts.idTagOpens += SumOfLanes(idTagOpens);
    counts.markers += SumOfLanes(markers);
  }
#endif
  // The line at 0, and the rest byte by byte: a line that begins at from
  // was counted with the block before it.
  if (from > 0) counts.lines += static_cast<std::size_t>(!IsLineBreak(text[0]));
  CountBytewise(text, from, from == 0, counts);
  CountColonsAndCloses(text, counts);
  return counts;
}

// ---- copying ----

// Copies count bytes between buffers that do not overlap. Up to 32, as most
// words and lines are, by two moves of one fixed size that may overlap each
// other, with no call.
template <std::size_t kMove>
void CopyAsTwoMoves(char* to, const char* from, std::size_t count) {
  std::array<char, kMove> head;
  std::array<char, kMove> tail;
  std::memcpy(head.data(), from, kMove);
  std::memcpy(tail.data(), from + count - kMove, kMove);
  std::memcpy(to, head.data(), kMove);
  std::memcpy(to + count - kMove, tail.data(), kMove);
}
[[gnu::always_inline]] inline void CopyBytes(char* to, const char* from, std::size_t count) {
  if (count > 32) {
    std::memcpy(to, from, count);
  } else if (count > 16) {
    CopyAsTwoMoves<16>(to, from, count);
  } else if (count >= 8) {
    CopyAsTwoMoves<8>(to, from, count);
  } else if (count >= 4) {
    CopyAsTwoMoves<4>(to, from, count);
  } else {
    for (std::size_t k = 0; k < count; ++k) to[k] = from[k];
  }
}

// ---- collecting text ----

// Where a run of a source text's bytes lies, grown by the bytes that follow it.
struct SourceRun {
  std::size_t begin = 0;
  std::size_t length = 0;

  // Takes the count bytes at pos when they begin the run or follow it; false
  // when a byte in between was left out, and the run stays as it was.
  bool Extend(std::size_t pos, std::size_t count) {
    if (length == 0) {
      begin = pos;
      length = count;
      return true;
    }
    if (pos != begin + length) return false;
    length += count;
    return true;
  }
};

// The bytes a pass collects from one source text, such as a line: while they
// are one run of it, only where that run lies; once a byte in between is left
// out, a copy. Most texts are runs and cost no copy.
class Collected {
 public:
  void Clear() {
    run_ = SourceRun{};
    copy_.clear();
    copied_ = false;
  }
  void Append(std::string_view source, std::size_t pos, std::size_t count) {
    if (count == 0) return;
    if (!copied_) {
      if (run_.Extend(pos, count)) return;
      copy_.assign(source.substr(run_.begin, run_.length));
      copied_ = true;
    }
    copy_.append(source.substr(pos, count));
  }
  bool empty() const { return size() == 0; }
  std::size_t size() const { return copied_ ? copy_.size() : run_.length; }
  bool IsRun() const { return !copied_; }
  std::size_t RunBegin() const { return run_.begin; }
  std::string_view View(std::string_view source) const {
    return copied_ ? std::string_view(copy_) : source.substr(run_.begin, run_.length);
  }

 private:
  SourceRun run_;
  std::string copy_;
  bool copied_ = false;
};

#endif
