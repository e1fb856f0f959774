// See diagnostics.h.
#include "diagnostics.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <unordered_map>

#include "ByteScan.h"
#include "TextDecoding.h"

namespace sonvex_inspect {

namespace {

constexpr Kind kKinds[] = {
    {"too-many-parts", Level::Error,
     "`[00:03.50]{M}one{W}two{C}three`: a line holds at most two singer parts; the load fails"
     " at this line"},
    {"unclosed-time-tag", Level::Warning, "`[10:10:10 text`: the tag is not read"},
    {"unclosed-id-tag", Level::Warning,
     "`[ar:Nobody`: the tag is not read, and what follows it is dropped"},
    {"unclosed-singer-marker", Level::Warning, "`{W Never`: the rest of the text is lost"},
    {"unclosed-word-tag", Level::Warning, "`<00:09`: the rest of the part is not shown"},
    {"unknown-singer-marker", Level::Warning,
     "`{X}`, `{Female}`: only `M`, `W`, `C` as the last letter name a singer; the male voice"
     " sings"},
    {"empty-singer-part", Level::Warning,
     "`{W}{M}la la`, `la la{W}`: a singer marker with no text after it makes no part"},
    {"dropped-text", Level::Warning,
     "`Oops [00:12.00]late`, a line without tags: text outside time tags is not shown"},
    {"id-tag-ends-in-digit", Level::Warning,
     "`[offset:500]`: its `]` ends a time tag, so the ID tag is not kept (the offset is still"
     " read, by its own rule)"},
    {"time-out-of-order", Level::Warning,
     "`[00:02.00]` after `[00:05.00]`: lines are shown in time order"},
    {"duplicate-time", Level::Warning,
     "a time given twice: the later text is the line's, the earlier one only another text of "
     "its time (`CopyLyricText`), as a bilingual file gives a translation"},
    {"large-time-jump", Level::Warning,
     "`[01:10.00]` after `[00:10.00]`... and `[31:10.00]`: more than 10 minutes between"
     " consecutive lines, often a mistyped minute"},
    {"seconds-over-59", Level::Warning, "`[00:61.00]`, `<00:83.10>`: read as 01:01.000"},
    {"three-field-time", Level::Warning, "`[00:01:50]`: read up to the second `:`, as 00:01.000"},
    {"decimal-comma", Level::Warning, "`[00:01,50]`: read up to the comma, as 00:01.000"},
    {"word-tag-no-colon", Level::Warning,
     "`<12.5>`: a word tag is read as minutes and seconds: 12:00.000"},
    {"word-tag-form", Level::Warning, "`<1:2.3>`: not written mm:ss.xx; read as 01:02.300"},
    {"word-before-line", Level::Warning,
     "`[00:10.00]<00:09.50>…`: the highlight cannot follow the words"},
    {"word-runs-backwards", Level::Warning,
     "`<00:03.00>two <00:02.00>three`: the highlight cannot follow the words"},
    {"word-after-next-line", Level::Warning,
     "a word after the next line's start: the next line is shown before this one is sung"},
    {"last-word-untagged", Level::Info,
     "`<00:16.25>it's <00:16.76>magic`: no tag ends the last word, so its part ends as it"
     " begins; common and valid, a closing tag such as `<00:17.40>` says when it ends"},
    {"text-cut-by-getlyric", Level::Warning,
     "a part of 5,000 bytes: `GetLyric` answers the first 4,095 bytes (`CopyLyric` all of"
     " them)"},
    {"nul-byte", Level::Warning, "a UTF-16 file: nothing after the first NUL byte is read"},
};
static_assert(std::size(kKinds) == static_cast<std::size_t>(KindId::Count));

constexpr std::size_t none = LoadObserver::kNoPosition;
// Which of its kind's messages a diagnostic says (Diagnostic::form).
constexpr std::uint8_t kRunsOn = 1;   // an unclosed time tag that runs into the next
constexpr std::uint8_t kWordTag = 1;  // an oddly written word tag, not a time tag
constexpr std::uint8_t kDroppedBefore = 0, kDroppedAfter = 1, kUntaggedLine = 2;
constexpr std::uint8_t kPartCut = 0, kLineCut = 1;
constexpr std::uint32_t kNoOffset = std::numeric_limits<std::uint32_t>::max();
// More than this between consecutive lines is probably a mistyped minute.
constexpr std::int64_t kLargeJumpMs = 10 * 60 * 1000;

// The length of the UTF-8 byte order mark that bytes begin with, or 0.
std::size_t ByteOrderMark(std::string_view bytes) {
  return sonvex::text::ByteOrderMarkLength(bytes, sonvex::text::kUtf8);
}

std::uint32_t Offset32(std::size_t offset) {
  return offset == none ? kNoOffset : static_cast<std::uint32_t>(offset);
}

// The value of the decimal digits at the start of text, at most nine of
// them, and how many there are.
std::pair<std::int64_t, std::size_t> LeadingNumber(std::string_view text) {
  std::int64_t value = 0;
  std::size_t count = 0;
  while (count < text.size() && text[count] >= '0' && text[count] <= '9') {
    if (count < 9) value = value * 10 + (text[count] - '0');
    ++count;
  }
  return {value, count};
}

// What is odd about how a time tag ("[...]") or a word tag ("<...>") is
// written, or nothing. content is what stands between the brackets.
std::optional<KindId> TimeFormProblem(std::string_view content, bool wordTag) {
  const auto colons = std::count(content.begin(), content.end(), ':');
  if (colons >= 2) return KindId::ThreeFieldTime;
  if (colons == 0) {
    if (!wordTag) return std::nullopt;  // a time tag of seconds only, such as [12.5]
    return KindId::WordTagNoColon;
  }
  const std::string_view seconds = content.substr(content.find(':') + 1);
  const auto [value, digits] = LeadingNumber(seconds);
  if (digits > 0 && value >= 60) return KindId::SecondsOver59;
  if (digits > 0 && digits < seconds.size() && seconds[digits] == ',') return KindId::DecimalComma;
  if (wordTag && digits != 2) return KindId::WordTagForm;
  return std::nullopt;
}

// The message of a tag that TimeFormProblem found oddly written; time is
// what Sonvex reads it as.
std::string TimeFormMessage(const TextForm& form, KindId kind, std::string_view content,
                            bool wordTag, std::int32_t time) {
  const std::string written = (wordTag ? "the word tag '<" : "the time tag '[") +
                              form.Shown(content) + (wordTag ? ">'" : "]'");
  switch (kind) {
    case KindId::ThreeFieldTime:
      return written + " has three fields: Sonvex reads it up to its second ':', as " +
             FormatTime(time) + " (a time is written mm:ss.xx)";
    case KindId::WordTagNoColon:
      return written + " has no ':': a word tag is read as minutes and seconds, so it is " +
             FormatTime(time);
    case KindId::SecondsOver59:
      return written + " has 60 seconds or more: it is read as " + FormatTime(time);
    case KindId::DecimalComma:
      return written + " has a decimal comma: Sonvex reads it up to the comma, as " +
             FormatTime(time) + " (a time is written mm:ss.xx)";
    default:
      break;
  }
  return written + " is not written mm:ss.xx: it is read as " + FormatTime(time);
}

}  // namespace

const char* LevelName(Level level) {
  switch (level) {
    case Level::Error:
      return "error";
    case Level::Warning:
      return "warning";
    case Level::Info:
      break;
  }
  return "info";
}

std::span<const Kind> Kinds() { return kKinds; }

const Kind& KindOf(KindId id) { return kKinds[static_cast<std::size_t>(id)]; }

namespace {

// The line ends in bytes as an editor counts them: CR LF, LF and CR each
// count as one (a CR at the end of bytes too).
std::size_t CountLineEnds(std::string_view bytes) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'))) {
      ++count;
    }
  }
  return count;
}

}  // namespace

