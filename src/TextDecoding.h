// The text of a file in UTF-8, for hosts that ask for it: the code page a
// file's bytes are in, its text decoded in the file buffer before the
// tokenizer reads it (so that every tag and marker is read in the decoded
// text, and a trail byte is never a bracket), and what a text weighs in the
// karaoke percentages.
#ifndef SONVEX_TEXTDECODING_H
#define SONVEX_TEXTDECODING_H

#include <cstdint>
#include <string_view>

#include "FlatStore.h"
#include "Text.h"

namespace text_decoding {

// The code page 0 stands for: texts are the file's bytes, never decoded.
inline constexpr std::int32_t kFileBytes = 0;

struct FoundEncoding {
  std::int32_t codePage = 0;
  // How it was found: the whole text's validity as UTF-8 counts as ValidUtf8.
  sonvex::text::Evidence evidence = sonvex::text::Evidence::ValidUtf8;
  // The bytes (without a byte-order mark, up to the first NUL) are well-formed
  // UTF-8 as they stand: decoding changes nothing.
  bool utf8AsItStands = false;
};

// The code page of a file's bytes: a byte-order mark decides, then a NUL
// pattern of UTF-16; else 65001 when the text is well-formed UTF-8 (pure ASCII
// too), else the code page the encoding detector finds.
FoundEncoding FindEncoding(std::string_view bytes);

// Replaces the file buffer's bytes, found to be in `found`, by their text in
// UTF-8: no byte-order mark, up to the first NUL (in UTF-16, the first code
// unit 0), and U+FFFD for each sequence that is no character. Text that is
// UTF-8 as it stands stays in place; any other is decoded in one pass, into a
// buffer of the most it can take (text::DecodedSizeBound), and moved into one
// of its exact size, which replaces the file buffer. Throws std::bad_alloc
// without memory for them, the file buffer as it was.
void DecodeFileBuffer(FlatStore& store, const FoundEncoding& found);

// Makes the store's weight indexes for its UTF-8 text, once the lines are
// built; false without memory for them (the weights are then read from the
// text itself).
bool MakeWeightIndexes(FlatStore& store) noexcept;

// What a text weighs in a highlight percentage: its bytes, as a double-byte
// code page weighs its characters; in a store of UTF-8 text, 2 for each wide
// (East Asian) character and 1 for any other, the same weights.
std::int64_t TextWeight(const FlatStore& store, Span text);

}  // namespace text_decoding

#endif
