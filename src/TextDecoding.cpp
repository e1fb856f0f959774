#include "TextDecoding.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "Int32Conversions.h"

namespace text_decoding {

namespace text = sonvex::text;

FoundEncoding FindEncoding(std::string_view bytes) {
  const text::Detection detection = text::DetectEncoding(bytes);
  if (detection.evidence == text::Evidence::ByteOrderMark ||
      detection.evidence == text::Evidence::Utf16Pattern) {
    return {
        detection.codePage, detection.evidence,
        detection.codePage == text::kUtf8 && text::IsValidUtf8(text::TextOf(bytes, text::kUtf8))};
  }
  // The detector looks at the first bytes only: beyond them the whole text decides.
  if (detection.evidence == text::Evidence::ValidUtf8 && bytes.size() <= text::kDetectorWindow) {
    return {text::kUtf8, text::Evidence::ValidUtf8, true};
  }
  if (text::IsValidUtf8(text::TextOf(bytes, text::kUtf8))) {
    return {text::kUtf8, text::Evidence::ValidUtf8, true};
  }
  return {detection.codePage, detection.evidence, false};
}

void DecodeFileBuffer(FlatStore& store, const FoundEncoding& found) {
  const std::string_view text =
      text::TextOf(std::string_view(store.file.get(), store.fileSize), found.codePage);
  if (found.utf8AsItStands) {
    // Only the byte-order mark goes, and what follows the first NUL.
    std::memmove(store.file.get(), text.data(), text.size());
    store.fileSize = text.size();
    store.file[text.size()] = '\0';
    return;
  }
  const std::size_t size = text::DecodeToUtf8(text, found.codePage, nullptr, 0);
  // Spans reach 2^31 - 1 bytes of the file buffer, and its NUL must fit.
  if (size >= static_cast<std::size_t>(Int32Limits::max())) throw std::bad_alloc();
  auto decoded = std::make_unique_for_overwrite<char[]>(size + 1);
  text::DecodeToUtf8(text, found.codePage, decoded.get(), size);
  decoded[size] = '\0';
  store.file = std::move(decoded);
  store.fileCapacity = size + 1;
  store.fileSize = size;
}

bool MakeWeightIndexes(FlatStore& store) noexcept {
  // Only a part of two words or more is weighed by its characters.
  if (std::none_of(store.shapeParts.begin(), store.shapeParts.end(),
                   [](const PartShape& part) { return part.wordCount > 1; })) {
    return true;
  }
  try {
    store.fileWeights.Make(std::string_view(store.file.get(), store.fileSize));
    store.arenaWeights.Make(std::string_view(store.arena.data(), store.arena.size()));
    return true;
  } catch (...) {
    store.fileWeights.Release();
    store.arenaWeights.Release();
    return false;
  }
}

std::int64_t TextWeight(const FlatStore& store, Span span) {
  if (!store.utf8Text) return span.length;
  const bool inArena = (span.offset & kInArena) != 0;
  const std::string_view buffer = inArena ? std::string_view(store.arena.data(), store.arena.size())
                                          : std::string_view(store.file.get(), store.fileSize);
  const WeightIndex& index = inArena ? store.arenaWeights : store.fileWeights;
  const std::size_t from = span.offset & ~kInArena;
  const std::size_t to = from + span.length;
  if (!index.ready()) return WeighCharacters(buffer, from, to);
  return index.WeightBefore(buffer, to) - index.WeightBefore(buffer, from);
}

}  // namespace text_decoding