void Diagnosis::Heard(const LineAt& line) {
  if (marks_.empty() || line.line - marks_.back().line >= kLinesPerMark ||
      line.start - marks_.back().start >= kBytesPerMark) {
    marks_.push_back({static_cast<std::uint32_t>(line.line), static_cast<std::uint32_t>(line.start),
                      static_cast<std::uint32_t>(line.fileLine)});
  }
  lineCount_ = line.line + 1;
  found_ = line;
}

Diagnosis::LineAt Diagnosis::Kept(const Mark& kept) const {
  return {kept.line, kept.start, SkipOrdinary<kLineBreakByte>(text_, kept.start), kept.fileLine};
}

Diagnosis::LineAt Diagnosis::Next(const LineAt& line) const {
  std::size_t start = line.end;
  while (start < text_.size() && IsLineBreak(text_[start])) ++start;
  return {line.line + 1, start, SkipOrdinary<kLineBreakByte>(text_, start),
          line.fileLine + CountLineEnds(text_.substr(line.end, start - line.end))};
}

Diagnosis::LineAt Diagnosis::Line(std::size_t n) const {
  // The reports and the tokenizer ask for lines in order.
  if (found_.line == n) return found_;
  if (found_.line + 1 == n) return found_ = Next(found_);
  const auto after =
      std::upper_bound(marks_.begin(), marks_.end(), n,
                       [](std::size_t line, const Mark& m) { return line < m.line; });
  const Mark& kept = *(after - 1);
  // From the kept line, or from the line found last when it lies between.
  LineAt line = found_.line >= kept.line && found_.line <= n ? found_ : Kept(kept);
  while (line.line < n) line = Next(line);
  return found_ = line;
}

std::optional<Diagnosis::LineAt> Diagnosis::LineHolding(std::size_t offset) const {
  if (offset == none || marks_.empty() || offset < marks_.front().start) return std::nullopt;
  if (found_.start <= offset && offset < found_.end) return found_;
  const auto after = std::upper_bound(marks_.begin(), marks_.end(), offset,
                                      [](std::size_t at, const Mark& m) { return at < m.start; });
  const Mark& kept = *(after - 1);
  LineAt line = found_.line >= kept.line && found_.start <= offset ? found_ : Kept(kept);
  while (line.line + 1 < lineCount_) {
    const LineAt next = Next(line);
    if (next.start > offset) break;
    line = next;
  }
  return found_ = line;
}

int Diagnosis::FileLine(std::size_t n) const {
  return n < lineCount_ ? static_cast<int>(Line(n).fileLine) : 0;
}

int Diagnosis::TextLine(std::int32_t time) const {
  const auto at = std::lower_bound(textLines_.begin(), textLines_.end(), time,
                                   [](const std::pair<std::int32_t, std::uint32_t>& entry,
                                      std::int32_t t) { return entry.first < t; });
  return at != textLines_.end() && at->first == time ? static_cast<int>(at->second) : 0;
}

