// What the parts of sonvex-inspect share: how the file's texts and times are
// shown, the output that is written as it is made, and the report that the
// text, JSON and SVG writers read.
#ifndef SONVEX_INSPECT_H
#define SONVEX_INSPECT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Lrcmanager.h"
#include "output.h"
#include "sonvex-text.h"

namespace sonvex_inspect {

// GetLyric answers at most this many bytes of a text.
constexpr std::size_t GetLyricLimit = 4095;

// How the file's texts are shown: characters of its code page, in UTF-8.
class TextForm {
 public:
  explicit TextForm(const SonvexCodePage* page) : page_(page) {}
  // For reports: controls and bytes that do not convert as escapes.
  std::string Shown(std::string_view text) const;
  // For pictures: controls as visible symbols.
  std::string Pictured(std::string_view text) const;
  // At most 16 characters of text from at, quoted, cut between two characters.
  std::string Quote(std::string_view text, std::size_t at) const;
  // The column, from 1, of the character at offset of line; counted on from
  // the character at from, when its column is known.
  int Column(std::string_view line, std::size_t offset, std::size_t from = 0, int column = 1) const;
  // Where the character after the one at of text begins.
  std::size_t Next(std::string_view text, std::size_t at) const;
  // The first characters of text, at most count of them.
  std::string_view Start(std::string_view text, std::size_t count) const;

 private:
  const SonvexCodePage* page_;
};

// mm:ss.mmm, with a '-' before a negative time.
std::string FormatTime(std::int64_t ms);
// A line's or a part's end: "to the end" where the song's end is its end.
std::string FormatEnd(std::int32_t end);

// Where the reports and the picture are written.
using sonvex_tools::Output;

}  // namespace sonvex_inspect

#endif
