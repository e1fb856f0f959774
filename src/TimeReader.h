// The time reader: the text of a time tag or a word tag to milliseconds, with
// locale-free number scans, so that every host and both builds read the same
// bytes the same way. Nothing here touches a store.
#ifndef SONVEX_TIMEREADER_H
#define SONVEX_TIMEREADER_H

#include <cstddef>
#include <cstdint>
#include <string_view>

// Reads time tag text as C's "%d:%f" (minutesAndSeconds true) or "%f" would, and
// converts it to milliseconds; see the definition for the exact arithmetic.
std::int32_t TimeTextToMs(std::string_view text, bool minutesAndSeconds);

// The usual tag read by position: "mm:ss.xx" or "mm:ss.xxx" at text[pos] and
// the closing byte after it, the minutes of two to nine digits. Returns the
// position of the closing byte, with
// time set to what TimeTextToMs gives for the same bytes, or 0 when the bytes
// are not such a tag.
std::size_t ReadShortTimeTag(std::string_view text, std::size_t pos, char closing,
                             std::int32_t& time);

#endif
