// What the queries look up instead of walking, made once after a build
// beside the part index: where the whole lyric's text begins, and for each
// long part whose word times go back somewhere, the earliest word time from
// each block of its words to its end, so that the highlight finds its word by
// binary search whatever the order of the times.
#ifndef SONVEX_QUERYINDEX_H
#define SONVEX_QUERYINDEX_H

#include <cstddef>
#include <cstdint>
#include <vector>

struct FlatStore;
class PartShape;

class QueryIndex {
 public:
  // The value of npos: no such word.
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  QueryIndex() = default;
  // Throws std::bad_alloc when memory runs out.
  explicit QueryIndex(const FlatStore& store);

  // False for an index made for nothing: the queries then walk.
  bool ready() const { return ready_; }
  // The first built line that adds a byte to the whole lyric: the lines
  // before it add nothing, not even the line break between lines.
  std::size_t firstTextLine() const { return firstTextLine_; }
  // The last of a part's words, from the first with a time of its own (after
  // the atLineStart words at the line's start, WordsAtLineStart) up to before
  // its last word, whose time is at or before t; npos when there is none. Its
  // index counts from the part's first word.
  std::size_t LastWordBy(const FlatStore& store, const PartShape& part, std::size_t atLineStart,
                         std::int64_t t) const;

  std::size_t MemoryInUse() const;

 private:
  // A part whose timed words go back somewhere: where its minima begin.
  struct UnorderedPart {
    std::uint32_t firstWord = 0;
    std::uint32_t firstMinimum = 0;
  };
  std::vector<UnorderedPart> unorderedParts_;  // ordered by firstWord
  // For each block of kBlockWords words of such a part, the earliest time from
  // that block to the end of its timed words: they do not decrease.
  std::vector<std::int32_t> suffixMinima_;
  std::size_t firstTextLine_ = 0;
  bool ready_ = false;
};

// The number of a part's words at its line's start (the words before its
// first closed word tag): they lead the part.
std::size_t WordsAtLineStart(const FlatStore& store, const PartShape& part);

#endif
