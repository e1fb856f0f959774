// The text report: what the store holds and what the diagnosis found, for a
// reader at a terminal.
#include "lyric-snapshot.h"
#include "report.h"
#include "roles.h"

namespace sonvex_inspect {

// Writes the report section by section straight to out, in one pass: the file's facts, source
// lines, ID tags, the text of each time, the built lines with their parts and words, then the
// diagnostics. Everything about the lyrics is read from the store, and file line numbers come from
// the diagnosis. The file's texts go through the report's form before they are written. Long
// repeated texts are replaced by the time that first carried them, which three separate trackers
// remember.
void WriteTextReport(const Report& report, Output& out) {
  const LrcManager& store = report.store;
  const TextForm& form = report.form;
  const bool timed = !store.timedTexts().empty();
  // The path is not text from the file, so it is shown as UTF-8 whatever code page the file has.
  out << "file: " << TextForm(SonvexUtf8CodePage()).Shown(report.path) << "\n";
  out << "encoding: " << report.encoding.page->name << " ("
      << SonvexFoundText(report.encoding.found) << ")\n";
  out << "texts: "
      << (report.utf8Text ? "UTF-8, decoded as SetTextEncoding(65001) decodes them"
                          : "the file's bytes, as a host gets them by default (--utf8 decodes)")
      << "\n";
  out << "load: " << (report.loaded ? "ok" : "FAILED (see the errors below)") << "\n";
  out << "offset: " << report.offset
      << (report.offset == 0 ? " ms" : " ms (a host asks for the playback time + the offset)")
      << "\n";
  const auto sourceLines = store.sourceLines();
  out << "source lines: " << sourceLines.size()
      << (timed ? "" : " (no time tags: GetLyric serves these lines)") << "\n";
  if (!timed) {
    for (std::size_t n = 0; n < sourceLines.size(); ++n) {
      out << "  " << n + 1 << " (line " << report.diagnosis.FileLine(n)
          << "): " << form.Shown(sourceLines[n]) << "\n";
    }
  }
  out << "ID tags: " << store.idTags().size() << "\n";
  for (const auto& tag : store.idTags()) {
    out << "  " << form.Shown(tag.first) << " = " << form.Shown(tag.second) << "\n";
  }
  const auto timedTexts = store.timedTexts();
  out << "timed texts: " << timedTexts.size() << "\n";
  // Texts under 256 bytes are written out each time. A 300-byte text the store shares between 0:10
  // and 0:50 is written at 0:10 and only named at 0:50.
  WrittenTexts written;
  for (const auto& [time, text] : timedTexts) {
    out << "  " << FormatTime(time) << "  ";
    if (const int line = report.diagnosis.TextLine(time); line > 0) {
      out << "(line " << line << ") ";
    }
    if (const auto first = written.Seen(text, time)) {
      out << "(the text of " << FormatTime(*first) << ")\n";
    } else {
      out << form.Shown(text) << "\n";
    }
  }
  out << "lines: " << store.lineCount() << "\n";
  // LineAt carries this count from one line to the next, so the lines are read once each, in order
  // from 0.
  std::int32_t partTotal = 0;
  // Kept apart from the tracker above: otherwise a long text listed there would never be spelled
  // out part by part here.
  WrittenTexts builtTexts;
  // Keyed by content, since EarlierTexts hands out copies whose addresses say nothing about equal
  // texts.
  WrittenCopies otherTexts;
  for (std::size_t k = 0; k < store.lineCount(); ++k) {
    const sonvex_tools::Line line = sonvex_tools::LineAt(store, k, partTotal);
    out << "  " << FormatTime(line.start) << " " << (line.end == LastLineEnd ? "" : "to ")
        << FormatEnd(line.end) << ", " << line.partCount
        << (line.partCount == 1 ? " part" : " parts") << "\n";
    // A text the store shares with an earlier line is named, not written again.
    const auto sharedWith = builtTexts.Seen(timedTexts[k].second, line.start);
    for (const sonvex_tools::Part& part : line.parts) {
      out << "    part " << part.number << ", " << SonvexRoleName(part.role) << ", "
          << (part.end == LastLineEnd ? "lasts " : "ends ") << FormatEnd(part.end) << ": ";
      if (sharedWith) {
        out << "the text of the line at " << FormatTime(*sharedWith) << "\n";
      } else {
        out << "\"" << form.Shown(part.text) << "\"\n";
      }
      // A single word that starts with its line adds nothing, so it gets no row. With a line at
      // 0:10, one word at 0:12 is still listed.
      if (part.words.size() > 1 || (part.words.size() == 1 && part.words[0].time != line.start)) {
        out << "     ";
        for (const sonvex_tools::Word& word : part.words) {
          out << " " << FormatTime(word.time) << " \"" << form.Shown(word.text) << "\"";
        }
        out << "\n";
      }
    }
    // The texts the file gave the line's time before its own, which the line
    // does not show: a translation, or a text the later one replaced.
    const std::vector<std::string> texts = sonvex_tools::EarlierTexts(store, k);
    for (std::size_t j = 0; j < texts.size(); ++j) {
      out << "    other text " << j + 1 << " of " << texts.size() << ": ";
      if (const auto first = otherTexts.Seen(texts[j], line.start)) {
        out << "(the same as another text of " << FormatTime(*first) << ")\n";
      } else {
        out << "\"" << form.Shown(texts[j]) << "\"\n";
      }
    }
  }
  out << "parts: " << partTotal << "\n";
  const auto& diagnostics = report.diagnosis.diagnostics;
  out << "diagnostics: " << diagnostics.size() << "\n";
  for (const Diagnostic& d : diagnostics) {
    out << "  line " << d.line << ", column " << d.column;
    // A diagnostic without a time shows only its line and column.
    if (d.timed) out << ", " << FormatTime(d.time);
    const Kind& kind = KindOf(d.kind);
    out << ": " << LevelName(kind.level) << " (" << kind.name
        << "): " << report.diagnosis.Message(d, report.form) << "\n";
  }
}

}  // namespace sonvex_inspect
