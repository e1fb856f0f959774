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
  const std::string_view text = text::TextOf(bytes, text::kUtf8);
  if (detection.evidence == text::Evidence::ValidUtf8) {
    // The detector found its window's text well-formed, and that text ends
    // where a character does: what follows it decides.
    const std::size_t checked = text::TextOf(text::DetectorWindow(bytes), text::kUtf8).size();
    return {text::kUtf8, text::Evidence::ValidUtf8, text::IsValidUtf8(text.substr(checked))};
  }
  // A window cut inside a character is no UTF-8 to the detector: the whole text decides.
  if (text::IsValidUtf8(text)) {
    return {text::kUtf8, text::Evidence::ValidUtf8, true};
  }
  return {detection.codePage, detection.evidence, false};
}

void DecodeFileBuffer(FlatStore& store, const FoundEncoding& found) {
  const std::string_view text =
      text::TextOf(std::string_view(store.file.get(), store.fileSize), found.codePage);
  if (found.utf8AsItStands) {
    // Only the byte-order mark goes, and what follows the first NUL.
    if (text.data() != store.file.get()) std::memmove(store.file.get(), text.data(), text.size());
    store.fileSize = text.size();
    store.file[text.size()] = '\0';
    return;
  }
  // One pass into a buffer of the most the text can decode to, then the text
  // moves into one of its exact size. Spans reach 2^31 - 1 bytes of the file
  // buffer, and its NUL must fit.
  constexpr auto kTooLong = static_cast<std::size_t>(Int32Limits::max());
  const std::size_t bound = std::min(text::DecodedSizeBound(text, found.codePage), kTooLong);
  auto decoded = std::make_unique_for_overwrite<char[]>(bound + 1);
  const std::size_t size = text::DecodeToUtf8(text, found.codePage, decoded.get(), bound);
  if (size >= kTooLong) throw std::bad_alloc();
  if (size < bound) {
    auto exact = std::make_unique_for_overwrite<char[]>(size + 1);
    std::memcpy(exact.get(), decoded.get(), size);
    decoded = std::move(exact);
  }
  decoded[size] = '\0';
  store.file = std::move(decoded);
  store.fileCapacity = size + 1;
  store.fileSize = size;
}

namespace {

// A part's words whose texts span fewer bytes than this are weighed as they
// are read, in a bounded time (eight steps of the index): only a longer part
// needs the index.
constexpr std::size_t kIndexedSpan = 8 * WeightIndex::kStep;

// Only a part of two words or more is weighed by its characters, from its
// first word's text to a later one's: words that lie apart with the tags
// between them.
bool NeedsIndex(const FlatStore& store, const PartShape& part) {
  if (part.wordCount() <= 1) return false;
  const std::uint64_t begin = store.words[part.firstWord()].offset;
  const std::uint64_t end = part.end + std::uint64_t{store.WordGap(part)} * (part.wordCount() - 1);
  return end < begin || end - begin >= kIndexedSpan;
}

}  // namespace

bool MakeWeightIndexes(FlatStore& store) noexcept {
  if (std::none_of(store.shapeParts.begin(), store.shapeParts.end(),
                   [&](const PartShape& part) { return NeedsIndex(store, part); })) {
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
