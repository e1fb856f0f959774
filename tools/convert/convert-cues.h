// The song as cues: each built line of the store with text, timed for the
// screen (the last word held, the offset and the shift applied), in the order
// of their times with repeated cues left out, and where each one stands in
// the karaoke layout of two alternating rows.
#ifndef SONVEX_CONVERT_CUES_H
#define SONVEX_CONVERT_CUES_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Lrcmanager.h"

namespace sonvex_convert {

// How a line's times become screen times; every time here is in ms.
struct Timing {
  std::int64_t offset = 0;           // the file's [offset:], as the store reads it: subtracted
  std::int64_t shift = 0;            // --shift: added
  std::optional<std::int64_t> hold;  // --hold: how long a word without an end tag lasts at most
  std::int64_t leadIn = 1000;        // --lead-in: how long a line is shown before it is sung
};

// Without --hold, a word without an end tag lasts the line's mean word length
// times two, within these bounds; a line without word lengths (no word tags)
// is sung for the longest of them.
constexpr std::int64_t HoldFloorMs = 300;
constexpr std::int64_t HoldCeilingMs = 5000;
// A sung line stays on its row until the next line on that row appears, but
// at most this long, so that a long break empties the screen.
constexpr std::int64_t StayMs = 10000;
// The shortest time a piece of text is given: one centisecond, ASS's unit.
constexpr std::int64_t ShortestMs = 10;

// One timed piece of a part's text, a word or a group of words without a time
// of their own, in the file's bytes.
struct Segment {
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::string text;

  friend bool operator==(const Segment&, const Segment&) = default;
};

// One part: who sings it, from its first word to the end of its last.
struct Voice {
  std::int32_t role = RoleMale;
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool plain = false;  // no word tags: one piece, whose time is the line's
  std::vector<Segment> segments;
  std::string text;

  friend bool operator==(const Voice&, const Voice&) = default;
};

// One line with text, in store times (before the offset and the shift).
struct Cue {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::int32_t partCount = 0;  // as the store has it, for the labels
  std::vector<Voice> voices;
  // The other texts the file gives the line's time (a translation), shown
  // under it, in the file's order; those that add nothing to it left out.
  std::vector<std::string> otherTexts;

  friend bool operator==(const Cue&, const Cue&) = default;
};

// The cue of a built line that ends at lineEnd (the next line's start), or
// nothing when no part of it has text.
std::optional<Cue> MakeCue(const LyricLine& line, std::int64_t lineEnd, const Timing& timing);

// A store time as a screen time: the offset and the shift applied, never before 0.
std::int64_t ScreenTime(std::int64_t storeTime, const Timing& timing);

// Where a cue stands: its line in the store and its row, and in screen
// times when it appears, is sung and goes.
struct Placed {
  Cue cue;                 // in screen times
  std::size_t number = 0;  // from 1, in the order of the cues
  int row = 0;             // 0 the upper row, 1 the lower
  std::int64_t appear = 0;
  std::int64_t leave = 0;
};

// The store's cues in order: one pass to find and order them (a few bytes a
// line), then each is made again as it is written, so that the song is never
// held whole.
class CueOrder {
 public:
  CueOrder(const LrcManager& store, const Timing& timing);
  std::size_t size() const { return order_.size(); }
  // How many cues began before 0 on the screen and start at 0.
  std::size_t clipped() const { return clipped_; }
  // Whether a cue has other texts to show under its line.
  bool hasOtherTexts() const { return hasOtherTexts_; }
  // Calls visit(const Placed&) for every cue in order.
  template <typename Visit>
  void ForEach(Visit visit) const {
    // The store-time end of the cue shown last on each row.
    std::optional<std::int64_t> rowEnds[2];
    for (std::size_t k = 0; k < order_.size(); ++k) {
      std::optional<std::int64_t>& rowEnd = rowEnds[k % 2];
      Cue cue = CueOfLine(order_[k].line);
      const std::int64_t end = cue.end;
      visit(Place(k, std::move(cue), rowEnd));
      rowEnd = end;
    }
  }

 private:
  struct Entry {
    std::int64_t start = 0;
    std::uint64_t hash = 0;
    std::uint32_t line = 0;
  };
  Cue CueOfLine(std::size_t line) const;
  std::int64_t Appear(std::int64_t start, std::optional<std::int64_t> rowEnd) const;
  Placed Place(std::size_t k, Cue cue, std::optional<std::int64_t> rowEnd) const;

  const LrcManager& store_;
  Timing timing_;
  std::vector<Entry> order_;
  std::size_t clipped_ = 0;
  bool hasOtherTexts_ = false;
};

// The other texts of the store's line `line` (from 0) that a cue shows.
std::vector<std::string> OtherTexts(const LrcManager& store, std::size_t line);

}  // namespace sonvex_convert

#endif
