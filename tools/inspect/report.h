// The report of one file, as the text, JSON and SVG writers read it: the
// store that loaded it and what the diagnosis found. Each writer writes as it
// goes, reading the store's lines one at a time.
#ifndef SONVEX_INSPECT_REPORT_H
#define SONVEX_INSPECT_REPORT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "Lrcmanager.h"
#include "diagnostics.h"
#include "inspect.h"
#include "sonvex-text.h"

namespace sonvex_inspect {

struct Report {
  std::string_view path;
  SonvexEncoding encoding;
  TextForm form;
  bool loaded = false;
  bool utf8Text = false;  // --utf8: loaded as SetTextEncoding(65001) loads
  const LrcManager& store;
  std::int32_t offset = 0;  // the file's [offset:], in ms
  const Diagnosis& diagnosis;
};

// Texts shorter than this are written again where the store shares them.
constexpr std::size_t kSharedTextBytes = 256;

// The long texts already written, each with the time under which it was
// first written: a text that several time tags carry is written once, then
// named. Key tells texts apart: where the store keeps them (const char*), or
// their content (std::string) for the texts it hands out as copies (the other
// texts of a time).
template <typename Key>
class Written {
 public:
  // The time under which text was first written, or nothing (and remembers
  // time for it when it is long).
  std::optional<std::int32_t> Seen(std::string_view text, std::int32_t time) {
    if (text.size() < kSharedTextBytes) return std::nullopt;
    const auto [entry, added] = first_.try_emplace(KeyOf(text), time);
    if (added) return std::nullopt;
    return entry->second;
  }

 private:
  static Key KeyOf(std::string_view text) {
    if constexpr (std::is_same_v<Key, const char*>) {
      return text.data();
    } else {
      return Key(text);
    }
  }
  std::unordered_map<Key, std::int32_t> first_;
};
using WrittenTexts = Written<const char*>;
using WrittenCopies = Written<std::string>;

void WriteTextReport(const Report& report, Output& out);
void WriteJsonReport(const Report& report, Output& out);
// The song's timeline as an SVG picture.
void WriteTimeline(const Report& report, Output& out);

}  // namespace sonvex_inspect

#endif
