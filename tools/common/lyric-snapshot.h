// The lyric store's tables copied into plain values, so that the tools read
// the store in this one place, whatever types it keeps its tables in.
#ifndef SONVEX_TOOLS_LYRIC_SNAPSHOT_H
#define SONVEX_TOOLS_LYRIC_SNAPSHOT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Lrcmanager.h"

namespace sonvex_tools {

struct Word {
  std::int32_t time = 0;
  std::string text;
};

struct Part {
  std::int32_t number = 0;  // as ShowLyric2 and GetLyric count parts, from 1
  std::int32_t role = RoleMale;
  std::int32_t end = 0;
  std::string text;
  std::vector<Word> words;
};

struct Line {
  std::int32_t start = 0;
  std::int32_t end = 0;        // as the builder gives it: the next line's start, or LastLineEnd
  std::int32_t partCount = 0;  // as stored; parts holds at most two
  std::vector<Part> parts;
};

// The end of line i of the store (i < store.lineCount()), as the builder
// gives it: the next line's start, or LastLineEnd. The lines are built from
// the timed texts in order, one a text, so the next line's start is read
// there without building that line.
inline std::int32_t LineEnd(const LrcManager& store, std::size_t i) {
  return i + 1 < store.lineCount() ? store.timedTexts()[i + 1].first : LastLineEnd;
}

// Line i of the store (i < store.lineCount()), its parts numbered on from
// partTotal, which grows by its parts. A line at a time, for tools that read
// a file of any size without holding all of it.
inline Line LineAt(const LrcManager& store, std::size_t i, std::int32_t& partTotal) {
  const auto [start, built] = store.lyricLine(i);
  Line line;
  line.start = start;
  line.end = LineEnd(store, i);
  line.partCount = built.partCount;
  for (std::int32_t j = 0; j < built.partCount && j < 2; ++j) {
    const auto slot = static_cast<std::size_t>(j);
    Part part;
    part.number = ++partTotal;
    part.role = built.partRole[slot];
    part.end = built.partEnd[slot];
    part.text = built.partText[slot];
    for (const auto& item : built.partWords[slot]) part.words.push_back({item.time, item.text});
    line.parts.push_back(std::move(part));
  }
  return line;
}

// Line i of the store is built from the time at this position, as ShowLyric
// counts (from 1).
inline std::int32_t PositionOfLine(std::size_t i) { return static_cast<std::int32_t>(i + 1); }

// The texts the file gave the time of line i (i < store.lineCount()) before
// the one the line is built from, in the file's order, each as its line
// would show it (CopyLyricText): a translation, a romanisation, or a text a
// later one replaced.
inline std::vector<std::string> EarlierTexts(const LrcManager& store, std::size_t i) {
  const std::int32_t position = PositionOfLine(i);
  std::vector<std::string> texts;
  for (std::int32_t k = 0; k + 1 < store.TextCount(position); ++k) {
    texts.push_back(store.TimeText(position, k).value_or(""));
  }
  return texts;
}

}  // namespace sonvex_tools

#endif