std::string Diagnosis::Message(const Diagnostic& d, const TextForm& form) const {
  const std::size_t at = d.at == kNoOffset ? none : d.at;
  const auto line = LineHolding(at);
  const auto lineText = [&] { return text_.substr(line->start, line->end - line->start); };
  const std::string quoteAt = line ? form.Quote(lineText(), at - line->start) : "''";
  // The bytes from from that d names, or the text it keeps.
  const auto named = [&](std::size_t from) {
    return d.kept ? std::string_view(kept_[d.length]) : text_.substr(from, d.length);
  };
  // The bytes d quotes from where it was found.
  const auto quoted = [&] { return line ? form.Quote(text_.substr(at, d.length), 0) : "''"; };
  switch (d.kind) {
    case KindId::TooManyParts:
      return "the text has 3 parts or more (" + kept_[d.length] +
             "); a line holds at most two singer parts, so the load fails here and no later"
             " line is built";
    case KindId::UnclosedTimeTag:
      return "the time tag " + quoteAt + " never closes (its ']' must follow a digit)" +
             (d.form == kRunsOn ? "; its bytes run into the next tag" : "");
    case KindId::UnclosedIdTag:
      return "the ID tag " + quoteAt +
             " never closes with ':' and ']'; it is not stored and what follows it is dropped";
    case KindId::UnclosedSingerMarker:
      return "the singer marker " + quoteAt +
             " never closes (its '}' must follow a letter): the rest of the text is lost";
    case KindId::UnclosedWordTag:
      return "the word tag " + quoteAt +
             " never closes (its '>' must follow a digit): the rest of the part is not shown";
    case KindId::UnknownSingerMarker:
      return "the singer marker " + quoted() +
             " names no singer Sonvex knows ({M}, {W} or {C}, by its last letter): the"
             " male voice sings what follows it";
    case KindId::EmptySingerPart:
      return "the singer marker " + form.Quote(text_.substr(at, d.length), 0) +
             " is followed by no text before the next marker or the line's end, so it"
             " makes no part";
    case KindId::DroppedText:
      if (d.form == kUntaggedLine) {
        const std::string_view text = lineText();
        return "the line " + form.Quote(text, line->line == 0 ? ByteOrderMark(text) : 0) +
               " has no tag; a timed file shows only text after time tags";
      }
      if (d.form == kDroppedBefore) {
        return "the text '" + form.Shown(named(at - static_cast<std::uint32_t>(d.first))) +
               "' before the first tag is dropped";
      }
      return "the text '" + form.Shown(named(at)) +
             "' after an ID tag is read as part of it and dropped";
    case KindId::IdTagEndsInDigit:
      return "the ID tag " + quoteAt +
             " ends in a digit, so its ']' is read as the end of a time tag and the tag"
             " is not stored";
    case KindId::TimeOutOfOrder:
      return "the time " + FormatTime(d.first) + " comes after " + FormatTime(d.second) +
             " (line " + std::to_string(d.length) +
             "); Sonvex orders lines by time, so this one is shown earlier";
    case KindId::DuplicateTime:
      return "the time " + FormatTime(d.first) +
             " is given a text again; this text is the line's, the earlier one only "
             "another text of its time (a translation?)";
    case KindId::LargeTimeJump:
      return "the time " + FormatTime(d.first) + " comes more than 10 minutes after " +
             FormatTime(d.second) + " (line " + std::to_string(d.length) +
             "): a mistyped minute? The song waits that long for this line";
    case KindId::SecondsOver59:
    case KindId::ThreeFieldTime:
    case KindId::DecimalComma:
    case KindId::WordTagNoColon:
    case KindId::WordTagForm:
      return TimeFormMessage(form, d.kind, named(at + 1), d.form == kWordTag, d.first);
    case KindId::WordBeforeLine:
      return "the word tag " + quoted() + " (" + FormatTime(d.first) +
             ") is earlier than its line's time " + FormatTime(d.second) +
             ": the highlight cannot follow it";
    case KindId::WordRunsBackwards:
      return "the word tag " + quoted() + " (" + FormatTime(d.first) +
             ") is earlier than the word before it (" + FormatTime(d.second) +
             "): the highlight cannot follow it";
    case KindId::WordAfterNextLine:
      return "the word tag " + quoted() + " (" + FormatTime(d.first) +
             ") is later than the next line's start (" + FormatTime(d.second) +
             "): the next line is shown before this one is sung";
    case KindId::LastWordUntagged:
      return "the last word " + quoteAt + " has no word tag after it, so its part ends" +
             " as it begins (" + FormatTime(d.first) +
             "); a closing tag after it says when it ends";
    case KindId::TextCutByGetLyric:
      return (d.form == kLineCut ? "the line is " : "the part's text is ") +
             std::to_string(d.length) +
             " bytes long; GetLyric answers its first 4095 bytes only, up to here (CopyLyric"
             " answers it whole)";
    case KindId::NulByte:
    case KindId::Count:
      break;
  }
  return "the file holds a NUL byte at byte " + std::to_string(d.length) +
         ": Sonvex reads nothing after it (a UTF-16 file is full of them; save it as UTF-8"
         " or in an ANSI code page)";
}

