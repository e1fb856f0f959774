#include "FlatStore.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "Int32Conversions.h"

namespace {

// A table of at most this many bytes keeps its memory from one load to the
// next, which is likely as small: a song's reload then allocates no table
// again. A bigger one gives its memory back, so that a small file after a big
// one holds little more than it needs.
constexpr std::size_t kKeptTableBytes = 4096;

template <typename Entry>
void Release(std::vector<Entry>& table) noexcept {
  std::vector<Entry>().swap(table);
}
void Release(Arena& arena) noexcept { arena.Release(); }
template <typename Key, typename Value, typename Less>
void Release(SortedTable<Key, Value, Less>& table) noexcept {
  table.Release();
}

// The tables a load fills, each given to action.
template <typename Action>
void ForEachTable(FlatStore& store, Action action) {
  action(store.idTags);
  action(store.sourceLines);
  action(store.timedTexts);
  action(store.texts);
  action(store.earlierTexts);
  action(store.lines);
  action(store.lineShapes);
  action(store.shapeParts);
  action(store.words);
  action(store.arena);
  action(store.pendingTimes);
}

}  // namespace

void FlatStore::Clear() noexcept {
  ForEachTable(*this, [](auto& table) noexcept {
    using Entry = typename std::remove_reference_t<decltype(table)>::value_type;
    if (table.capacity() <= kKeptTableBytes / sizeof(Entry)) {
      table.clear();
    } else {
      Release(table);
    }
  });
  textSize = 0;
  std::unordered_map<std::uint32_t, std::uint32_t>().swap(negativeShapes);
  index.Clear(index.MemoryInUse() <= kKeptTableBytes);
  queryIndex = QueryIndex();
  // The word pass's scratch stays for the next build, as new: what its
  // collected tag text held goes with the moved-out copy.
  if (wordScratch) {
    const Collected heldText = std::move(wordScratch->tagBuffer);
    *wordScratch = WordScratch{};
  }
  ForgetSharedShapes();
  timeOffset = 0;
  textsOutOfFileOrder = false;
  counts = TextCounts{};
  utf8Text = false;
  fileWeights.Release();
  arenaWeights.Release();
  fileSize = 0;
}

void FlatStore::ReleaseEmptyTables() noexcept {
  ForEachTable(*this, [](auto& table) noexcept {
    if (table.empty()) Release(table);
  });
  if (!index.ready()) index.Clear(false);
}

std::size_t FlatStore::MemoryInUse() const {
  return fileCapacity + arena.capacity() + sourceLines.capacity() * sizeof(std::uint32_t) +
         idTags.capacity() * sizeof(std::pair<Span, Span>) +
         timedTexts.capacity() * sizeof(std::pair<std::int32_t, std::uint32_t>) +
         texts.capacity() * sizeof(TimedText) +
         earlierTexts.capacity() * sizeof(std::pair<std::int32_t, std::uint32_t>) +
         negativeShapes.size() * 4 * sizeof(void*) + shapeParts.capacity() * sizeof(PartShape) +
         words.capacity() * sizeof(Word) + lines.capacity() * sizeof(LineTiming) +
         (lineShapes.capacity() + sharedShapes.capacity()) * sizeof(std::uint32_t) +
         pendingTimes.capacity() * sizeof(std::int32_t) + index.MemoryInUse() +
         queryIndex.MemoryInUse() +
         (fileWeights.capacity() + arenaWeights.capacity()) * sizeof(std::uint32_t);
}

Span FlatStore::Keep(std::string_view bytes) {
  // Offsets into the arena must stay below its flag bit.
  if (arena.size() + bytes.size() >= kInArena) throw std::bad_alloc();
  const auto offset = static_cast<std::uint32_t>(arena.size());
  arena.Append(bytes);
  return Span{offset | kInArena, static_cast<std::uint32_t>(bytes.size())};
}

Span FlatStore::KeepCollected(const Collected& collected, std::size_t sourceOffset) {
  if (collected.IsRun()) return SpanOfRun(sourceOffset + collected.RunBegin(), collected.size());
  return Keep(collected.View({}));
}

// A buffer much bigger than the file is given back, so that a big file's memory does not
// outlive its load.
void FlatStore::TakeBuffer(std::size_t size) {
  // The loader's byte count is signed 32-bit: no buffer beyond it, as for a
  // file of 2^31 - 1 bytes, whose NUL would not fit.
  if (size >= static_cast<std::size_t>(Int32Limits::max())) throw std::bad_alloc();
  const std::size_t needed = size + 1;
  constexpr std::size_t kSlack = std::size_t{1} << 20;
  if (fileCapacity < needed || fileCapacity > 2 * needed + kSlack) {
    file.reset();
    fileCapacity = 0;
    file = std::make_unique_for_overwrite<char[]>(needed);
    fileCapacity = needed;
  }
  fileSize = size;
  file[size] = '\0';
}

bool FlatStore::HoldsBytes(std::string_view bytes) const {
  const auto inside = [&](const char* begin, std::size_t size) {
    return size > 0 && !bytes.empty() && std::less_equal<const char*>()(begin, bytes.data()) &&
           std::less<const char*>()(bytes.data(), begin + size);
  };
  return inside(file.get(), fileCapacity) || inside(arena.data(), arena.capacity());
}

void FlatStore::StoreTimedTextInAnyOrder(std::int32_t time, std::uint32_t text) {
  timedTexts.Store(time, text,
                   [this](const std::pair<std::int32_t, std::uint32_t>& earlier, std::uint32_t by) {
                     if (earlier.second != by) earlierTexts.push_back(earlier);
                   });
}

