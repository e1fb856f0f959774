#include "TimeTexts.h"

#include <algorithm>
#include <utility>

#include "Builder.h"

namespace time_texts {
namespace {

// The earlier texts of the time at index i of timedTexts, as a range of earlierTexts.
std::pair<std::size_t, std::size_t> EarlierRange(const FlatStore& store, std::size_t i) {
  const std::int32_t time = store.timedTexts[i].first;
  struct ByTime {
    bool operator()(const std::pair<std::int32_t, std::uint32_t>& entry, std::int32_t t) const {
      return entry.first < t;
    }
    bool operator()(std::int32_t t, const std::pair<std::int32_t, std::uint32_t>& entry) const {
      return t < entry.first;
    }
  };
  const auto [begin, end] =
      std::equal_range(store.earlierTexts.begin(), store.earlierTexts.end(), time, ByTime{});
  return {static_cast<std::size_t>(begin - store.earlierTexts.begin()),
          static_cast<std::size_t>(end - store.earlierTexts.begin())};
}

// The index in timedTexts of a position counted from 1; none past the table.
std::optional<std::size_t> TimeIndex(const FlatStore& store, std::int32_t position) {
  if (position < 1 || static_cast<std::size_t>(position) > store.timedTexts.size()) return {};
  return static_cast<std::size_t>(position) - 1;
}

}  // namespace

std::int32_t TextCount(const FlatStore& store, std::int32_t position) {
  const std::optional<std::size_t> i = TimeIndex(store, position);
  if (!i) return 0;
  const auto [begin, end] = EarlierRange(store, *i);
  return static_cast<std::int32_t>(end - begin + 1);
}

std::optional<std::string> ShownText(const FlatStore& store, std::int32_t position,
                                     std::int32_t k) {
  const std::optional<std::size_t> i = TimeIndex(store, position);
  if (!i || k < 0) return {};
  const auto [begin, end] = EarlierRange(store, *i);
  const auto count = end - begin + 1;
  if (static_cast<std::size_t>(k) >= count) return {};
  const std::uint32_t text = static_cast<std::size_t>(k) + 1 == count
                                 ? store.timedTexts[*i].second
                                 : store.earlierTexts[begin + static_cast<std::size_t>(k)].second;
  // The text is built as its line: in a store of its own, under the line's
  // start and end, which decide what the builder keeps of it.
  const std::string_view bytes = store.Bytes(store.texts[text].text);
  FlatStore line;
  line.TakeBuffer(bytes.size());
  std::copy(bytes.begin(), bytes.end(), line.file.get());
  line.texts.push_back(TimedText{FlatStore::SpanOfRun(0, bytes.size())});
  const std::int32_t start = store.timedTexts[*i].first;
  line.StoreTimedText(start, 0);
  const std::int32_t lineEnd =
      *i + 1 < store.timedTexts.size() ? store.timedTexts[*i + 1].first : LastLineEnd;
  BuildLine(line, start, lineEnd, 0, nullptr);
  std::string shown;
  for (std::size_t j = 0; j < LineTimes(line).Parts(0); ++j) {
    if (j > 0) shown += ' ';
    shown += line.PartString(line.PartOfLine(0, j));
  }
  return shown;
}

}  // namespace time_texts