namespace {

// What a diagnostic's message names beside its place and time.
struct Facts {
  std::uint8_t form = 0;
  std::int32_t first = 0, second = 0;
  std::uint32_t length = 0;
};

}  // namespace

// The columns of long lines, counted once: a line of many tags that each get
// a diagnostic would otherwise be counted from its start for every one of
// them. A long line keeps where every 256th byte's character begins and its
// column, 1/16 of the line at most; a short one is counted as it is.
class LineColumns {
 public:
  explicit LineColumns(const TextForm& form) : form_(form) {}

  int Column(std::size_t lineStart, std::string_view line, std::size_t offset) {
    if (line.size() <= kShortLine) return form_.Column(line, offset);
    std::vector<Mark>& marks = marks_[lineStart];
    if (marks.empty()) {
      marks.push_back({0, 1});
      int column = 1;
      for (std::size_t i = 0; i < line.size(); ++column) {
        if (i >= marks.back().offset + kStep) marks.push_back({i, column});
        i = form_.Next(line, i);
      }
    }
    const auto after =
        std::upper_bound(marks.begin(), marks.end(), offset,
                         [](std::size_t at, const Mark& m) { return at < m.offset; });
    const Mark& from = *std::prev(after);
    return form_.Column(line, offset, from.offset, from.column);
  }

 private:
  static constexpr std::size_t kShortLine = 1024;
  static constexpr std::size_t kStep = 256;
  struct Mark {
    std::size_t offset;
    int column;
  };
  const TextForm& form_;
  std::unordered_map<std::size_t, std::vector<Mark>> marks_;  // by where the line begins
};

// Hears the passes of the load and says, as it goes, what they met: the
// tokenizer's events a line at a time, the builder's a text at a time.
class Diagnoser : public LoadObserver {
 public:
  Diagnoser(std::string_view bytes, const TextForm& form, Diagnosis& out)
      : bytes_(bytes), form_(form), out_(out) {
    out_.text_ = bytes.substr(0, bytes.find('\0'));
  }

  void Finish();

  // ---- the tokenizer ----
  void SourceLine(std::size_t at, std::size_t length) override {
    FinishLine();
    // The bytes between two lines are line breaks.
    fileLine_ += CountLineEnds(bytes_.substr(lineEnd_, at - lineEnd_));
    out_.Heard({out_.lineCount_, at, at + length, fileLine_});
    lineEnd_ = at + length;
    inLine_ = true;
  }
  void TimeTag(std::size_t open, std::size_t close, std::string_view content,
               std::int32_t time) override {
    line_.timeTags.push_back({open, close, std::string(content), time});
  }
  void UnclosedTimeTag(std::size_t open) override { line_.unclosedTime.push_back(open); }
  void IdTag(std::size_t open, std::string_view, std::string_view, bool) override {
    line_.opens.push_back(open);
  }
  void IdTagEndsInDigit(std::size_t open) override { line_.idDigits.push_back(open); }
  void UnclosedIdTag(std::size_t open) override { line_.unclosedIds.push_back(open); }
  void DroppedText(std::size_t at, std::string_view bytes) override {
    auto& dropped = line_.dropped;
    if (!dropped.empty() && dropped.back().first + dropped.back().second == at) {
      dropped.back().second += bytes.size();  // one run, heard in pieces
    } else {
      dropped.emplace_back(at, bytes.size());
    }
  }
  void TextStored(std::int32_t time, std::size_t tagOpen, std::size_t textAt) override {
    stored_.push_back({time, Offset32(tagOpen), Offset32(textAt)});
  }

  // ---- the builder ----
  void TextBuilt(std::int32_t, std::size_t textAt) override {
    if (!building_) StartBuilding();
    FinishBuild();
    build_ = Build{};
    build_.textAt = textAt;
  }
  void Marker(std::size_t open, char last) override { build_.markers.emplace_back(open, last); }
  void TooManyParts(std::size_t at, std::string_view first, std::string_view second,
                    std::string_view third) override {
    build_.tooManyAt = at;
    build_.threeParts = {std::string(first), std::string(second), std::string(third)};
  }
  void PartText(std::size_t at) override { build_.parts.push_back(PartHeard{at, {}, {}, {}, 0}); }
  void VisibleText(std::size_t at, std::size_t length) override {
    if (build_.parts.empty()) return;
    PartHeard& part = build_.parts.back();
    part.visibleLength += length;
    if (!part.runs.empty() && at != none &&
        part.runs.back().first + part.runs.back().second == at) {
      part.runs.back().second += length;
    } else {
      part.runs.emplace_back(at, length);
    }
  }
  void WordTag(std::size_t open, std::size_t close, std::string_view content,
               std::int32_t time) override {
    if (!build_.parts.empty())
      build_.parts.back().wordTags.push_back({open, close, std::string(content), time});
  }
  void UnclosedWordTag(std::size_t open) override {
    if (!build_.parts.empty()) build_.parts.back().unclosed.push_back(open);
  }

