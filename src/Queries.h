// The queries: the answers of the exports, read from a loaded store, which
// they never change. ShowLyric counts the time tags; ShowLyric2 finds the
// parts being sung through the part index; GetLyric joins texts. They live in
// a namespace of their own, beside the exports of the same names.
#ifndef SONVEX_QUERIES_H
#define SONVEX_QUERIES_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "FlatStore.h"
#include "LyricTypes.h"

namespace queries {

// Where the last ShowLyric2 left off, so that a display tick a little later
// starts its searches there: the lines that had begun and their parts, and
// the first part that could still hold a time (every part before it ended
// earlier) with its place, and once a call named it, the role of the first
// part after the begun lines. It changes no answer; a call for an earlier time
// searches from the start. It belongs to one load of one store: a new load
// starts from a new hint.
struct FollowHint {
  bool valid = false;
  std::int32_t time = 0;
  std::size_t begun = 0;
  std::int32_t begunParts = 0;
  PartIndex::PartPlace searchFrom{0, 0, 0};
  std::optional<std::int32_t> nextRole;
};

// The line index for a time: the time tags at or before it, at least 1; 0
// for a store without time tags.
std::int32_t ShowLyric(const FlatStore& store, std::int32_t timeMs);

// The part being sung at timeMs and the one after it, with their highlights
// and singers. follow is read and updated.
KaraokePosition ShowLyric2(const FlatStore& store, std::int32_t timeMs, FollowHint& follow);

// The text for n: a part's (n from 1), every line's (-1), or for a file
// without time tags, a source line's. Only its first `limit` bytes, which is
// all that is built.
std::string GetLyric(const FlatStore& store, std::int32_t n, std::size_t limit = std::string::npos);

// The length of the text for n in bytes, counted up to `cap`: the length, or
// cap for a longer text. The text is measured, not built: its pieces' lengths
// are added up.
std::uint64_t LyricLength(const FlatStore& store, std::int32_t n,
                          std::uint64_t cap = static_cast<std::uint64_t>(-1));

// Writes the first `room` bytes of the text for n (the whole text when it is
// shorter) to out, with no NUL after them, and returns how many it wrote.
std::size_t WriteLyric(const FlatStore& store, std::int32_t n, char* out, std::size_t room);

// The first built line that adds a byte to the whole text: the lines before
// it add nothing, not even a line break. lines.size() when none does.
std::size_t FirstLineWithText(const FlatStore& store);

}  // namespace queries

#endif
