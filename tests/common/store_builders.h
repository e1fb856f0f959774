// Flat stores the tests make without a file: lines tokenized one by one, one
// text built into a line, and built lines given as values (stores the builder
// would not make), for the stages' own tests and the queries' walks.
#ifndef SONVEX_STORE_BUILDERS_H
#define SONVEX_STORE_BUILDERS_H

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Builder.h"
#include "FlatStore.h"
#include "LyricTypes.h"
#include "Tokenizer.h"

namespace store_builders {

// Tokenizes each line as a loaded line is, with none of the split into lines,
// so that a line may hold line breaks. The lines' bytes are the file buffer,
// one after another; the tables are settled at the end.
inline void TokenizeLines(FlatStore& store, const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line;
  store.TakeBuffer(bytes.size());
  std::copy(bytes.begin(), bytes.end(), store.file.get());
  std::size_t offset = 0;
  for (const std::string& line : lines) {
    TokenizeLine(store, FlatStore::SpanOfRun(offset, line.size()), nullptr);
    offset += line.size();
  }
  store.Settle();
}

// Builds text as the line under start that ends at end, into line.
inline BuildResult BuildOneLine(std::int32_t start, std::int32_t end, std::string_view text,
                                LyricLine& line) {
  FlatStore store;
  store.TakeBuffer(text.size());
  std::copy(text.begin(), text.end(), store.file.get());
  store.texts.push_back(TimedText{FlatStore::SpanOfRun(0, text.size())});
  store.StoreTimedText(start, 0);
  const BuildResult result = BuildLine(store, start, end, 0, nullptr);
  line = LineValue(store, 0).second;
  return result;
}

// Replaces the built lines with the given ones, each with a timed text of
// no bytes at its start, and makes their index. Keys must be ascending and unique.
inline void StoreLines(FlatStore& store, const LineTable& lines) {
  store.lines.clear();
  store.lineShapes.clear();
  store.timedTexts.clear();
  store.texts.clear();
  for (const auto& [start, line] : lines) {
    store.StoreTimedText(start, static_cast<std::uint32_t>(store.texts.size()));
    store.texts.push_back(TimedText{});
    Shape shape;
    shape.partCount = std::clamp(line.partCount, 0, 2);
    const LineTiming timing{line.partEnd};
    for (std::size_t j = 0; j < 2; ++j) {
      PartShape& part = shape.parts[j];
      part.SetRole(line.partRole[j]);
      part.SetFirstWord(store.words.size());
      part.SetWordCount(line.partWords[j].size());
      part.AddFlags(kHasEnd);
      // A part's text is its words joined, as a load builds it.
      std::string joined;
      for (const LyricItem& item : line.partWords[j]) joined += item.text;
      if (joined != line.partText[j]) throw std::logic_error("a part's text is not its words");
      Span kept{};
      for (std::size_t k = 0; k < line.partWords[j].size(); ++k) {
        const LyricItem& item = line.partWords[j][k];
        kept = store.Keep(item.text);
        store.words.push_back(Word{item.time, kept.offset});
      }
      part.end = kept.offset + kept.length;
    }
    const std::uint32_t stored = store.StoreShape(shape);
    store.lines.push_back(timing);
    store.lineShapes.push_back(stored);
  }
  store.RebuildIndex();
}

}  // namespace store_builders

#endif