 private:
  struct TagHeard {
    std::size_t open, close;
    std::string content;
    std::int32_t time;
  };
  // What the tokenizer met on the line being read.
  struct LineHeard {
    std::vector<TagHeard> timeTags;
    std::vector<std::size_t> unclosedTime;
    std::vector<std::size_t> opens;  // of the ID tags closed by their ']'
    std::vector<std::size_t> idDigits;
    std::vector<std::size_t> unclosedIds;
    std::vector<std::pair<std::size_t, std::size_t>> dropped;  // at, length
  };
  struct Stored {
    std::int32_t time;
    std::uint32_t tagOpen, textAt;
  };
  // What the word pass met in one part.
  struct PartHeard {
    std::size_t at;                                         // where its text begins
    std::vector<std::pair<std::size_t, std::size_t>> runs;  // of its visible text: at, length
    std::vector<TagHeard> wordTags;
    std::vector<std::size_t> unclosed;
    std::size_t visibleLength;
  };
  // What one build of a text met.
  struct Build {
    std::size_t textAt = none;
    std::vector<std::pair<std::size_t, char>> markers;  // open, the byte naming the singer
    std::optional<std::size_t> tooManyAt;
    std::vector<std::string> threeParts;
    std::vector<PartHeard> parts;
  };

  using LineAt = Diagnosis::LineAt;
  // The loader's line that holds offset (or the last before it).
  std::optional<LineAt> LineOf(std::size_t offset) const { return out_.LineHolding(offset); }
  std::string_view LineText(const LineAt& line) const {
    return bytes_.substr(line.start, line.end - line.start);
  }
  int FileLineAt(std::size_t offset) const {
    const auto line = LineOf(offset);
    return line ? static_cast<int>(line->fileLine) : 0;
  }
  Diagnostic Make(KindId kind, std::size_t offset, std::optional<std::int32_t> time,
                  const Facts& facts) const {
    const auto line = LineOf(offset);
    Diagnostic d{kind, facts.form,       time.has_value(), false,        0,           0,
                 0,    time.value_or(0), facts.first,      facts.second, facts.length};
    if (line) {
      d.line = static_cast<int>(line->fileLine);
      d.column = columns_.Column(line->start, LineText(*line), offset - line->start);
    }
    d.at = Offset32(offset);
    return d;
  }
  void Report(KindId kind, std::size_t offset, std::optional<std::int32_t> time,
              const Facts& facts = {}) {
    out_.diagnostics.push_back(Make(kind, offset, time, facts));
  }
  // d names text, which is the file's bytes from from when they are the same,
  // else a text the diagnosis keeps.
  void Names(Diagnostic& d, std::string_view text, std::size_t from) {
    if (bytes_.substr(from, text.size()) == text) {
      d.length = static_cast<std::uint32_t>(text.size());
    } else {
      d.kept = true;
      d.length = static_cast<std::uint32_t>(out_.kept_.size());
      out_.kept_.emplace_back(text);
    }
  }

  // Whether stored_[i], by time, is the last text of its time, the one its line shows.
  bool LastOfItsTime(std::size_t i) const {
    return i + 1 == stored_.size() || stored_[i + 1].time != stored_[i].time;
  }
  // A line without tags in a timed file, from its first character that is not a space.
  void ReportUntagged(const LineAt& line) {
    const std::string_view text = LineText(line);
    const std::size_t skip = line.line == 0 ? ByteOrderMark(text) : 0;
    Report(KindId::DroppedText, line.start + text.find_first_not_of(" \t", skip), std::nullopt,
           {.form = kUntaggedLine});
  }

  // A time tag or a word tag written oddly, read as tag.time; time is the diagnostic's.
  void ReportTimeForm(KindId kind, const TagHeard& tag, bool wordTag, std::int32_t time) {
    Diagnostic d = Make(kind, tag.open, time,
                        {.form = wordTag ? kWordTag : std::uint8_t{0}, .first = tag.time});
    Names(d, tag.content, tag.open + 1);
    out_.diagnostics.push_back(d);
  }

  void FinishLine();
  void StartBuilding();
  void FinishBuild();
  void Words(const PartHeard& part, std::int32_t time, std::optional<std::int32_t> nextStart,
             std::vector<bool>& said);

  std::string_view bytes_;
  const TextForm& form_;
  mutable LineColumns columns_{form_};
  Diagnosis& out_;
  std::size_t lineEnd_ = 0;
  std::size_t fileLine_ = 1;
  bool inLine_ = false;
  LineHeard line_;
  std::optional<std::int32_t> previousTime_;  // the first time of the last timed line
  int previousLine_ = 0;
  std::vector<Stored> stored_;
  // Said only of a timed file, which the file is known to be once a text is
  // stored: lines without tags, as runs of the loader's lines (the first, how
  // many), and text before a line's first tag.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> untaggedLines_;
  std::vector<Diagnostic> timedOnly_;
  std::vector<std::uint32_t> longLines_;  // said only of an untimed file
  // The builder's texts: time by text, and whether each text is done (by its
  // first entry there).
  bool building_ = false;
  std::vector<std::pair<std::uint32_t, std::int32_t>> textTimes_;
  std::vector<bool> diagnosed_;
  Build build_;
};

