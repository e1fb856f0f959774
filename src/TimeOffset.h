// The time offset a file asks for with an ID tag "[offset:N]": N milliseconds
// by which the lyrics come sooner (a positive N) or later (a negative one).
// The tokenizer cannot keep this tag (its ']' follows a digit, so it closes a
// time tag), so it is read by its own small rule from the stored source lines.
#ifndef SONVEX_TIMEOFFSET_H
#define SONVEX_TIMEOFFSET_H

#include <cstdint>
#include <string_view>

// The largest offset kept, either way: 24 hours. A value beyond it is no offset.
constexpr std::int32_t MaxTimeOffset = 24 * 60 * 60 * 1000;

// Reads the offset tags of one source line. The name "offset" is matched
// without regard to ASCII case; spaces and tabs may stand around the number
// and between its sign and its digits: "[offset: -250 ]". When the line holds
// a well-formed tag, offset is set to the value of its last one and the answer
// is true; malformed tags ("[offset:abc]", "[offset:1.5]", a value beyond
// MaxTimeOffset, a tag that never closes) leave offset as it was.
bool ReadTimeOffsetTags(std::string_view line, std::int32_t& offset);

#endif
