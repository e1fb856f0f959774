#include "TextWeights.h"

#include <algorithm>

#include "Text.h"

namespace {

// A byte that continues a UTF-8 sequence starts no character.
bool StartsCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

}  // namespace

std::int64_t WeighCharacters(std::string_view bytes, std::size_t from, std::size_t to) {
  const std::string_view text = bytes.substr(0, to);
  std::int64_t weight = 0;
  for (std::size_t at = from; at < to;) {
    // A character may run past `to`: it starts before it, so it counts. One
    // of one or two bytes is below U+0800, where no character is wide.
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 0x80) {
      const std::size_t run = sonvex::text::AsciiRunAt(text, at);
      weight += static_cast<std::int64_t>(run);
      at += run;
    } else if (byte < 0xE0) {
      if (StartsCharacter(bytes[at])) ++weight;
      ++at;
    } else {
      // The bytes a character takes after its first continue it and weigh nothing.
      const sonvex::text::Character character = sonvex::text::NextUtf8(bytes, at);
      weight += sonvex::text::CharacterWeight(character.codePoint);
      at += character.length;
    }
  }
  return weight;
}

void WeightIndex::Make(std::string_view bytes) {
  before_.clear();
  before_.reserve(bytes.size() / kStep + 1);
  std::int64_t weight = 0;
  for (std::size_t at = 0; at <= bytes.size(); at += kStep) {
    before_.push_back(static_cast<std::uint32_t>(weight));
    weight += WeighCharacters(bytes, at, std::min(bytes.size(), at + kStep));
  }
}

std::int64_t WeightIndex::WeightBefore(std::string_view bytes, std::size_t at) const {
  const std::size_t step = at / kStep;
  return std::int64_t{before_[step]} + WeighCharacters(bytes, step * kStep, at);
}