// What the tokenizer met on the line just read.
void Diagnoser::FinishLine() {
  if (!inLine_) return;
  inLine_ = false;
  LineHeard heard = std::move(line_);
  line_ = LineHeard{};
  const std::size_t n = out_.lineCount_ - 1;
  const LineAt line = out_.Line(n);
  const std::size_t lineStart = line.start;
  const std::string_view text = LineText(line);
  const auto contains = [](const std::vector<std::size_t>& list, std::size_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
  };
  // A tag that never closes is heard again at each tag after it on its line: said once.
  std::vector<std::size_t> unclosed = heard.unclosedTime;
  unclosed.erase(std::unique(unclosed.begin(), unclosed.end()), unclosed.end());
  for (const std::size_t open : unclosed) {
    // Its bytes ran into a later time tag when one read on from the same '['.
    const bool runsOn =
        std::count(heard.unclosedTime.begin(), heard.unclosedTime.end(), open) > 1 ||
        std::any_of(heard.timeTags.begin(), heard.timeTags.end(),
                    [open](const TagHeard& tag) { return tag.open == open; });
    Report(KindId::UnclosedTimeTag, open, std::nullopt,
           {.form = runsOn ? kRunsOn : std::uint8_t{0}});
  }
  for (const std::size_t open : heard.unclosedIds) {
    Report(KindId::UnclosedIdTag, open, std::nullopt);
  }
  for (const std::size_t open : heard.idDigits) {
    Report(KindId::IdTagEndsInDigit, open, std::nullopt);
  }
  for (const TagHeard& tag : heard.timeTags) {
    if (contains(heard.unclosedTime, tag.open)) continue;  // said of the unclosed tag
    if (const auto problem = TimeFormProblem(tag.content, false)) {
      ReportTimeForm(*problem, tag, false, tag.time);
    }
  }

  // Where the line's tags opened, and what it dropped before the first and after the last.
  std::vector<std::size_t> opens = std::move(heard.opens);
  for (const TagHeard& tag : heard.timeTags) opens.push_back(tag.open);
  opens.insert(opens.end(), heard.unclosedTime.begin(), heard.unclosedTime.end());
  opens.insert(opens.end(), heard.idDigits.begin(), heard.idDigits.end());
  opens.insert(opens.end(), heard.unclosedIds.begin(), heard.unclosedIds.end());
  std::sort(opens.begin(), opens.end());
  const std::size_t firstOpen = opens.empty() ? none : opens.front();
  std::string before;
  std::size_t beforeAt = none;  // the first byte that is not a space
  std::size_t beforeFrom = none;
  std::string after;  // after the line's last ID tag, read into no tag
  std::size_t afterAt = none;
  for (auto [at, length] : heard.dropped) {
    std::string_view dropped = bytes_.substr(at, length);
    if (firstOpen == none || at < firstOpen) {
      // A UTF-8 byte order mark before the first tag is dropped too, as the author expects.
      if (n == 0 && at == lineStart) {
        const std::size_t mark = ByteOrderMark(dropped);
        dropped.remove_prefix(mark);
        at += mark;
      }
      if (beforeFrom == none) beforeFrom = at;
      before += dropped;
      const std::size_t solid = dropped.find_first_not_of(" \t");
      if (beforeAt == none && solid != std::string_view::npos) beforeAt = at + solid;
    } else if (at > opens.back()) {
      if (afterAt == none) afterAt = at;
      after += dropped;
    }
  }
  if (beforeAt != none) {
    if (firstOpen == none) {
      if (!stored_.empty()) {
        ReportUntagged(line);
      } else if (!untaggedLines_.empty() &&
                 untaggedLines_.back().first + untaggedLines_.back().second == n) {
        ++untaggedLines_.back().second;
      } else {
        untaggedLines_.emplace_back(static_cast<std::uint32_t>(n), 1);
      }
    } else {
      Diagnostic d = Make(KindId::DroppedText, beforeAt, std::nullopt, {.form = kDroppedBefore});
      d.first = static_cast<std::int32_t>(beforeAt - beforeFrom);
      Names(d, before, beforeFrom);
      timedOnly_.push_back(d);
    }
  }
  if (afterAt != none) {
    Diagnostic d = Make(KindId::DroppedText, afterAt, std::nullopt, {.form = kDroppedAfter});
    Names(d, after, afterAt);
    out_.diagnostics.push_back(d);
  }
  if (text.size() > GetLyricLimit) longLines_.push_back(static_cast<std::uint32_t>(n));

  // Lines in time order: the first time of the line against the line before.
  if (!heard.timeTags.empty()) {
    const TagHeard& first =
        *std::min_element(heard.timeTags.begin(), heard.timeTags.end(),
                          [](const TagHeard& a, const TagHeard& b) { return a.open < b.open; });
    if (previousTime_ && first.time < *previousTime_) {
      Report(KindId::TimeOutOfOrder, first.open, first.time,
             {.first = first.time,
              .second = *previousTime_,
              .length = static_cast<std::uint32_t>(previousLine_)});
    } else if (previousTime_ && std::int64_t{first.time} - *previousTime_ > kLargeJumpMs) {
      Report(KindId::LargeTimeJump, first.open, first.time,
             {.first = first.time,
              .second = *previousTime_,
              .length = static_cast<std::uint32_t>(previousLine_)});
    }
    previousTime_ = first.time;
    previousLine_ = static_cast<int>(line.fileLine);
  }
}

