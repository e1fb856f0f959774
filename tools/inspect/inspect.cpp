// See inspect.h.
#include "inspect.h"

#include "shown-text.h"
#include "sonvex-display.h"

namespace sonvex_inspect {

std::string TextForm::Shown(std::string_view text) const {
  return sonvex_tools::ShowText(page_, text, SonvexEscapes);
}

std::string TextForm::Pictured(std::string_view text) const {
  return sonvex_tools::ShowText(page_, text, SonvexPictures);
}

std::string TextForm::Quote(std::string_view text, std::size_t at) const {
  constexpr std::size_t kWidth = 16;
  // Clamping at to the size keeps substr from throwing when at lies past the end; the quote is
  // then just ''.
  const std::string_view rest = text.substr(std::min(at, text.size()));
  const std::string_view quoted = Start(rest, kWidth);
  std::string quote = "'";
  quote += Shown(quoted);
  quote += quoted.size() < rest.size() ? "...'" : "'";
  return quote;
}

int TextForm::Column(std::string_view line, std::size_t offset, std::size_t from,
                     int column) const {
  // Steps by whole characters, so from must be where one begins. An offset inside a character
  // gives the next one's column: with a two-byte character at 0, offset 1 returns 2.
  for (std::size_t i = from; i < offset && i < line.size(); ++column) i = Next(line, i);
  return column;
}

std::size_t TextForm::Next(std::string_view text, std::size_t at) const {
  // Column and Start advance only by this length, so their loops end only if it is never 0.
  return at + SonvexCharLength(page_, text.data(), text.size(), at);
}

std::string_view TextForm::Start(std::string_view text, std::size_t count) const {
  std::size_t end = 0;
  for (std::size_t k = 0; k < count && end < text.size(); ++k) end = Next(text, end);
  return text.substr(0, end);
}

std::string FormatTime(std::int64_t ms) {
  char text[SonvexTimeTextSize];
  // The string is built from the returned length, not by looking for a NUL.
  return std::string(text, SonvexFormatTime(ms, text));
}

std::string FormatEnd(std::int32_t end) {
  return end == LastLineEnd ? "to the end" : FormatTime(end);
}

}  // namespace sonvex_inspect
