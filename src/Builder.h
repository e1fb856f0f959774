// The builder: each timed text into at most two parts (the marker pass cuts
// them at singer markers {M} {W} {C}) and each part into timed words (the word
// pass reads its word tags <mm:ss.xx>), kept as a shape that every line built
// from that text shares; then one line per time tag, and the part index. It
// reads the tokenizer's tables and the file buffer, and writes the shapes,
// the words, the lines, the index and the arena.
#ifndef SONVEX_BUILDER_H
#define SONVEX_BUILDER_H

#include <cstdint>

#include "FlatStore.h"
#include "LoadObserver.h"

// What building one line gives. Only a text of too many parts is a failure:
// the lines after it are not built.
enum class BuildResult {
  kBuilt,
  // The line ends at -1 (only the line before the time -1 does) and its text
  // is empty: the build stops early.
  kEmptyBeforeMinusOne,
  // The line ends at -1 and a part's end would be the line's end: the build
  // stops at that part, as a part's end is never -1.
  kEndsAtMinusOne,
  // A third part: the line has no parts.
  kTooManyParts,
};

// Builds one line per timed text, from no lines, and the part index; the
// shapes of an earlier build stay, shared no more. kBuilt, or
// kTooManyParts where the build stopped. Throws std::bad_alloc when memory
// runs out, with the index made for the lines built so far.
BuildResult BuildLines(FlatStore& store, LoadObserver* observer);

// Builds the line of texts[textIndex] under start, which ends at end, and
// appends it to the lines: the text's shape is shared with every other line
// built from it. The index is not made again. The line is the store's line
// of the next timed text, whose time start must be (LineTimes).
BuildResult BuildLine(FlatStore& store, std::int32_t start, std::int32_t end,
                      std::uint32_t textIndex, LoadObserver* observer);

#endif
