// The texts that share a time: a bilingual file gives a line and its
// translation under one time tag, and the store keeps the last for the line.
// Each text of a time is told as the line would show it: built as the builder
// builds a line, its parts joined by one space.
#ifndef SONVEX_TIMETEXTS_H
#define SONVEX_TIMETEXTS_H

#include <cstdint>
#include <optional>
#include <string>

#include "FlatStore.h"

namespace time_texts {

// How many texts the time at `position` has (1 is the earliest time, as
// ShowLyric counts); 0 for a position that names no time.
std::int32_t TextCount(const FlatStore& store, std::int32_t position);

// Text k (from 0, in the file's order; the last is the line's own) of the time
// at `position` as its line shows it; none for a position or k that names no text.
std::optional<std::string> ShownText(const FlatStore& store, std::int32_t position, std::int32_t k);

}  // namespace time_texts

#endif