bool FlatStore::Settle() noexcept {
  // Each entry settling displaces was stored out of order: room for that
  // many first, so that keeping them cannot fail.
  bool room = true;
  try {
    earlierTexts.reserve(earlierTexts.size() + timedTexts.unsettled());
  } catch (...) {
    room = false;
  }
  const bool moved = timedTexts.Settle(
      [&](const std::pair<std::int32_t, std::uint32_t>& earlier, std::uint32_t by) noexcept {
        if (room && earlier.second != by) earlierTexts.push_back(earlier);
      });
  // The texts displaced at once come first within a time, as in the file.
  std::stable_sort(earlierTexts.begin(), earlierTexts.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  if (moved) {
    textsOutOfFileOrder = true;
    NumberTextsByTime();
  }
  idTags.Settle();
  return room;
}

// Texts numbered in the order their first time comes, so that the build,
// which goes through the times in order, reads the texts in order too: keys
// out of order cost a sort, not a miss of the cache at every line. The
// earlier texts of a time follow; texts neither keeps any more go. Without
// memory for the numbers and the texts in their new order, they stay as they are.
void FlatStore::NumberTextsByTime() noexcept {
  constexpr std::uint32_t kUnnumbered = ~std::uint32_t{0};
  const std::unique_ptr<std::uint32_t[]> number(new (std::nothrow) std::uint32_t[texts.size()]);
  const std::unique_ptr<TimedText[]> inOrder(new (std::nothrow) TimedText[texts.size()]);
  if (!number || !inOrder) return;
  std::fill(number.get(), number.get() + texts.size(), kUnnumbered);
  std::uint32_t numbered = 0;
  for (std::size_t i = 0; i < timedTexts.size(); ++i) {
#if defined(__GNUC__)
    // The texts are read in no order: the ones some times ahead are asked for now.
    if (constexpr std::size_t kAhead = 16; i + kAhead < timedTexts.size()) {
      __builtin_prefetch(&texts[timedTexts[i + kAhead].second]);
      __builtin_prefetch(&number[timedTexts[i + kAhead].second]);
    }
#endif
    std::uint32_t& text = number[timedTexts[i].second];
    if (text == kUnnumbered) {
      text = numbered++;
      inOrder[text] = texts[timedTexts[i].second];
    }
  }
  for (auto& [time, earlier] : earlierTexts) {
    std::uint32_t& text = number[earlier];
    if (text == kUnnumbered) {
      text = numbered++;
      inOrder[text] = texts[earlier];
    }
    earlier = text;
  }
  timedTexts.RenumberValues([&](std::uint32_t text) { return number[text]; });
  std::copy(inOrder.get(), inOrder.get() + numbered, texts.begin());
  texts.resize(numbered);
}

std::uint64_t NameLess::Prefix(Span name) const {
  const std::string_view bytes = store->Bytes(name);
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const auto byte = i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u;
    prefix = (prefix << 8) | byte;
  }
  return prefix;
}

bool NameLess::operator()(Span a, Span b) const { return (*this)(store->Bytes(a), b); }
bool NameLess::operator()(Span a, std::string_view b) const {
  return std::string_view(store->Bytes(a)).compare(b) < 0;
}
bool NameLess::operator()(std::string_view a, Span b) const {
  return a.compare(store->Bytes(b)) < 0;
}

std::uint32_t FlatStore::StoreShape(const Shape& shape) {
  const std::uint32_t name = NextShapeName(
      shape.partCount < 0 ? kTooManyPartsCode : static_cast<std::uint32_t>(shape.partCount));
  const std::size_t stored = shape.partCount < 0 ? 2 : static_cast<std::size_t>(shape.partCount);
  // Most shapes have one part.
  if (stored > 0) shapeParts.push_back(shape.parts[0]);
  if (stored > 1) shapeParts.push_back(shape.parts[1]);
  return name;
}

void FlatStore::MakeSharedShapes() {
  sharedShapes.assign(texts.size(), kNoShape);
  for (std::size_t line = 0; line < lines.size(); ++line) {
    const auto& [start, text] = timedTexts[line];
    if (start >= 0) sharedShapes[text] = lineShapes[line];
  }
}

void FlatStore::ForgetSharedShapes() noexcept {
  textsBuiltBelow = 0;
  std::vector<std::uint32_t>().swap(sharedShapes);
}

// ---- built lines as values ----

std::pair<std::int32_t, LyricLine> LineValue(const FlatStore& store, std::size_t i) {
  const LineTimes lines(store);
  const std::int32_t start = lines.Start(i);
  LyricLine line;
  line.partCount = static_cast<std::int32_t>(lines.Parts(i));
  for (std::size_t j = 0; j < 2; ++j) {
    const PartShape& part = store.PartOfLine(i, j);
    line.partRole[j] = part.role();
    line.partEnd[j] = lines.PartEnd(i, j);
    line.partText[j] = store.PartString(part);
    line.partWords[j].reserve(part.wordCount());
    for (std::uint32_t k = part.firstWord(); k < part.firstWord() + part.wordCount(); ++k) {
      line.partWords[j].push_back(LyricItem{FlatStore::WordTime(store.words[k], start),
                                            std::string(store.Bytes(store.WordText(part, k)))});
    }
  }
  return {start, std::move(line)};
}

LineTable LineValues(const FlatStore& store) {
  LineTable table;
  table.reserve(store.lines.size());
  for (std::size_t i = 0; i < store.lines.size(); ++i) table.push_back(LineValue(store, i));
  return table;
}

void FlatStore::RebuildIndex() noexcept {
  try {
    index.Make(LineTimes(*this));
    queryIndex = QueryIndex(*this);
  } catch (...) {
    // Out of memory: the queries make their own part index, or answer as an
    // empty store; without the query index they walk.
    index = PartIndex();
    queryIndex = QueryIndex();
  }
}