// The tokenizer is done: the texts the builder builds, with the times that carry each.
void Diagnoser::StartBuilding() {
  FinishLine();
  building_ = true;
  // By time, each time's texts in the file's order: the last is its line's.
  std::stable_sort(stored_.begin(), stored_.end(),
                   [](const Stored& a, const Stored& b) { return a.time < b.time; });
  // Each table of times is made at its size: one that doubles as it grows
  // holds nearly twice as much for a file of many times.
  std::size_t times = 0;
  for (std::size_t i = 0; i < stored_.size(); ++i) times += LastOfItsTime(i) ? 1 : 0;
  textTimes_.reserve(times);
  for (std::size_t i = 0; i < stored_.size(); ++i) {
    if (LastOfItsTime(i)) textTimes_.emplace_back(stored_[i].textAt, stored_[i].time);
  }
  std::sort(textTimes_.begin(), textTimes_.end());
  diagnosed_.assign(textTimes_.size(), false);
}

// What the builder met in the text just built, for each time that carries it.
void Diagnoser::FinishBuild() {
  const Build build = std::move(build_);
  build_ = Build{};
  if (build.textAt == none) return;
  const auto textAt = static_cast<std::uint32_t>(build.textAt);
  const auto from = std::lower_bound(textTimes_.begin(), textTimes_.end(),
                                     std::pair{textAt, std::numeric_limits<std::int32_t>::min()});
  if (from == textTimes_.end() || from->first != textAt) return;
  auto done = diagnosed_[static_cast<std::size_t>(from - textTimes_.begin())];
  if (done) return;
  done = true;
  const std::int32_t firstTime = from->second;
  if (build.tooManyAt) {
    std::string list;
    for (const std::string& part : build.threeParts) {
      list += (list.empty() ? "'" : ", '") + form_.Shown(part) + "'";
    }
    Diagnostic d = Make(KindId::TooManyParts, *build.tooManyAt, firstTime, {});
    d.kept = true;
    d.length = static_cast<std::uint32_t>(out_.kept_.size());
    out_.kept_.push_back(std::move(list));
    out_.diagnostics.push_back(d);
    return;
  }
  // A text runs to the end of its line.
  const auto textLine = LineOf(build.textAt);
  const std::size_t textEnd = textLine ? textLine->end : build.textAt;
  for (std::size_t m = 0; m < build.markers.size(); ++m) {
    const auto [open, last] = build.markers[m];
    // The bytes of the marker's part: up to the next marker, or the text's end.
    const std::size_t partEnd = m + 1 < build.markers.size() ? build.markers[m + 1].first : textEnd;
    const auto part = std::find_if(build.parts.begin(), build.parts.end(), [&](const PartHeard& p) {
      return p.at != none && p.at > open && p.at < partEnd;
    });
    if (last == 0) {
      Report(KindId::UnclosedSingerMarker, open, firstTime);
      continue;
    }
    if (std::string_view("MmWwCc").find(last) == std::string_view::npos) {
      const std::size_t quoteEnd = part != build.parts.end() ? part->at : partEnd;
      Report(KindId::UnknownSingerMarker, open, firstTime,
             {.length = static_cast<std::uint32_t>(quoteEnd - open)});
    }
    if (part == build.parts.end()) {
      Report(KindId::EmptySingerPart, open, firstTime,
             {.length = static_cast<std::uint32_t>(partEnd - open)});
    }
  }
  for (const PartHeard& part : build.parts) {
    for (const std::size_t open : part.unclosed) {
      Report(KindId::UnclosedWordTag, open, firstTime);
    }
    // A part's visible text longer than GetLyric answers: where the cut falls.
    if (part.visibleLength > GetLyricLimit) {
      std::size_t before = 0;
      for (const auto& [at, length] : part.runs) {
        if (before + length > GetLyricLimit) {
          if (at != none) {
            Report(KindId::TextCutByGetLyric, at + (GetLyricLimit - before), firstTime,
                   {.form = kPartCut, .length = static_cast<std::uint32_t>(part.visibleLength)});
          }
          break;
        }
        before += length;
      }
    }
    // Text after the last word tag, which no tag ends.
    if (!part.wordTags.empty() && part.unclosed.empty() && part.wordTags.back().time >= 0 &&
        !part.runs.empty() && part.runs.back().first != none &&
        part.runs.back().first > part.wordTags.back().close) {
      const TagHeard& tag = part.wordTags.back();
      const std::size_t wordAt = part.runs.back().first;
      Report(KindId::LastWordUntagged, wordAt, firstTime, {.first = tag.time});
    }
  }
  // The word tags against each time that carries the text; a tag is said of once.
  std::vector<std::vector<bool>> said(build.parts.size());
  for (std::size_t p = 0; p < build.parts.size(); ++p)
    said[p].resize(build.parts[p].wordTags.size());
  for (auto entry = from; entry != textTimes_.end() && entry->first == textAt; ++entry) {
    const auto next =
        std::upper_bound(stored_.begin(), stored_.end(), entry->second,
                         [](std::int32_t time, const Stored& s) { return time < s.time; });
    const std::optional<std::int32_t> nextStart =
        next == stored_.end() ? std::nullopt : std::optional<std::int32_t>(next->time);
    for (std::size_t p = 0; p < build.parts.size(); ++p) {
      Words(build.parts[p], entry->second, nextStart, said[p]);
    }
  }
}

