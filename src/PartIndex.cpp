#include "PartIndex.h"

#include <algorithm>
#include <limits>

namespace {
constexpr std::int32_t kNoEnd = std::numeric_limits<std::int32_t>::min();
}

PartIndex::PartIndex(std::span<const LineTiming> lines) {
  firstPart_.reserve(lines.size() + 1);
  std::int32_t total = 0;
  for (const LineTiming& line : lines) {
    firstPart_.push_back(total);
    total += std::clamp(line.partCount, 0, 2);
  }
  firstPart_.push_back(total);
  partTotal_ = total;

  while (leafBase_ < static_cast<std::size_t>(total)) leafBase_ *= 2;
  windowMax_.assign(2 * leafBase_, kNoEnd);
  std::size_t leaf = leafBase_;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::int32_t windowEnd = i + 1 < lines.size() ? lines[i + 1].start : kNoEnd;
    for (std::size_t j = 0; j < static_cast<std::size_t>(std::clamp(lines[i].partCount, 0, 2));
         ++j) {
      windowEnd = std::max(windowEnd, lines[i].partEnd[j]);
      windowMax_[leaf++] = windowEnd;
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

PartIndex::Place PartIndex::PlaceOf(std::int32_t part, std::size_t lines) const {
  // The last line whose parts begin at or before `part` holds it; lines
  // without parts before it share its first number and come earlier.
  lines = std::min(lines, firstPart_.size() - 1);
  for (std::size_t line = lines; line > 0 && line + 2 > lines; --line) {
    if (firstPart_[line - 1] <= part && part < firstPart_[line]) {
      return {line - 1, static_cast<std::size_t>(part - firstPart_[line - 1])};
    }
  }
  const auto lineEnd = firstPart_.begin() + static_cast<std::ptrdiff_t>(lines);
  const auto after = std::upper_bound(firstPart_.begin(), lineEnd, part);
  const auto line = static_cast<std::size_t>(after - firstPart_.begin()) - 1;
  return {line, static_cast<std::size_t>(part - firstPart_[line])};
}

std::int32_t PartIndex::FirstHolding(std::int32_t lo, std::int32_t hi, std::int32_t t) const {
  if (lo >= hi) return -1;
  // Up from lo's leaf to the first subtree to its right that holds an end at
  // or after t, then down to that subtree's first such leaf.
  std::size_t node = leafBase_ + static_cast<std::size_t>(lo);
  while (windowMax_[node] < t) {
    while (node % 2 == 1) node /= 2;  // a right child: its parent's right is further up
    if (node == 0) return -1;         // past the root: no part holds t
    ++node;
  }
  while (node < leafBase_) {
    node *= 2;
    if (windowMax_[node] < t) ++node;
  }
  const auto found = static_cast<std::int32_t>(node - leafBase_);
  return found < hi ? found : -1;
}
