// Where the parts of the built lines are, and until when each may be shown:
// made once after a build so that no query walks the lines.
#ifndef SONVEX_PARTINDEX_H
#define SONVEX_PARTINDEX_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// What a built line keeps beside its start and its shape: the ends of its parts.
struct LineTiming {
  std::array<std::int32_t, 2> partEnd{0, 0};
};

// The built lines as the index reads them: their starts, parts and ends
// (FlatStore.h).
class LineTimes;

// Parts are numbered from 0 here, lines in order and a line's first part
// before its second; a line without parts takes no number.
class PartIndex {
 public:
  struct Place {
    std::size_t line;
    std::size_t slot;
  };
  // A part with its place: `part` counts the parts of the lines before `line`
  // and the slots before `slot`. A slot past its line's parts names the first
  // part of a later line (the one after the last line with parts: none).
  struct PartPlace {
    std::int32_t part;
    std::size_t line;
    std::size_t slot;
  };

  PartIndex() = default;
  // Throws std::bad_alloc when memory runs out.
  explicit PartIndex(LineTimes lines);
  // Made anew for lines, in the memory the index holds as far as it suffices.
  // Throws std::bad_alloc when memory runs out; the index is not ready then.
  void Make(LineTimes lines);
  // Knows no part any more; with keepMemory its tables keep their memory for the next Make.
  void Clear(bool keepMemory) noexcept;

  // False for an index made for no lines: it knows no part then.
  bool ready() const { return ready_; }
  std::int32_t partTotal() const { return partTotal_; }
  // The end of the lyrics: the end of the last line's last-ending part. A last
  // line without parts (a text of markers only, or the line a failed build
  // left) ends them at its own start: everything before it has been sung.
  std::int32_t lyricsEnd() const { return lyricsEnd_; }
  // The number of parts in the lines before line `line`, line <= lines.size().
  std::int32_t firstPart(LineTimes lines, std::size_t line) const;
  // The line and slot of part `part`, 0 <= part < partTotal().
  Place PlaceOf(LineTimes lines, std::int32_t part) const;
  // The place of the part `at` names: `at` itself, or for a slot past its
  // line's parts, the first part of a later line; at.part < partTotal().
  PartPlace Settled(LineTimes lines, PartPlace at) const;
  // The first part from `from` up to below hi whose window still holds t, with
  // its place; part -1 when there is none. The rest of from's block of parts
  // is read from the lines, the blocks after it found through the tree.
  // lines are the lines the index was made for.
  // A part's window runs from its line's start to the latest of the next
  // line's start and the ends of this part and the parts before it in its line.
  PartPlace FirstHoldingFrom(LineTimes lines, PartPlace from, std::int32_t hi,
                             std::int32_t t) const;

  // The bytes of its tables' capacity.
  std::size_t MemoryInUse() const {
    return (firstPart_.capacity() + windowMax_.capacity()) * sizeof(std::int32_t);
  }

 private:
  // Moves `at` over the parts up to below `to` until one whose window holds
  // t: true with `at` on it, false once it reaches `to`.
  bool ScanTo(LineTimes lines, PartPlace& at, std::int32_t to, std::int32_t t) const;
  // The first block from `block` on that holds a window end at or after t, or -1.
  std::int32_t FirstBlockHolding(std::int32_t block, std::int32_t t) const;

  // The parts are taken kBlockParts at a time: the tree holds a block's latest
  // window end, and a block's parts are read from the lines, so that the
  // index costs a few bytes a block, not a node for every part.
  static constexpr std::int32_t kBlockParts = 16;
  // The number of parts before every kBlockLines-th line, from line 0 up to
  // the last such line at or before the end; the lines between are read.
  static constexpr std::size_t kBlockLines = 8;
  // The lines without parts a walk steps over before it turns to the index.
  static constexpr std::size_t kNearLines = 4;
  std::vector<std::int32_t> firstPart_;
  // A max-tree over the blocks' window ends: node k holds the latest end of its
  // two children 2k and 2k + 1; the leaves, from leafBase_, are the blocks.
  std::vector<std::int32_t> windowMax_;
  std::size_t leafBase_ = 1;
  std::int32_t partTotal_ = 0;
  std::int32_t lyricsEnd_ = 0;
  bool ready_ = false;
};

#endif
