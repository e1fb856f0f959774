// What the UTF-8 text of a buffer weighs before each of its positions, in the
// weights of a karaoke percentage (2 for a wide character, 1 for any other),
// so that a word's weight costs a bounded read whatever the length of its
// line: the weight before every kStep-th byte is kept, and the bytes from
// there are weighed as asked.
#ifndef SONVEX_TEXTWEIGHTS_H
#define SONVEX_TEXTWEIGHTS_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class WeightIndex {
 public:
  static constexpr std::size_t kStep = 128;

  // Made for bytes of UTF-8 text; throws std::bad_alloc without memory.
  void Make(std::string_view bytes);
  void Release() noexcept { std::vector<std::uint32_t>().swap(before_); }
  bool ready() const { return !before_.empty(); }
  std::size_t capacity() const { return before_.capacity(); }

  // What the characters that start before bytes[at] weigh (at <= bytes.size());
  // bytes are those the index was made for.
  std::int64_t WeightBefore(std::string_view bytes, std::size_t at) const;

 private:
  // before_[j]: the weight of the characters that start before byte j * kStep.
  // A weight is never more than the bytes (a wide character takes three), so
  // it fits 32 bits for any buffer a span reaches.
  std::vector<std::uint32_t> before_;
};

// What the characters that start in bytes[from, to) weigh.
std::int64_t WeighCharacters(std::string_view bytes, std::size_t from, std::size_t to);

#endif
