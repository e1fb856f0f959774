#include "PartIndex.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "FlatStore.h"

namespace {
constexpr std::int32_t kNoEnd = std::numeric_limits<std::int32_t>::min();
}  // namespace

void PartIndex::Clear(bool keepMemory) noexcept {
  if (keepMemory) {
    firstPart_.clear();
    windowMax_.clear();
  } else {
    std::vector<std::int32_t>().swap(firstPart_);
    std::vector<std::int32_t>().swap(windowMax_);
  }
  leafBase_ = 1;
  partTotal_ = 0;
  lyricsEnd_ = 0;
  ready_ = false;
}

PartIndex::PartIndex(LineTimes lines) { Make(lines); }

void PartIndex::Make(LineTimes lines) {
  Clear(true);
  // Entry k counts the parts before line k * kBlockLines; the last entry's
  // line is the last such line at or before the end.
  firstPart_.resize(lines.size() / kBlockLines + 1);
  std::int32_t total = 0;
  std::size_t line = 0;
  for (std::int32_t& first : firstPart_) {
    first = total;
    for (const std::size_t end = std::min(line + kBlockLines, lines.size()); line < end; ++line) {
      total += static_cast<std::int32_t>(lines.Parts(line));
    }
  }
  partTotal_ = total;

  const auto blocks = static_cast<std::size_t>((total + kBlockParts - 1) / kBlockParts);
  while (leafBase_ < blocks) leafBase_ *= 2;
  windowMax_.assign(2 * leafBase_, kNoEnd);
  std::int32_t* const blockEnds = windowMax_.data() + leafBase_;
  // The latest window end of the block of parts `part` is in, kept until the block is full.
  std::int32_t blockEnd = kNoEnd;
  std::size_t part = 0;
  const auto addPart = [&](std::int32_t windowEnd) {
    blockEnd = std::max(blockEnd, windowEnd);
    if (++part % kBlockParts == 0) {
      blockEnds[part / kBlockParts - 1] = std::exchange(blockEnd, kNoEnd);
    }
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t parts = lines.Parts(i);
    if (parts == 0) continue;
    // The first part's window ends at the later of the next line's start and
    // its own end; the second's, at the later of that and its own end.
    const std::int32_t next = i + 1 < lines.size() ? lines.Start(i + 1) : kNoEnd;
    const std::int32_t firstEnd = std::max(next, lines.PartEnd(i, 0));
    addPart(firstEnd);
    if (parts == 2) addPart(std::max(firstEnd, lines.PartEnd(i, 1)));
  }
  if (part % kBlockParts != 0) blockEnds[part / kBlockParts] = blockEnd;
  for (std::size_t node = leafBase_ - 1; node >= 1; --node) {
    windowMax_[node] = std::max(windowMax_[2 * node], windowMax_[2 * node + 1]);
  }

  if (!lines.empty()) {
    const std::size_t last = lines.size() - 1;
    lyricsEnd_ = lines.Parts(last) == 0 ? lines.Start(last)
                 : lines.Parts(last) == 1
                     ? lines.PartEnd(last, 0)
                     : std::max(lines.PartEnd(last, 0), lines.PartEnd(last, 1));
  }
  ready_ = true;
}

std::int32_t PartIndex::firstPart(LineTimes lines, std::size_t line) const {
  std::int32_t first = firstPart_[line / kBlockLines];
  for (std::size_t i = line / kBlockLines * kBlockLines; i < line; ++i) {
    first += static_cast<std::int32_t>(lines.Parts(i));
  }
  return first;
}

PartIndex::Place PartIndex::PlaceOf(LineTimes lines, std::int32_t part) const {
  // The last block whose parts begin at or before `part` holds its line;
  // lines without parts before it share its first number and come earlier.
  const auto after = std::upper_bound(firstPart_.begin(), firstPart_.end(), part);
  const auto block = static_cast<std::size_t>(after - firstPart_.begin()) - 1;
  std::size_t line = block * kBlockLines;
  std::int32_t first = firstPart_[block];
  while (first + static_cast<std::int32_t>(lines.Parts(line)) <= part) {
    first += static_cast<std::int32_t>(lines.Parts(line));
    ++line;
  }
  return {line, static_cast<std::size_t>(part - first)};
}

PartIndex::PartPlace PartIndex::Settled(LineTimes lines, PartPlace at) const {
  // Every window holds the earliest time.
  ScanTo(lines, at, at.part + 1, kNoEnd);
  return at;
}

bool PartIndex::ScanTo(LineTimes lines, PartPlace& at, std::int32_t to, std::int32_t t) const {
  std::int32_t part = at.part;
  std::size_t line = at.line;
  std::size_t slot = at.slot;
  std::size_t idle = 0;  // lines without parts passed one after another
  bool found = false;
  // A part below `to` lies at or after the place: the walk stays in the lines.
  while (!found && part < to && line < lines.size()) {
    const std::size_t parts = lines.Parts(line);
    if (slot >= parts) {
      // Past a few lines without parts, the index finds the line: a long run
      // of them costs no walk.
      if (++idle > kNearLines) {
        const Place place = PlaceOf(lines, part);
        line = place.line;
        slot = place.slot;
      } else {
        ++line;
        slot = 0;
      }
      continue;
    }
    idle = 0;
    // The window ends of a line's parts grow from slot to slot.
    std::int32_t windowEnd = line + 1 < lines.size() ? lines.Start(line + 1) : kNoEnd;
    for (std::size_t j = 0; j < slot; ++j) windowEnd = std::max(windowEnd, lines.PartEnd(line, j));
    for (; slot < parts && part < to; ++slot, ++part) {
      windowEnd = std::max(windowEnd, lines.PartEnd(line, slot));
      if (windowEnd >= t) {
        found = true;
        break;
      }
    }
  }
  at = {part, line, slot};
  return found;
}

std::int32_t PartIndex::FirstBlockHolding(std::int32_t block, std::int32_t t) const {
  if (static_cast<std::size_t>(block) >= leafBase_) return -1;
  // Up from the block's leaf to the first subtree at or to its right that
  // holds an end at or after t, then down to that subtree's first such block.
  std::size_t node = leafBase_ + static_cast<std::size_t>(block);
  while (windowMax_[node] < t) {
    while (node % 2 == 1) node /= 2;  // a right child: its parent's right is further up
    if (node == 0) return -1;         // past the root: no block holds t
    ++node;
  }
  while (node < leafBase_) {
    node *= 2;
    if (windowMax_[node] < t) ++node;
  }
  return static_cast<std::int32_t>(node - leafBase_);
}

PartIndex::PartPlace PartIndex::FirstHoldingFrom(LineTimes lines, PartPlace from, std::int32_t hi,
                                                 std::int32_t t) const {
  constexpr PartPlace kNone{-1, 0, 0};
  if (from.part >= hi) return kNone;
  // The rest of from's block, part by part.
  const std::int32_t blockEnd = std::min((from.part / kBlockParts + 1) * kBlockParts, hi);
  if (ScanTo(lines, from, blockEnd, t)) return from;
  if (blockEnd >= hi) return kNone;
  // That block holds t in one of its parts: the first of them, if it is before hi.
  const std::int32_t block = FirstBlockHolding(blockEnd / kBlockParts, t);
  if (block < 0) return kNone;
  const std::int32_t first = block * kBlockParts;
  const Place place = PlaceOf(lines, first);
  PartPlace at{first, place.line, place.slot};
  return ScanTo(lines, at, std::min(first + kBlockParts, hi), t) ? at : kNone;
}
