// See inspect.h.
#include "inspect.h"

#include "roles.h"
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
  constexpr int width = 16;
  at = std::min(at, text.size());
  std::size_t end = at;
  for (int count = 0; end < text.size() && count < width; ++count) {
    end += SonvexCharLength(page_, text.data(), text.size(), end);
  }
  std::string quote = "'";
  quote += Shown(text.substr(at, end - at));
  quote += end < text.size() ? "...'" : "'";
  return quote;
}

int TextForm::Column(std::string_view line, std::size_t offset) const {
  int column = 1;
  for (std::size_t i = 0; i < offset && i < line.size(); ++column) {
    i += SonvexCharLength(page_, line.data(), line.size(), i);
  }
  return column;
}

std::string_view TextForm::Start(std::string_view text, std::size_t count) const {
  std::size_t end = 0;
  for (std::size_t k = 0; k < count && end < text.size(); ++k) {
    end += SonvexCharLength(page_, text.data(), text.size(), end);
  }
  return text.substr(0, end);
}

const char* RoleName(std::int32_t role) {
  return SonvexIsRole(role) ? SonvexRoleName(role) : SonvexRoleName(SonvexRoleMale);
}

std::string FormatTime(std::int64_t ms) {
  char text[SonvexTimeTextSize];
  return std::string(text, SonvexFormatTime(ms, text));
}

std::string FormatEnd(std::int32_t end) {
  return end == LastLineEnd ? "to the end" : FormatTime(end);
}

// Output is held up to this many bytes, then written on whole characters.
constexpr std::size_t kHeldBytes = 1 << 16;

Output& Output::operator<<(std::string_view text) {
  if (failed_) return *this;
  pending_.append(text);
  if (pending_.size() >= kHeldBytes) Drain(false);
  return *this;
}

// Writes what is held; unless whole, only up to the last whole UTF-8
// character, so that a console never gets half of one.
void Output::Drain(bool whole) {
  std::size_t length = pending_.size();
  if (!whole) {
    while (length > 0 && (static_cast<unsigned char>(pending_[length - 1]) & 0xC0) == 0x80) {
      --length;
    }
    if (length > 0 && static_cast<unsigned char>(pending_[length - 1]) >= 0xC0) --length;
  }
  if (length == 0) return;
  const bool written = file_ != nullptr ? SonvexPut(file_, pending_.data(), length) != 0
                                        : SonvexWrite(stream_, pending_.data(), length) != 0;
  failed_ = failed_ || !written;
  pending_.erase(0, length);
  if (failed_) pending_ = std::string();
}

bool Output::Finish() {
  if (!failed_) Drain(true);
  return !failed_;
}

}  // namespace sonvex_inspect
