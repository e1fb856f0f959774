// The observer interface: what a load's passes tell a tool that explains a
// file to its author. The plain load has none.
#ifndef SONVEX_LOADOBSERVER_H
#define SONVEX_LOADOBSERVER_H

#include <cstddef>
#include <cstdint>
#include <string_view>

// Hears what the passes of a load meet, for tools that explain a file to its
// author. Positions are offsets in the loaded bytes, or kNoPosition where a
// text the builder reads is not a run of them (a part cut out around a
// dropped byte). Every member does nothing unless it is overridden.
class LoadObserver {
 public:
  static constexpr std::size_t kNoPosition = std::string_view::npos;

  virtual ~LoadObserver() = default;

  // ---- the tokenizer, line by line ----
  // A line of the file, as the loader splits it: length bytes at at, no line
  // break among them; the bytes between two lines are all line breaks.
  virtual void SourceLine(std::size_t /*at*/, std::size_t /*length*/) {}
  // A time tag closed by its ']' at close; open is the '[' that began the bytes
  // it read (an earlier one when a tag before it never closed).
  virtual void TimeTag(std::size_t /*open*/, std::size_t /*close*/, std::string_view /*content*/,
                       std::int32_t /*time*/) {}
  // A time tag that had not closed when another opened or the line ended.
  virtual void UnclosedTimeTag(std::size_t /*open*/) {}
  // An ID tag's ']'; stored is false when its name or its value is empty.
  virtual void IdTag(std::size_t /*open*/, std::string_view /*name*/, std::string_view /*value*/,
                     bool /*stored*/) {}
  // An ID tag whose ']' follows a digit, so that it closes a time tag instead.
  virtual void IdTagEndsInDigit(std::size_t /*open*/) {}
  // An ID tag that had not closed when another tag opened or the line ended.
  virtual void UnclosedIdTag(std::size_t /*open*/) {}
  // Bytes no table keeps: before the first tag of a line, or after a stored
  // ID tag, where they join the next tag's value.
  virtual void DroppedText(std::size_t /*at*/, std::string_view /*bytes*/) {}
  // A text stored under the time of the tag that opened at tagOpen; textAt is
  // where the text begins, or kNoPosition when it is no run of the bytes.
  virtual void TextStored(std::int32_t /*time*/, std::size_t /*tagOpen*/, std::size_t /*textAt*/) {}

  // ---- the builder, once for each text it builds ----
  // The text at textAt begins to be built for the line that starts at start
  // (the first of the lines that share it).
  virtual void TextBuilt(std::int32_t /*start*/, std::size_t /*textAt*/) {}
  // A singer marker opened at open; last is the byte before its '}', which
  // names the singer, or 0 when it never closes.
  virtual void Marker(std::size_t /*open*/, char /*last*/) {}
  // A third part, begun at at: the build stops here. The texts of the three
  // parts, as the marker pass cut them.
  virtual void TooManyParts(std::size_t /*at*/, std::string_view /*first*/,
                            std::string_view /*second*/, std::string_view /*third*/) {}
  // A part's text, as the marker pass cut it, begins at at: the word pass reads it next.
  virtual void PartText(std::size_t /*at*/) {}
  // length bytes at at join the visible text of the part being read, in order.
  virtual void VisibleText(std::size_t /*at*/, std::size_t /*length*/) {}
  // A word tag closed by its '>' at close.
  virtual void WordTag(std::size_t /*open*/, std::size_t /*close*/, std::string_view /*content*/,
                       std::int32_t /*time*/) {}
  // A word tag that never closes: the rest of its part is not shown.
  virtual void UnclosedWordTag(std::size_t /*open*/) {}
};

#endif
