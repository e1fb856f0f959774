#include "QueryIndex.h"

#include <algorithm>
#include <limits>
#include <span>

#include "FlatStore.h"
#include "Queries.h"

namespace {

// Parts of up to this many timed words are searched word by word.
constexpr std::size_t kScanWords = 64;
// The words of a block share one minimum; a search reads one block word by word.
constexpr std::size_t kBlockWords = 32;

// The time the builder gave word k of the store: kAtLineStart for the words
// at a line's start.
std::int32_t StoredTime(const FlatStore& store, std::size_t k) { return store.words[k].time; }

// A part's timed words as the highlight searches them, in the store's words:
// from the first with a time of its own up to before the last word.
struct TimedWords {
  std::size_t begin = 0;
  std::size_t end = 0;
};

TimedWords TimedWordsOf(const PartShape& part, std::size_t atLineStart) {
  const std::size_t first = part.firstWord();
  if (part.wordCount() < 2) return {first, first};
  const std::size_t last = first + part.wordCount() - 1;
  return {std::min(first + atLineStart, last), last};
}

// The last word of [begin, end) whose time is at or before t, read one by one.
std::size_t ScanBack(const FlatStore& store, std::size_t begin, std::size_t end, std::int64_t t) {
  for (std::size_t k = end; k > begin;) {
    --k;
    if (StoredTime(store, k) <= t) return k;
  }
  return QueryIndex::npos;
}

// The first k of [begin, end) where `after` holds, when it holds from some k on.
template <typename Predicate>
std::size_t FirstWhere(std::size_t begin, std::size_t end, Predicate after) {
  while (begin < end) {
    const std::size_t middle = begin + (end - begin) / 2;
    if (after(middle)) {
      end = middle;
    } else {
      begin = middle + 1;
    }
  }
  return begin;
}

}  // namespace

std::size_t WordsAtLineStart(const FlatStore& store, const PartShape& part) {
  if ((part.flags() & kStartsAtLine) == 0) return 0;
  // Every word after the first closed word tag has a time of its own.
  const std::size_t begin = part.firstWord();
  const std::size_t end = begin + part.wordCount();
  return FirstWhere(begin, end,
                    [&](std::size_t k) { return StoredTime(store, k) != kAtLineStart; }) -
         begin;
}

QueryIndex::QueryIndex(const FlatStore& store) {
  firstTextLine_ = queries::FirstLineWithText(store);
  for (const PartShape& part : store.shapeParts) {
    // A part's timed words are fewer than its words, however many lead it:
    // a part of few words needs no look at its line's start.
    if (part.wordCount() <= kScanWords + 1) continue;
    const TimedWords words = TimedWordsOf(part, WordsAtLineStart(store, part));
    if (words.end - words.begin <= kScanWords) continue;
    bool ordered = true;
    for (std::size_t k = words.begin + 1; k < words.end && ordered; ++k) {
      ordered = StoredTime(store, k - 1) <= StoredTime(store, k);
    }
    if (ordered) continue;
    const std::size_t at = suffixMinima_.size();
    const std::size_t blocks = (words.end - words.begin + kBlockWords - 1) / kBlockWords;
    unorderedParts_.push_back(UnorderedPart{part.firstWord(), static_cast<std::uint32_t>(at)});
    suffixMinima_.resize(at + blocks);
    std::int32_t minimum = std::numeric_limits<std::int32_t>::max();
    for (std::size_t block = blocks; block-- > 0;) {
      const std::size_t from = words.begin + block * kBlockWords;
      const std::size_t to = std::min(from + kBlockWords, words.end);
      for (std::size_t k = from; k < to; ++k) minimum = std::min(minimum, StoredTime(store, k));
      suffixMinima_[at + block] = minimum;
    }
  }
  suffixMinima_.shrink_to_fit();
  unorderedParts_.shrink_to_fit();
  std::ranges::sort(unorderedParts_, {}, &UnorderedPart::firstWord);
  ready_ = true;
}

std::size_t QueryIndex::LastWordBy(const FlatStore& store, const PartShape& part,
                                   std::size_t atLineStart, std::int64_t t) const {
  const TimedWords words = TimedWordsOf(part, atLineStart);
  const auto isLater = [&](std::size_t k) { return StoredTime(store, k) > t; };
  std::size_t found = npos;
  if (!ready_ || words.end - words.begin <= kScanWords) {
    found = ScanBack(store, words.begin, words.end, t);
  } else if (const auto entry = std::ranges::lower_bound(unorderedParts_, part.firstWord(), {},
                                                         &UnorderedPart::firstWord);
             entry == unorderedParts_.end() || entry->firstWord != part.firstWord()) {
    // Times that never decrease: the words later than t come last.
    const std::size_t later = FirstWhere(words.begin, words.end, isLater);
    if (later > words.begin) found = later - 1;
  } else {
    // The last block whose words up to the end reach back to t holds the word.
    const std::size_t blocks = (words.end - words.begin + kBlockWords - 1) / kBlockWords;
    const std::span<const std::int32_t> minima(suffixMinima_.data() + entry->firstMinimum, blocks);
    const auto reaching = static_cast<std::size_t>(
        std::ranges::partition_point(minima, [t](std::int32_t m) { return m <= t; }) -
        minima.begin());
    if (reaching > 0) {
      const std::size_t from = words.begin + (reaching - 1) * kBlockWords;
      found = ScanBack(store, from, std::min(from + kBlockWords, words.end), t);
    }
  }
  return found == npos ? npos : found - part.firstWord();
}

std::size_t QueryIndex::MemoryInUse() const {
  return unorderedParts_.capacity() * sizeof(UnorderedPart) +
         suffixMinima_.capacity() * sizeof(std::int32_t);
}
