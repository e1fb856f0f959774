#include "PartIndex.h"

#include <algorithm>
#include <limits>

namespace {
constexpr std::int32_t kNoEnd = std::numeric_limits<std::int32_t>::min();

std::size_t PartsOf(const LineTiming& line) { return static_cast<std::size_t>(PartsOfLine(line)); }

// The end of the window of part `slot` of line `line`.
std::int32_t WindowEnd(std::span<const LineTiming> lines, std::size_t line, std::size_t slot) {
  std::int32_t windowEnd = line + 1 < lines.size() ? lines[line + 1].start : kNoEnd;
  for (std::size_t j = 0; j <= slot; ++j) windowEnd = std::max(windowEnd, lines[line].partEnd[j]);
  return windowEnd;
}
}  // namespace

PartIndex::PartIndex(std::span<const LineTiming> lines) {
  firstPart_.reserve(lines.size() / kBlockLines + 1);
  std::int32_t total = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i % kBlockLines == 0) firstPart_.push_back(total);
    total += static_cast<std::int32_t>(PartsOf(lines[i]));
  }
  if (lines.size() % kBlockLines == 0) firstPart_.push_back(total);
  partTotal_ = total;

  const auto blocks = static_cast<std::size_t>((total + kBlockParts - 1) / kBlockParts);
  while (leafBase_ < blocks) leafBase_ *= 2;
  windowMax_.assign(2 * leafBase_, kNoEnd);
  std::size_t part = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (std::size_t j = 0; j < PartsOf(lines[i]); ++j, ++part) {
      std::int32_t& blockEnd = windowMax_[leafBase_ + part / kBlockParts];
      blockEnd = std::max(blockEnd, WindowEnd(lines, i, j));
    }
  }
  for (std::size_t node = leafBase_ - 1; node >= 1; --node) {
    windowMax_[node] = std::max(windowMax_[2 * node], windowMax_[2 * node + 1]);
  }

  if (!lines.empty()) {
    const LineTiming& last = lines.back();
    lyricsEnd_ = last.partCount <= 0   ? last.start
                 : last.partCount == 1 ? last.partEnd[0]
                                       : std::max(last.partEnd[0], last.partEnd[1]);
  }
  ready_ = true;
}

std::int32_t PartIndex::firstPart(std::span<const LineTiming> lines, std::size_t line) const {
  std::int32_t first = firstPart_[line / kBlockLines];
  for (std::size_t i = line / kBlockLines * kBlockLines; i < line; ++i) {
    first += static_cast<std::int32_t>(PartsOf(lines[i]));
  }
  return first;
}

PartIndex::Place PartIndex::PlaceOf(std::span<const LineTiming> lines, std::int32_t part) const {
  // The last block whose parts begin at or before `part` holds its line;
  // lines without parts before it share its first number and come earlier.
  const auto after = std::upper_bound(firstPart_.begin(), firstPart_.end(), part);
  const auto block = static_cast<std::size_t>(after - firstPart_.begin()) - 1;
  std::size_t line = block * kBlockLines;
  std::int32_t first = firstPart_[block];
  while (first + static_cast<std::int32_t>(PartsOf(lines[line])) <= part) {
    first += static_cast<std::int32_t>(PartsOf(lines[line]));
    ++line;
  }
  return {line, static_cast<std::size_t>(part - first)};
}

std::int32_t PartIndex::FirstHoldingIn(std::span<const LineTiming> lines, std::int32_t from,
                                       std::int32_t to, std::int32_t t) const {
  if (from >= to) return -1;
  const Place place = PlaceOf(lines, from);
  std::size_t line = place.line;
  std::size_t slot = place.slot;
  for (std::int32_t part = from; part < to; ++part) {
    if (WindowEnd(lines, line, slot) >= t) return part;
    // The next part: the next slot, or the first of the next line with parts.
    if (++slot == PartsOf(lines[line])) {
      slot = 0;
      do ++line;
      while (line < lines.size() && PartsOf(lines[line]) == 0);
    }
  }
  return -1;
}

std::int32_t PartIndex::FirstHolding(std::span<const LineTiming> lines, std::int32_t lo,
                                     std::int32_t hi, std::int32_t t) const {
  if (lo >= hi) return -1;
  // The rest of lo's block, part by part.
  const std::int32_t block = lo / kBlockParts;
  const std::int32_t blockEnd = std::min((block + 1) * kBlockParts, hi);
  if (const std::int32_t found = FirstHoldingIn(lines, lo, blockEnd, t); found >= 0) return found;
  if (blockEnd >= hi) return -1;
  // Up from the next block's leaf to the first subtree to its right that
  // holds an end at or after t, then down to that subtree's first such block.
  std::size_t node = leafBase_ + static_cast<std::size_t>(block + 1);
  while (windowMax_[node] < t) {
    while (node % 2 == 1) node /= 2;  // a right child: its parent's right is further up
    if (node == 0) return -1;         // past the root: no block holds t
    ++node;
  }
  while (node < leafBase_) {
    node *= 2;
    if (windowMax_[node] < t) ++node;
  }
  // That block holds t in one of its parts: the first of them, if it is before hi.
  const auto found = static_cast<std::int32_t>(node - leafBase_) * kBlockParts;
  return FirstHoldingIn(lines, found, std::min(found + kBlockParts, hi), t);
}

namespace {
// Moves a place whose slot is past its line's parts to the next line's first
// slot, at most `steps` times; false when the place is still past them.
bool SettlePlace(std::span<const LineTiming> lines, PartIndex::PartPlace& at, std::size_t& steps) {
  while (at.line < lines.size() && at.slot >= PartsOf(lines[at.line])) {
    if (steps == 0) return false;
    --steps;
    ++at.line;
    at.slot = 0;
  }
  return true;
}
}  // namespace

PartIndex::PartPlace PartIndex::PlaceFrom(std::span<const LineTiming> lines, PartPlace from,
                                          std::int32_t part) const {
  std::size_t steps = kNearLines;
  while (SettlePlace(lines, from, steps) && from.line < lines.size()) {
    if (from.part == part) return from;
    ++from.part;
    ++from.slot;
  }
  const Place place = PlaceOf(lines, part);
  return {part, place.line, place.slot};
}

PartIndex::PartPlace PartIndex::FirstHoldingFrom(std::span<const LineTiming> lines, PartPlace from,
                                                 std::int32_t hi, std::int32_t t) const {
  std::size_t steps = kNearLines;
  while (from.part < hi) {
    if (!SettlePlace(lines, from, steps) || from.line == lines.size()) {
      const std::int32_t found = FirstHolding(lines, from.part, hi, t);
      if (found < 0) break;
      const Place place = PlaceOf(lines, found);
      return {found, place.line, place.slot};
    }
    if (WindowEnd(lines, from.line, from.slot) >= t) return from;
    ++from.part;
    ++from.slot;
  }
  return {-1, 0, 0};
}
