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

// The long texts of the store already written, by where the store keeps
// them: a text that several time tags carry is written once, then named.
class WrittenTexts {
 public:
  // The time under which text was first written, or nothing (and remembers
  // time for it when it is long).
  std::optional<std::int32_t> Seen(std::string_view text, std::int32_t time) {
    if (text.size() < kSharedTextBytes) return std::nullopt;
    const auto [entry, added] = first_.try_emplace(text.data(), time);
    if (added) return std::nullopt;
    return entry->second;
  }

 private:
  std::unordered_map<const char*, std::int32_t> first_;
};

// The same for texts the store hands out as copies (the other texts of a
// time), by their content: each long one is kept once.
class WrittenCopies {
 public:
  std::optional<std::int32_t> Seen(const std::string& text, std::int32_t time) {
    if (text.size() < kSharedTextBytes) return std::nullopt;
    const auto [entry, added] = first_.try_emplace(text, time);
    if (added) return std::nullopt;
    return entry->second;
  }

 private:
  std::unordered_map<std::string, std::int32_t> first_;
};

void WriteTextReport(const Report& report, Output& out);
void WriteJsonReport(const Report& report, Output& out);
// The song's timeline as an SVG picture.
void WriteTimeline(const Report& report, Output& out);

}  // namespace sonvex_inspect

#endif