// The word tags of one part for the line at time: oddly written, or running
// against the line's times. Its first word takes the line's time when text
// stands before its first tag.
void Diagnoser::Words(const PartHeard& part, std::int32_t time,
                      std::optional<std::int32_t> nextStart, std::vector<bool>& said) {
  constexpr std::int64_t unset = -1;
  const bool startsAtLine =
      !part.runs.empty() &&
      (part.wordTags.empty() || part.runs.front().first < part.wordTags.front().open);
  std::int64_t previous = time >= 0 && startsAtLine ? time : unset;
  for (std::size_t k = 0; k < part.wordTags.size(); ++k) {
    const TagHeard& tag = part.wordTags[k];
    const auto problem = TimeFormProblem(tag.content, true);
    // The tag's time against another.
    const auto against = [&](std::int64_t other) {
      return Facts{.first = tag.time,
                   .second = static_cast<std::int32_t>(other),
                   .length = static_cast<std::uint32_t>(tag.close + 1 - tag.open)};
    };
    if (!said[k]) {
      said[k] = true;
      if (problem) {
        ReportTimeForm(*problem, tag, true, time);
      } else if (tag.time < time) {
        Report(KindId::WordBeforeLine, tag.open, time, against(time));
      } else if (previous != unset && tag.time < previous) {
        Report(KindId::WordRunsBackwards, tag.open, time, against(previous));
      } else if (nextStart && tag.time > *nextStart) {
        Report(KindId::WordAfterNextLine, tag.open, time, against(*nextStart));
      } else {
        said[k] = false;  // nothing to say at this time: perhaps at another
      }
    }
    // A time read otherwise than it looks is said once, not again at the tags after it.
    previous = problem || tag.time < 0 ? unset : tag.time;
  }
}

void Diagnoser::Finish() {
  if (!building_) StartBuilding();
  FinishBuild();
  std::vector<Diagnostic>& diagnostics = out_.diagnostics;
  if (!stored_.empty()) {
    for (const auto& [first, count] : untaggedLines_) {
      for (std::size_t n = first; n < first + count; ++n) ReportUntagged(out_.Line(n));
    }
    for (Diagnostic& d : timedOnly_) diagnostics.push_back(std::move(d));
  } else {
    for (const std::uint32_t n : longLines_) {
      const LineAt line = out_.Line(n);
      Report(KindId::TextCutByGetLyric, line.start + GetLyricLimit, std::nullopt,
             {.form = kLineCut, .length = static_cast<std::uint32_t>(line.end - line.start)});
    }
  }
  // A time given a text again, in the file's order.
  const std::vector<Stored>& byTime = stored_;
  const auto givenAgain = [&](std::size_t i) {
    return i > 0 && byTime[i - 1].time == byTime[i].time && byTime[i].tagOpen != kNoOffset;
  };
  // Room for them all at once, as for the tables of times.
  out_.textLines_.reserve(textTimes_.size());
  std::size_t again = 0;
  for (std::size_t i = 0; i < byTime.size(); ++i) again += givenAgain(i) ? 1 : 0;
  diagnostics.reserve(diagnostics.size() + again + 1);  // and a NUL byte
  for (std::size_t i = 0; i < byTime.size(); ++i) {
    if (givenAgain(i)) {
      Report(KindId::DuplicateTime, byTime[i].tagOpen, byTime[i].time, {.first = byTime[i].time});
    }
    if (LastOfItsTime(i)) {
      const std::uint32_t open = byTime[i].tagOpen;
      out_.textLines_.emplace_back(
          byTime[i].time, static_cast<std::uint32_t>(open == kNoOffset ? 0 : FileLineAt(open)));
    }
  }
  // The loader reads up to the first NUL byte only.
  if (const std::size_t nul = bytes_.find('\0'); nul != std::string_view::npos) {
    const std::string_view before = bytes_.substr(0, nul);
    const std::size_t lineStart = before.find_last_of("\r\n");
    const std::size_t from = lineStart == std::string_view::npos ? 0 : lineStart + 1;
    Diagnostic d{KindId::NulByte};
    d.line = static_cast<int>(CountLineEnds(before)) + 1;
    d.column = form_.Column(before.substr(from), nul - from);
    d.at = d.length = static_cast<std::uint32_t>(nul);
    diagnostics.push_back(d);
  }
  std::stable_sort(diagnostics.begin(), diagnostics.end(),
                   [](const Diagnostic& a, const Diagnostic& b) {
                     return std::pair{a.line, a.column} < std::pair{b.line, b.column};
                   });
  // A text kept under several times is looked at once per time: what is said
  // of it is said once, at its first time.
  const auto same = [this](const Diagnostic& a, const Diagnostic& b) {
    if (a.kind != b.kind || a.line != b.line || a.column != b.column) return false;
    const bool sameFacts = a.form == b.form && a.kept == b.kept && a.at == b.at &&
                           a.first == b.first && a.second == b.second && a.length == b.length;
    // The same facts say the same; other facts may say it too.
    return (sameFacts && !a.kept) || out_.Message(a, form_) == out_.Message(b, form_);
  };
  diagnostics.erase(std::unique(diagnostics.begin(), diagnostics.end(), same), diagnostics.end());
}

Diagnosis Diagnose(std::string_view bytes, const TextForm& form, LrcManager& store, bool& loaded) {
  Diagnosis diagnosis;
  Diagnoser diagnoser(bytes, form, diagnosis);
  store.SetObserver(&diagnoser);
  loaded = store.LoadText(bytes) == 1;
  store.SetObserver(nullptr);
  diagnoser.Finish();
  return diagnosis;
}

}  // namespace sonvex_inspect
