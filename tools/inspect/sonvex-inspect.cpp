// sonvex-inspect: shows what Sonvex makes of an LRC file, and where the file
// probably does not say what its author meant.
//
// The file is loaded by the library's own store (LrcManager) and everything
// shown about tags, lines, parts and words is read from it. The diagnostics
// come from what the store's own passes met while it loaded the file, heard
// through its observer (their own section below).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Lrcmanager.h"
#include "lyric-snapshot.h"
#include "shown-text.h"
#include "sonvex-text.h"

namespace {

using sonvex_tools::Line;
using sonvex_tools::Part;
using sonvex_tools::Snapshot;
using sonvex_tools::Word;

constexpr int ExitLoaded = 0;
constexpr int ExitLoadFailed = 1;
constexpr int ExitUsage = 2;

constexpr std::string_view usageText =
    "usage: sonvex-inspect [--json] [--codepage CP] [--svg OUT.svg] FILE.lrc\n"
    "\n"
    "Loads FILE.lrc with the Sonvex lyric store and shows what it holds: the ID\n"
    "tags, the text of each time tag, every built line with its parts (part\n"
    "number as ShowLyric2 and GetLyric count them, singer, text, end) and their\n"
    "word timings. Then the diagnostics, by the file's line and column (as an\n"
    "editor counts them) and time: what makes the load fail, and what loads but\n"
    "is probably not what the author meant (tags that never close, text that is\n"
    "dropped, times given twice or out of order, time tags read otherwise than\n"
    "they look, word tags that run backwards or out of their line, unknown\n"
    "singer markers, texts that GetLyric cuts, NUL bytes).\n"
    "\n"
    "  --json         print the same as one JSON object instead. Texts are the\n"
    "                 file's bytes: valid UTF-8 as it is, every other byte as\n"
    "                 \\u00XX (XX its value); a text holding such a byte also gets\n"
    "                 a field NAMEHex with all its bytes in hex (e.g. textHex)\n"
    "  --codepage CP  the file's code page, so that texts are shown as UTF-8.\n"
    "                 Without it a byte-order mark decides, else UTF-8 when the\n"
    "                 file is valid UTF-8, else a guess (uchardet on Linux, the\n"
    "                 system's ANSI code page on Windows); the report says which.\n"
    "                 --json keeps the bytes\n"
    "  --svg OUT.svg  also draw the song's timeline: the parts as bars along time,\n"
    "                 one row per singer, word boundaries marked\n"
    "  --help         show this text\n"
    "\n"
    "Exit codes: 0 the file loaded; 1 the load failed (see the errors); 2 bad\n"
    "usage, a file that is missing or not a regular file (a directory, a FIFO),\n"
    "or an unwritable OUT.svg.\n";

// ---- bytes ----

bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }
char ByteAfter(std::string_view text, std::size_t i) {
  return i + 1 < text.size() ? text[i + 1] : ' ';
}

// The length of the valid UTF-8 sequence at text[i], or 0 when there is none.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  unsigned long codePoint = 0;
  return SonvexUtf8Sequence(text.data(), text.size(), i, &codePoint);
}

bool IsUtf8(std::string_view text) { return SonvexIsUtf8(text.data(), text.size()) != 0; }

std::string Hex(std::string_view text) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

// ---- texts as shown ----

// The code page the file's texts are shown in: the one found or named.
const SonvexCodePage* textPage = nullptr;

// A lyric text for a report: UTF-8, controls and bytes that do not convert as escapes.
std::string Shown(std::string_view text) {
  return sonvex_tools::ShowText(textPage, text, SonvexEscapes);
}

// A lyric text for a picture: UTF-8, controls as visible symbols.
std::string Pictured(std::string_view text) {
  return sonvex_tools::ShowText(textPage, text, SonvexPictures);
}

// A short quote of the text from position at, for messages: at most 16
// characters, cut between two characters of the file's encoding.
std::string Quote(std::string_view text, std::size_t at) {
  constexpr int width = 16;
  at = std::min(at, text.size());
  std::size_t end = at;
  for (int count = 0; end < text.size() && count < width; ++count) {
    end += SonvexCharLength(textPage, text.data(), text.size(), end);
  }
  return "'" + Shown(text.substr(at, end - at)) + (end < text.size() ? "...'" : "'");
}

std::string FormatTime(std::int32_t ms) {
  const std::int64_t magnitude = ms < 0 ? -std::int64_t{ms} : ms;
  char text[32];
  std::snprintf(text, sizeof text, "%s%02lld:%02lld.%03lld", ms < 0 ? "-" : "",
                static_cast<long long>(magnitude / 60000),
                static_cast<long long>(magnitude / 1000 % 60),
                static_cast<long long>(magnitude % 1000));
  return text;
}

const char* RoleName(std::int32_t role) {
  switch (role) {
    case RoleFemale:
      return "female";
    case RoleChorus:
      return "chorus";
    default:
      return "male";
  }
}

// ==== diagnostics ===========================================================
// What the store's own passes met, heard through its observer while it loads
// the file, turned into what an author probably did not mean, at its line,
// column and time. The store says where each tag stood; nothing here reads
// the tags again.

// GetLyric answers at most this many bytes of a text.
constexpr std::size_t GetLyricLimit = 4095;
// No position.
constexpr std::size_t none = LoadObserver::kNoPosition;

struct Diagnostic {
  std::string severity;  // "error": the load fails; "warning": loads, probably not as meant
  std::string kind;
  int line = 0;                      // the file's line, counted as an editor does
  int column = 0;                    // its character, from 1, in the file's encoding
  std::optional<std::int32_t> time;  // the time the text belongs to, or the tag's time
  std::string message;
};

// The file's line of each line the loader stores: the loader skips runs of
// line breaks, an editor counts CR LF, LF and CR each as one line end.
std::vector<int> FileLines(std::string_view bytes) {
  std::vector<int> lines;
  int line = 1;
  bool inLine = false;
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\0'; ++i) {
    if (bytes[i] == '\n' || (bytes[i] == '\r' && ByteAfter(bytes, i) != '\n')) {
      ++line;
      inLine = false;
    } else if (bytes[i] != '\r' && !inLine) {
      lines.push_back(line);
      inLine = true;
    }
  }
  return lines;
}

// The column, from 1, of the character at byte offset of text.
int Column(std::string_view text, std::size_t offset) {
  int column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++column) {
    i += SonvexCharLength(textPage, text.data(), text.size(), i);
  }
  return column;
}

// What the passes met, in the order they met it, at offsets in the file's bytes.
struct Heard : LoadObserver {
  struct Tag {
    std::size_t open, close;
    std::string content;
    std::int32_t time;
  };
  struct Stored {
    std::int32_t time;
    std::size_t tagOpen, textAt;
  };
  struct Dropped {
    std::size_t at;
    std::string bytes;
  };
  // What one build of a text met.
  struct Build {
    std::size_t textAt = none;
    std::vector<std::pair<std::size_t, char>> markers;  // open, the byte naming the singer
    std::optional<std::size_t> tooManyAt;
    std::vector<std::string> threeParts;
    std::vector<Tag> wordTags;
    std::vector<std::size_t> unclosedWordTags;
  };

  std::vector<Tag> timeTags;
  std::vector<std::size_t> unclosedTimeTags;
  std::vector<std::size_t> idTagCloses;  // the opens of ID tags closed by their ']'
  std::vector<std::size_t> idTagsEndingInDigit;
  std::vector<std::size_t> unclosedIdTags;
  std::vector<Dropped> dropped;
  std::vector<Stored> stored;
  std::vector<Build> builds;

  void TimeTag(std::size_t open, std::size_t close, std::string_view content,
               std::int32_t time) override {
    timeTags.push_back({open, close, std::string(content), time});
  }
  void UnclosedTimeTag(std::size_t open) override { unclosedTimeTags.push_back(open); }
  void IdTag(std::size_t open, std::string_view, std::string_view, bool) override {
    idTagCloses.push_back(open);
  }
  void IdTagEndsInDigit(std::size_t open) override { idTagsEndingInDigit.push_back(open); }
  void UnclosedIdTag(std::size_t open) override { unclosedIdTags.push_back(open); }
  void DroppedText(std::size_t at, std::string_view bytes) override {
    if (!dropped.empty() && dropped.back().at + dropped.back().bytes.size() == at) {
      dropped.back().bytes += bytes;  // one run, heard in pieces
    } else {
      dropped.push_back({at, std::string(bytes)});
    }
  }
  void TextStored(std::int32_t time, std::size_t tagOpen, std::size_t textAt) override {
    stored.push_back({time, tagOpen, textAt});
  }
  void TextBuilt(std::int32_t, std::size_t textAt) override {
    Build build;
    build.textAt = textAt;
    builds.push_back(std::move(build));
  }
  void Marker(std::size_t open, char last) override {
    if (!builds.empty()) builds.back().markers.emplace_back(open, last);
  }
  void TooManyParts(std::size_t at, std::string_view first, std::string_view second,
                    std::string_view third) override {
    if (builds.empty()) return;
    builds.back().tooManyAt = at;
    builds.back().threeParts = {std::string(first), std::string(second), std::string(third)};
  }
  void WordTag(std::size_t open, std::size_t close, std::string_view content,
               std::int32_t time) override {
    if (!builds.empty())
      builds.back().wordTags.push_back({open, close, std::string(content), time});
  }
  void UnclosedWordTag(std::size_t open) override {
    if (!builds.empty()) builds.back().unclosedWordTags.push_back(open);
  }
};

// What is odd about how a time tag ("[...]") or a word tag ("<...>") is
// written: a kind and a message, or nothing. content is what stands between
// the brackets; time is what Sonvex reads it as.
std::optional<std::pair<const char*, std::string>> TimeFormProblem(std::string_view content,
                                                                   bool wordTag,
                                                                   std::int32_t time) {
  const std::string written =
      (wordTag ? "the word tag '<" : "the time tag '[") + Shown(content) + (wordTag ? ">'" : "]'");
  const std::size_t colons =
      static_cast<std::size_t>(std::count(content.begin(), content.end(), ':'));
  if (colons >= 2) {
    return std::pair{"three-field-time",
                     written + " has three fields: Sonvex reads it up to its second ':', as " +
                         FormatTime(time) + " (a time is written mm:ss.xx)"};
  }
  if (colons == 0) {
    if (!wordTag) return std::nullopt;  // a time tag of seconds only, such as [12.5]
    return std::pair{"word-tag-no-colon",
                     written + " has no ':': a word tag is read as minutes and seconds, so it is " +
                         FormatTime(time)};
  }
  std::string_view seconds = content.substr(content.find(':') + 1);
  const std::size_t digits = std::min(seconds.find_first_not_of("0123456789"), seconds.size());
  if (digits > 0 &&
      std::stol(std::string(seconds.substr(0, std::min<std::size_t>(digits, 9)))) >= 60) {
    return std::pair{"seconds-over-59",
                     written + " has 60 seconds or more: it is read as " + FormatTime(time)};
  }
  if (wordTag && digits != 2) {
    return std::pair{"word-tag-form",
                     written + " is not written mm:ss.xx: it is read as " + FormatTime(time)};
  }
  return std::nullopt;
}

// Where the loader's lines lie in the file's bytes: it skips runs of line
// breaks and stops at the first NUL byte.
std::vector<std::size_t> StoredLineStarts(std::string_view bytes) {
  std::vector<std::size_t> starts;
  bool inLine = false;
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\0'; ++i) {
    const bool lineBreak = IsLineBreak(bytes[i]);
    if (!lineBreak && !inLine) starts.push_back(i);
    inLine = !lineBreak;
  }
  return starts;
}

class Diagnoser {
 public:
  Diagnoser(std::string_view bytes, const Snapshot& snapshot)
      : bytes_(bytes),
        snapshot_(snapshot),
        starts_(StoredLineStarts(bytes)),
        fileLines_(FileLines(bytes)) {}

  std::vector<Diagnostic> diagnostics;

  // The stored line that holds offset, if any.
  std::optional<std::size_t> LineOf(std::size_t offset) const {
    if (offset == none || starts_.empty() || offset < starts_.front()) return std::nullopt;
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
    const auto n = static_cast<std::size_t>(after - starts_.begin()) - 1;
    if (n >= snapshot_.sourceLines.size()) return std::nullopt;
    return n;
  }
  int FileLine(std::size_t n) const {
    return n < fileLines_.size() ? fileLines_[n] : static_cast<int>(n) + 1;
  }
  int FileLineAt(std::size_t offset) const {
    const auto n = LineOf(offset);
    return n ? FileLine(*n) : 0;
  }
  // The stored line around offset, and offset within it.
  std::pair<std::string_view, std::size_t> Around(std::size_t offset) const {
    const auto n = LineOf(offset);
    if (!n) return {{}, 0};
    return {snapshot_.sourceLines[*n], offset - starts_[*n]};
  }
  std::string QuoteAt(std::size_t offset) const {
    const auto [line, at] = Around(offset);
    return Quote(line, at);
  }
  void Report(const char* severity, const char* kind, std::size_t offset,
              std::optional<std::int32_t> time, std::string message) {
    const auto n = LineOf(offset);
    const int column = n ? Column(snapshot_.sourceLines[*n], offset - starts_[*n]) : 0;
    diagnostics.push_back({severity, kind, n ? FileLine(*n) : 0, column, time, std::move(message)});
  }
  void Warn(const char* kind, std::size_t offset, std::optional<std::int32_t> time,
            std::string message) {
    Report("warning", kind, offset, time, std::move(message));
  }

  void Tags(const Heard& heard, bool timedFile);
  void Texts(const Heard& heard, bool loaded);

 private:
  void Words(const Heard::Build& build, std::int32_t time, const std::int32_t* nextStart);

  std::string_view bytes_;
  const Snapshot& snapshot_;
  std::vector<std::size_t> starts_;
  std::vector<int> fileLines_;
};

// What the tokenizer met, line by line.
void Diagnoser::Tags(const Heard& heard, bool timedFile) {
  const auto contains = [](const std::vector<std::size_t>& list, std::size_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
  };
  // A tag that never closes is heard again at each tag after it on its line: said once.
  std::vector<std::size_t> unclosedTime = heard.unclosedTimeTags;
  unclosedTime.erase(std::unique(unclosedTime.begin(), unclosedTime.end()), unclosedTime.end());
  for (const std::size_t open : unclosedTime) {
    // Its bytes ran into a later time tag when one read on from the same '['.
    const bool runsOn =
        std::count(heard.unclosedTimeTags.begin(), heard.unclosedTimeTags.end(), open) > 1 ||
        std::any_of(heard.timeTags.begin(), heard.timeTags.end(),
                    [open](const Heard::Tag& tag) { return tag.open == open; });
    Warn("unclosed-time-tag", open, std::nullopt,
         "the time tag " + QuoteAt(open) + " never closes (its ']' must follow a digit)" +
             (runsOn ? "; its bytes run into the next tag" : ""));
  }
  for (const std::size_t open : heard.unclosedIdTags) {
    Warn("unclosed-id-tag", open, std::nullopt,
         "the ID tag " + QuoteAt(open) +
             " never closes with ':' and ']'; it is not stored and what follows it is dropped");
  }
  for (const std::size_t open : heard.idTagsEndingInDigit) {
    Warn("id-tag-ends-in-digit", open, std::nullopt,
         "the ID tag " + QuoteAt(open) +
             " ends in a digit, so its ']' is read as the end of a time tag and the tag"
             " is not stored");
  }
  for (const Heard::Tag& tag : heard.timeTags) {
    if (contains(heard.unclosedTimeTags, tag.open)) continue;  // said of the unclosed tag
    if (const auto problem = TimeFormProblem(tag.content, false, tag.time)) {
      Warn(problem->first, tag.open, tag.time, problem->second);
    }
  }
  std::map<std::int32_t, bool> given;
  for (const Heard::Stored& stored : heard.stored) {
    if (given[stored.time]) {
      Warn("duplicate-time", stored.tagOpen, stored.time,
           "the time " + FormatTime(stored.time) +
               " is given a text again; this text replaces the earlier one");
    }
    given[stored.time] = true;
  }

  // Per stored line: where its tags opened, and what it dropped.
  std::vector<std::vector<std::size_t>> opens(snapshot_.sourceLines.size());
  const auto addOpen = [&](std::size_t open) {
    if (const auto n = LineOf(open)) opens[*n].push_back(open);
  };
  for (const Heard::Tag& tag : heard.timeTags) addOpen(tag.open);
  for (const std::size_t open : heard.unclosedTimeTags) addOpen(open);
  for (const std::size_t open : heard.idTagCloses) addOpen(open);
  for (const std::size_t open : heard.idTagsEndingInDigit) addOpen(open);
  for (const std::size_t open : heard.unclosedIdTags) addOpen(open);
  for (auto& lineOpens : opens) std::sort(lineOpens.begin(), lineOpens.end());
  std::vector<std::vector<const Heard::Dropped*>> drops(snapshot_.sourceLines.size());
  for (const Heard::Dropped& d : heard.dropped) {
    if (const auto n = LineOf(d.at)) drops[*n].push_back(&d);
  }
  // A UTF-8 byte order mark before the first tag is dropped too, as the author expects.
  constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
  for (std::size_t n = 0; n < snapshot_.sourceLines.size(); ++n) {
    const std::size_t firstOpen = opens[n].empty() ? none : opens[n].front();
    std::string before;
    std::size_t beforeAt = none;  // the first byte that is not a space
    std::string after;            // after the line's last ID tag, read into no tag
    std::size_t afterAt = none;
    for (const Heard::Dropped* d : drops[n]) {
      std::string_view text = d->bytes;
      std::size_t at = d->at;
      if (firstOpen == none || at < firstOpen) {
        if (n == 0 && at == starts_[0] && text.starts_with(byteOrderMark)) {
          text.remove_prefix(byteOrderMark.size());
          at += byteOrderMark.size();
        }
        before += text;
        const std::size_t solid = text.find_first_not_of(" \t");
        if (beforeAt == none && solid != std::string_view::npos) beforeAt = at + solid;
      } else if (at > opens[n].back()) {
        if (afterAt == none) afterAt = at;
        after += text;
      }
    }
    if (beforeAt != none && timedFile) {
      if (firstOpen == none) {
        const std::size_t skip = n == 0 && snapshot_.sourceLines[0].starts_with(byteOrderMark)
                                     ? byteOrderMark.size()
                                     : 0;
        Warn("dropped-text", beforeAt, std::nullopt,
             "the line " + Quote(snapshot_.sourceLines[n], skip) +
                 " has no tag; a timed file shows only text after time tags");
      } else {
        Warn("dropped-text", beforeAt, std::nullopt,
             "the text '" + Shown(before) + "' before the first tag is dropped");
      }
    }
    if (afterAt != none) {
      Warn("dropped-text", afterAt, std::nullopt,
           "the text '" + Shown(after) + "' after an ID tag is read as part of it and dropped");
    }
    const std::string_view line = snapshot_.sourceLines[n];
    if (!timedFile && line.size() > GetLyricLimit) {
      Warn("text-cut-by-getlyric", starts_[n] + GetLyricLimit, std::nullopt,
           "the line is " + std::to_string(line.size()) +
               " bytes long; GetLyric answers its first 4095 bytes only, up to here (CopyLyric"
               " answers it whole)");
    }
  }

  // Lines in time order: the first time of each line against the line before.
  std::optional<std::int32_t> previous;
  int previousLine = 0;
  std::optional<std::size_t> lastLine;
  for (const Heard::Tag& tag : heard.timeTags) {
    const auto n = LineOf(tag.open);
    if (!n || n == lastLine) continue;
    lastLine = n;
    if (previous && tag.time < *previous) {
      Warn("time-out-of-order", tag.open, tag.time,
           "the time " + FormatTime(tag.time) + " comes after " + FormatTime(*previous) +
               " (line " + std::to_string(previousLine) +
               "); Sonvex orders lines by time, so this one is shown earlier");
    }
    previous = tag.time;
    previousLine = FileLine(*n);
  }
}

// What the builder met in each timed text, for each time that carries it.
void Diagnoser::Texts(const Heard& heard, bool loaded) {
  std::map<std::int32_t, std::size_t> textAt;  // time -> where the text it keeps begins
  for (const Heard::Stored& stored : heard.stored) textAt[stored.time] = stored.textAt;
  std::map<std::size_t, const Heard::Build*> builds;  // the first build of each text
  for (const Heard::Build& build : heard.builds) builds.try_emplace(build.textAt, &build);
  bool stopReported = false;
  const auto& texts = snapshot_.timedTexts;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    const std::int32_t time = texts[k].first;
    const auto at = textAt.find(time);
    if (at == textAt.end() || at->second == none) continue;
    const auto built = builds.find(at->second);
    if (built == builds.end()) continue;  // not built: the build stopped before it
    const Heard::Build& build = *built->second;
    if (build.tooManyAt) {
      std::string list;
      for (const std::string& part : build.threeParts) {
        list += (list.empty() ? "'" : ", '") + Shown(part) + "'";
      }
      const bool stopsHere = !loaded && !stopReported;
      stopReported = stopReported || stopsHere;
      Report("error", "too-many-parts", *build.tooManyAt, time,
             "the text has 3 parts or more (" + list +
                 "); a line holds at most two singer parts, so " +
                 (stopsHere ? "the load fails here and no later line is built"
                            : "the load would fail here too"));
      continue;
    }
    for (const auto& [open, last] : build.markers) {
      if (last == 0) {
        Warn("unclosed-singer-marker", open, time,
             "the singer marker " + QuoteAt(open) +
                 " never closes (its '}' must follow a letter): the rest of the text is lost");
      } else if (std::string_view("MmWwCc").find(last) == std::string_view::npos) {
        const auto [line, from] = Around(open);
        Warn("unknown-singer-marker", open, time,
             "the singer marker " + Quote(line.substr(0, line.find('}', from) + 1), from) +
                 " names no singer Sonvex knows ({M}, {W} or {C}, by its last letter): the"
                 " male voice sings what follows it");
      }
    }
    const std::int32_t* nextStart = k + 1 < texts.size() ? &texts[k + 1].first : nullptr;
    Words(build, time, nextStart);
  }
}

// The word tags of one text for the line at time: oddly written, or running
// against the line's times. A part begins at the text's start and after each
// marker; its first word takes the line's time when no tag stands before it.
void Diagnoser::Words(const Heard::Build& build, std::int32_t time, const std::int32_t* nextStart) {
  const auto [line, textFrom] = Around(build.textAt);
  const std::size_t lineStart = build.textAt - textFrom;
  const auto byteAt = [&](std::size_t offset) {
    return offset - lineStart < line.size() ? line[offset - lineStart] : ' ';
  };
  // Where each part begins: the text's start, and after the '}' of each marker.
  std::vector<std::size_t> partStarts{build.textAt};
  for (const auto& [open, last] : build.markers) {
    if (last == 0) continue;
    const std::size_t close = line.find('}', open - lineStart + 1);
    if (close != std::string_view::npos) partStarts.push_back(lineStart + close + 1);
  }
  constexpr std::int64_t unset = -1;
  std::size_t part = 0;
  std::int64_t previous = time >= 0 && byteAt(build.textAt) != '<' ? time : unset;
  for (const Heard::Tag& tag : build.wordTags) {
    while (part + 1 < partStarts.size() && partStarts[part + 1] <= tag.open) {
      ++part;
      previous = time >= 0 && byteAt(partStarts[part]) != '<' ? time : unset;
    }
    const auto [tagLine, tagAt] = Around(tag.open);
    const std::string written =
        "the word tag " + Quote(tagLine.substr(0, tagAt + (tag.close - tag.open) + 1), tagAt);
    const auto problem = TimeFormProblem(tag.content, true, tag.time);
    if (problem) {
      Warn(problem->first, tag.open, time, problem->second);
    } else if (tag.time < time) {
      Warn("word-before-line", tag.open, time,
           written + " (" + FormatTime(tag.time) + ") is earlier than its line's time " +
               FormatTime(time) + ": the highlight cannot follow it");
    } else if (previous != unset && tag.time < previous) {
      Warn("word-runs-backwards", tag.open, time,
           written + " (" + FormatTime(tag.time) + ") is earlier than the word before it (" +
               FormatTime(static_cast<std::int32_t>(previous)) +
               "): the highlight cannot follow it");
    } else if (nextStart != nullptr && tag.time > *nextStart) {
      Warn("word-after-next-line", tag.open, time,
           written + " (" + FormatTime(tag.time) + ") is later than the next line's start (" +
               FormatTime(*nextStart) + "): the next line is shown before this one is sung");
    }
    // A time read otherwise than it looks is said once, not again at the tags after it.
    previous = problem || tag.time < 0 ? unset : tag.time;
  }
  for (const std::size_t open : build.unclosedWordTags) {
    Warn("unclosed-word-tag", open, time,
         "the word tag " + QuoteAt(open) +
             " never closes (its '>' must follow a digit): the rest of the part is not shown");
  }
  // A part's visible text longer than GetLyric answers: where the cut falls.
  for (std::size_t p = 0; p < partStarts.size(); ++p) {
    const std::size_t from = partStarts[p];
    const std::size_t to = p + 1 < partStarts.size() ? partStarts[p + 1] : lineStart + line.size();
    std::size_t shown = 0;
    std::size_t tag = 0;
    for (std::size_t offset = from; offset < to; ++offset) {
      while (tag < build.wordTags.size() && build.wordTags[tag].close < offset) ++tag;
      if (tag < build.wordTags.size() && build.wordTags[tag].open <= offset) continue;
      if (!build.unclosedWordTags.empty() && offset >= build.unclosedWordTags.back() &&
          build.unclosedWordTags.back() >= from) {
        break;
      }
      const char c = byteAt(offset);
      if (c == '{' || c == '}' || IsLineBreak(c)) continue;
      if (++shown == GetLyricLimit + 1) {
        Warn("text-cut-by-getlyric", offset, time,
             "the part's text is longer than 4095 bytes; GetLyric answers its first 4095 bytes"
             " only, up to here (CopyLyric answers it whole)");
        break;
      }
    }
  }
}

struct Diagnosis {
  std::vector<Diagnostic> diagnostics;    // in the order of lines and columns
  std::map<std::int32_t, int> textLines;  // time -> the file's line of the text it keeps
};

Diagnosis Diagnose(std::string_view bytes, const Snapshot& snapshot, bool loaded,
                   const Heard& heard) {
  Diagnoser diagnoser(bytes, snapshot);
  diagnoser.Tags(heard, !snapshot.timedTexts.empty());
  diagnoser.Texts(heard, loaded);
  std::vector<Diagnostic>& diagnostics = diagnoser.diagnostics;
  // The loader reads up to the first NUL byte only.
  if (const std::size_t nul = bytes.find('\0'); nul != std::string_view::npos) {
    const std::string_view before = bytes.substr(0, nul);
    const std::size_t lineStart = before.find_last_of("\r\n");
    const std::size_t from = lineStart == std::string_view::npos ? 0 : lineStart + 1;
    diagnostics.push_back(
        {"warning", "nul-byte",
         static_cast<int>(std::count(before.begin(), before.end(), '\n')) + 1,
         Column(before.substr(from), nul - from), std::nullopt,
         "the file holds a NUL byte at byte " + std::to_string(nul) +
             ": Sonvex reads nothing after it (a UTF-16 file is full of them; save it as UTF-8"
             " or in an ANSI code page)"});
  }
  std::stable_sort(diagnostics.begin(), diagnostics.end(),
                   [](const Diagnostic& a, const Diagnostic& b) {
                     return std::pair{a.line, a.column} < std::pair{b.line, b.column};
                   });
  // A text kept under several times (a line of several time tags) is looked at
  // once per time: what is said of it is said once, at its first time.
  const auto same = [](const Diagnostic& a, const Diagnostic& b) {
    return a.kind == b.kind && a.line == b.line && a.column == b.column && a.message == b.message;
  };
  diagnostics.erase(std::unique(diagnostics.begin(), diagnostics.end(), same), diagnostics.end());
  Diagnosis diagnosis{std::move(diagnostics), {}};
  for (const Heard::Stored& stored : heard.stored) {
    diagnosis.textLines[stored.time] = diagnoser.FileLineAt(stored.tagOpen);
  }
  return diagnosis;
}

// ==== end of diagnostics ====================================================

// ---- JSON ----

class Json {
 public:
  std::string out;

  void String(std::string_view text) {
    Separate();
    Quoted(text);
  }
  void Key(std::string_view name) {
    Separate();
    Quoted(name);
    out += ':';
    fresh_ = true;
  }
  // A text field, and its bytes in hex beside it when they are not UTF-8.
  void Text(std::string_view name, std::string_view text) {
    Key(name);
    String(text);
    if (!IsUtf8(text)) {
      Key(std::string(name) + "Hex");
      String(Hex(text));
    }
  }
  void Number(std::int64_t value) {
    Separate();
    out += std::to_string(value);
  }
  void Bool(bool value) {
    Separate();
    out += value ? "true" : "false";
  }
  void Null() {
    Separate();
    out += "null";
  }
  void Open(char bracket) {
    Separate();
    out += bracket;
    fresh_ = true;
  }
  void Close(char bracket) {
    out += bracket;
    fresh_ = false;
  }

 private:
  void Quoted(std::string_view text) {
    out += '"';
    // Text that is not UTF-8 as a whole has every byte above 0x7F escaped,
    // so no byte of a double-byte character is shown as a character of its own.
    const bool utf8 = IsUtf8(text);
    for (std::size_t i = 0; i < text.size();) {
      const auto byte = static_cast<unsigned char>(text[i]);
      const std::size_t length = utf8 ? Utf8Length(text, i) : byte < 0x80 ? 1 : 0;
      if (byte == '"' || byte == '\\') {
        out += '\\';
        out += text[i];
      } else if (byte == '\n') {
        out += "\\n";
      } else if (byte == '\r') {
        out += "\\r";
      } else if (byte == '\t') {
        out += "\\t";
      } else if (byte < 0x20 || byte == 0x7F || length == 0) {
        Escape(byte);
      } else if (byte == 0xC2 && length == 2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
        // A C1 control (U+0080 to U+009F): escaped, as every control is.
        Escape(static_cast<unsigned char>(text[i + 1]));
        i += 2;
        continue;
      } else {
        out += text.substr(i, length);
        i += length;
        continue;
      }
      ++i;
    }
    out += '"';
  }
  void Escape(unsigned value) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", value);
    out += escaped;
  }
  void Separate() {
    if (!fresh_) out += ',';
    fresh_ = false;
  }
  bool fresh_ = true;
};

// How an encoding was found, as the JSON report names it.
const char* FoundKey(SonvexFound found) {
  switch (found) {
    case SonvexNamed:
      return "named";
    case SonvexByteOrderMark:
      return "byte-order-mark";
    case SonvexValidUtf8:
      return "valid-utf-8";
    case SonvexDetected:
      return "detector";
    case SonvexAnsiCodePage:
      return "ansi-code-page";
    case SonvexNotDetermined:
      break;
  }
  return "not-determined";
}

struct Report {
  std::string_view path;
  SonvexEncoding encoding;
  bool loaded = false;
  std::vector<int> fileLines;
  const Snapshot* snapshot = nullptr;
  std::vector<Diagnostic> diagnostics;
  std::map<std::int32_t, int> textLines;  // time -> the file's line of the text it keeps
};

std::string ToJson(const Report& report) {
  const Snapshot& snapshot = *report.snapshot;
  Json json;
  json.Open('{');
  json.Text("file", report.path);
  json.Key("encoding");
  json.Open('{');
  json.Key("name");
  json.String(report.encoding.page->name);
  json.Key("found");
  json.String(FoundKey(report.encoding.found));
  json.Close('}');
  json.Key("loaded");
  json.Bool(report.loaded);
  json.Key("timed");
  json.Bool(!snapshot.timedTexts.empty());

  json.Key("sourceLines");
  json.Open('[');
  for (std::size_t n = 0; n < snapshot.sourceLines.size(); ++n) {
    json.Open('{');
    json.Key("number");
    json.Number(static_cast<std::int64_t>(n) + 1);
    json.Key("line");
    json.Number(n < report.fileLines.size() ? report.fileLines[n] : 0);
    json.Text("text", snapshot.sourceLines[n]);
    json.Close('}');
  }
  json.Close(']');

  json.Key("idTags");
  json.Open('[');
  for (const auto& tag : snapshot.idTags) {
    json.Open('{');
    json.Text("name", tag.first);
    json.Text("value", tag.second);
    json.Close('}');
  }
  json.Close(']');

  json.Key("timedTexts");
  json.Open('[');
  for (const auto& entry : snapshot.timedTexts) {
    json.Open('{');
    json.Key("time");
    json.Number(entry.first);
    json.Key("line");
    const auto from = report.textLines.find(entry.first);
    if (from == report.textLines.end()) {
      json.Null();
    } else {
      json.Number(from->second);
    }
    json.Text("text", entry.second);
    json.Close('}');
  }
  json.Close(']');

  json.Key("lines");
  json.Open('[');
  for (const Line& line : snapshot.lines) {
    json.Open('{');
    json.Key("start");
    json.Number(line.start);
    json.Key("end");
    json.Number(line.end);
    json.Key("partCount");
    json.Number(line.partCount);
    json.Key("parts");
    json.Open('[');
    for (const Part& part : line.parts) {
      json.Open('{');
      json.Key("number");
      json.Number(part.number);
      json.Key("role");
      json.String(RoleName(part.role));
      json.Key("roleCode");
      json.Number(part.role);
      json.Text("text", part.text);
      json.Key("end");
      json.Number(part.end);
      json.Key("words");
      json.Open('[');
      for (const Word& word : part.words) {
        json.Open('{');
        json.Key("time");
        json.Number(word.time);
        json.Text("text", word.text);
        json.Close('}');
      }
      json.Close(']');
      json.Close('}');
    }
    json.Close(']');
    json.Close('}');
  }
  json.Close(']');
  json.Key("partTotal");
  json.Number(snapshot.partTotal);

  json.Key("diagnostics");
  json.Open('[');
  for (const Diagnostic& d : report.diagnostics) {
    json.Open('{');
    json.Key("severity");
    json.String(d.severity);
    json.Key("kind");
    json.String(d.kind);
    json.Key("line");
    json.Number(d.line);
    json.Key("column");
    json.Number(d.column);
    json.Key("time");
    if (d.time) {
      json.Number(*d.time);
    } else {
      json.Null();
    }
    json.Text("message", d.message);
    json.Close('}');
  }
  json.Close(']');
  json.Close('}');
  return json.out + "\n";
}

// ---- text ----

std::string ToText(const Report& report) {
  const Snapshot& snapshot = *report.snapshot;
  std::ostringstream out;
  out << "file: " << sonvex_tools::ShowText(SonvexUtf8CodePage(), report.path, SonvexEscapes)
      << "\n";
  out << "encoding: " << report.encoding.page->name << " ("
      << SonvexFoundText(report.encoding.found) << ")\n";
  out << "load: " << (report.loaded ? "ok" : "FAILED (see the errors below)") << "\n";
  out << "source lines: " << snapshot.sourceLines.size()
      << (snapshot.timedTexts.empty() ? " (no time tags: GetLyric serves these lines)" : "")
      << "\n";
  if (snapshot.timedTexts.empty()) {
    for (std::size_t n = 0; n < snapshot.sourceLines.size(); ++n) {
      out << "  " << n + 1 << " (line " << (n < report.fileLines.size() ? report.fileLines[n] : 0)
          << "): " << Shown(snapshot.sourceLines[n]) << "\n";
    }
  }
  out << "ID tags: " << snapshot.idTags.size() << "\n";
  for (const auto& tag : snapshot.idTags) {
    out << "  " << Shown(tag.first) << " = " << Shown(tag.second) << "\n";
  }
  out << "timed texts: " << snapshot.timedTexts.size() << "\n";
  for (const auto& entry : snapshot.timedTexts) {
    const auto from = report.textLines.find(entry.first);
    out << "  " << FormatTime(entry.first) << "  ";
    if (from != report.textLines.end()) out << "(line " << from->second << ") ";
    out << Shown(entry.second) << "\n";
  }
  out << "lines: " << snapshot.lines.size() << "\n";
  for (const Line& line : snapshot.lines) {
    out << "  " << FormatTime(line.start) << " to " << FormatTime(line.end) << ", "
        << line.partCount << (line.partCount == 1 ? " part" : " parts") << "\n";
    for (const Part& part : line.parts) {
      out << "    part " << part.number << ", " << RoleName(part.role) << ", ends "
          << FormatTime(part.end) << ": \"" << Shown(part.text) << "\"\n";
      if (part.words.size() > 1 || (part.words.size() == 1 && part.words[0].time != line.start)) {
        out << "     ";
        for (const Word& word : part.words) {
          out << " " << FormatTime(word.time) << " \"" << Shown(word.text) << "\"";
        }
        out << "\n";
      }
    }
  }
  out << "parts: " << snapshot.partTotal << "\n";
  out << "diagnostics: " << report.diagnostics.size() << "\n";
  for (const Diagnostic& d : report.diagnostics) {
    out << "  line " << d.line << ", column " << d.column;
    if (d.time) out << ", " << FormatTime(*d.time);
    out << ": " << d.severity << " (" << d.kind << "): " << d.message << "\n";
  }
  return out.str();
}

// ---- SVG ----

std::string XmlText(std::string_view text) { return sonvex_tools::MarkupText(text, true); }

// The code point of the UTF-8 sequence at text[i] (valid UTF-8 only), and its length.
std::pair<std::uint32_t, std::size_t> CodePointAt(std::string_view text, std::size_t i) {
  unsigned long codePoint = static_cast<unsigned char>(text[i]);
  const std::size_t length = SonvexUtf8Sequence(text.data(), text.size(), i, &codePoint);
  return {static_cast<std::uint32_t>(codePoint), std::max<std::size_t>(length, 1)};
}

// The width of a character of 11-pixel sans-serif text, in pixels, about:
// each label is given its estimated width as its textLength, so that it takes
// exactly the room it was given.
double CharacterWidth(std::uint32_t c) {
  constexpr double size = 11.0;
  if (c >= 0x1100 &&
      (c <= 0x115F || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
       (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
       (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || c >= 0x20000)) {
    return size;  // East Asian wide
  }
  if (c < 0x80 &&
      std::string_view(" .,;:'!|ijlft()[]").find(static_cast<char>(c)) != std::string_view::npos) {
    return 0.32 * size;
  }
  if ((c >= 'A' && c <= 'Z') || c == 'm' || c == 'w' || c >= 0x80) return 0.75 * size;
  return 0.56 * size;
}

// The longest start of label (UTF-8) that fits into room pixels, with an
// ellipsis when cut, and its width; empty when not even one character fits.
std::pair<std::string, double> FitLabel(std::string_view label, double room) {
  double width = 0;
  std::vector<std::pair<std::size_t, double>> ends;  // after each character: bytes, width
  for (std::size_t i = 0; i < label.size();) {
    const auto [c, length] = CodePointAt(label, i);
    width += CharacterWidth(c);
    i += length;
    ends.emplace_back(i, width);
  }
  if (width <= room) return {std::string(label), width};
  const double ellipsis = CharacterWidth(0x2026);
  for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
    if (end->second + ellipsis <= room) {
      return {std::string(label.substr(0, end->first)) + "\xE2\x80\xA6", end->second + ellipsis};
    }
  }
  return {"", 0};
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// The song's timeline: rows of 20 s, one lane per singer in each, every part
// with a text as a bar from its first word to its end, its words marked.
std::string ToSvg(const Report& report) {
  const Snapshot& snapshot = *report.snapshot;
  constexpr std::int64_t rowMs = 20000;
  constexpr double pixelsPerSecond = 40.0;
  constexpr double left = 70;
  constexpr double width = left + rowMs / 1000.0 * pixelsPerSecond + 30;
  constexpr double top = 50;
  constexpr double laneHeight = 40;
  constexpr double barHeight = 30;
  constexpr double rowHeight = 3 * laneHeight + 45;  // three lanes, the time axis, a gap
  static constexpr const char* colors[] = {"#2f6fb0", "#b0307a", "#b07d1e"};

  struct Bar {
    const Part* part;
    std::int32_t lane;
    std::int64_t from;
    std::int64_t to;
  };
  std::vector<Bar> bars;
  std::int64_t first = 0;
  std::int64_t last = 1000;
  for (const Line& line : snapshot.lines) {
    for (const Part& part : line.parts) {
      // Blank lines and the empty closing line are sung by no one.
      if (part.text.find_first_not_of(" \t") == std::string::npos) continue;
      const std::int64_t from = part.words.empty() ? line.start : part.words.front().time;
      // A part that ends only with the song (LastLineEnd) is drawn a few seconds long.
      std::int64_t to = part.end == LastLineEnd ? line.end : part.end;
      if (to == LastLineEnd) to = from + 4000;
      to = std::max(to, from + 100);
      const std::int32_t lane = part.role >= 0 && part.role <= 2 ? part.role : RoleMale;
      bars.push_back({&part, lane, from, to});
      first = std::min(first, from);
      last = std::max(last, to);
    }
  }
  const std::int64_t origin = first >= 0 ? 0 : (first - rowMs + 1) / rowMs * rowMs;
  const auto rows = static_cast<int>((last - origin + rowMs - 1) / rowMs);
  const double height = top + rows * rowHeight;
  const auto rowOf = [&](std::int64_t ms) { return static_cast<int>((ms - origin) / rowMs); };
  const auto xOf = [&](std::int64_t ms, int row) {
    return left + static_cast<double>(ms - origin - row * rowMs) / 1000.0 * pixelsPerSecond;
  };
  const auto yOf = [&](int row, std::int32_t lane) {
    return top + row * rowHeight + lane * laneHeight;
  };

  std::ostringstream svg;
  std::string heading =
      Pictured(std::string(report.path.substr(report.path.find_last_of("/\\") + 1)));
  if (report.path.find_last_of("/\\") == std::string_view::npos) heading = Pictured(report.path);
  const std::string* title = snapshot.IdTag("ti");
  const std::string* artist = snapshot.IdTag("ar");
  if (title != nullptr) heading += ": " + Pictured(*title);
  if (artist != nullptr) heading += (title != nullptr ? " by " : ": ") + Pictured(*artist);
  svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Number(width) << "\" height=\""
      << Number(height) << "\" viewBox=\"0 0 " << Number(width) << " " << Number(height)
      << "\" font-family=\"sans-serif\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"10\" y=\"24\" font-size=\"14\">" << XmlText(heading)
      << (report.loaded ? "" : " (load failed)") << "</text>\n";
  for (int row = 0; row < rows; ++row) {
    const double axis = yOf(row, 3) + 5;
    for (std::int32_t lane = 0; lane < 3; ++lane) {
      const double y = yOf(row, lane);
      svg << "<text x=\"10\" y=\"" << Number(y + 24) << "\" font-size=\"12\" fill=\""
          << colors[lane] << "\">" << RoleName(lane) << "</text>\n"
          << "<line x1=\"" << left << "\" y1=\"" << Number(y + laneHeight - 2) << "\" x2=\""
          << Number(width - 20) << "\" y2=\"" << Number(y + laneHeight - 2)
          << "\" stroke=\"#eee\"/>\n";
    }
    // The time axis, a tick every 5 s.
    for (std::int64_t ms = origin + row * rowMs; ms <= origin + (row + 1) * rowMs; ms += 5000) {
      const double x = xOf(ms, row);
      svg << "<line x1=\"" << Number(x) << "\" y1=\"" << Number(yOf(row, 0) - 2) << "\" x2=\""
          << Number(x) << "\" y2=\"" << Number(axis) << "\" stroke=\"#ccc\"/>\n"
          << "<text x=\"" << Number(x + 2) << "\" y=\"" << Number(axis + 13)
          << "\" font-size=\"10\">" << FormatTime(static_cast<std::int32_t>(ms)).substr(0, 5)
          << "</text>\n";
    }
  }
  // Per row and lane: where the last label ends, so that none runs into the next.
  std::map<std::pair<int, std::int32_t>, double> labelEnds;
  // The labels come after every bar, so that no bar covers one; each names
  // its part, as its bar does.
  std::ostringstream labels;
  for (const Bar& bar : bars) {
    const Part& part = *bar.part;
    const std::string text = Pictured(part.text);
    svg << "<g>\n<title>part " << part.number << ", " << RoleName(part.role) << ", "
        << FormatTime(static_cast<std::int32_t>(bar.from)) << " to " << FormatTime(part.end) << ": "
        << XmlText(text) << "</title>\n";
    for (int row = rowOf(bar.from); row <= rowOf(bar.to - 1); ++row) {
      const std::int64_t from = std::max(bar.from, origin + row * rowMs);
      const std::int64_t to = std::min(bar.to, origin + (row + 1) * rowMs);
      const double x0 = xOf(from, row);
      const double x1 = xOf(to, row);
      const double y = yOf(row, bar.lane) + 4;
      svg << "<rect class=\"bar part" << part.number << "\" x=\"" << Number(x0) << "\" y=\""
          << Number(y) << "\" width=\"" << Number(x1 - x0) << "\" height=\"" << barHeight
          << "\" rx=\"3\" fill=\"" << colors[bar.lane] << "\" fill-opacity=\"0.85\"/>\n";
      for (const Word& word : part.words) {
        if (word.time <= from || word.time >= to) continue;
        const double x = xOf(word.time, row);
        svg << "<line class=\"word\" x1=\"" << Number(x) << "\" y1=\"" << Number(y) << "\" x2=\""
            << Number(x) << "\" y2=\"" << Number(y + barHeight) << "\" stroke=\"white\"/>\n";
      }
      // The label, in each row the bar reaches: after the lane's last label, cut to the bar.
      double& labelEnd = labelEnds[{row, bar.lane}];
      const double labelX = std::max(x0 + 3, labelEnd + 4);
      const auto [label, labelWidth] = FitLabel(text, x1 - 3 - labelX);
      if (label.empty()) continue;
      labelEnd = labelX + labelWidth;
      labels << "<text class=\"label part" << part.number << "\" x=\"" << Number(labelX)
             << "\" y=\"" << Number(y + 19) << "\" textLength=\"" << Number(labelWidth)
             << "\" font-size=\"11\" fill=\"white\">" << XmlText(label) << "</text>\n";
    }
    svg << "</g>\n";
  }
  svg << "<g class=\"labels\">\n" << labels.str() << "</g>\n";
  if (!report.loaded && !snapshot.lines.empty()) {
    const std::int64_t stopAt = snapshot.lines.back().start;
    const int row = std::clamp(rowOf(stopAt), 0, std::max(rows - 1, 0));
    const double stop = xOf(stopAt, row);
    svg << "<line x1=\"" << Number(stop) << "\" y1=\"" << Number(yOf(row, 0) - 8) << "\" x2=\""
        << Number(stop) << "\" y2=\"" << Number(yOf(row, 3) + 5)
        << "\" stroke=\"red\" stroke-width=\"2\"/>\n"
        << "<text x=\"" << Number(stop + 3) << "\" y=\"" << Number(yOf(row, 0) - 10)
        << "\" font-size=\"11\" fill=\"red\">the load stops here</text>\n";
  }
  svg << "</svg>\n";
  return svg.str();
}

// ---- the command line ----

int Usage(const std::string& problem) {
  sonvex_tools::Write(stderr, "sonvex-inspect: " + problem + "\nTry 'sonvex-inspect --help'.\n");
  return ExitUsage;
}

std::string ShownPath(std::string_view path) {
  return sonvex_tools::ShowText(SonvexUtf8CodePage(), path, SonvexPictures);
}

struct FileCloser {
  void operator()(SonvexFile* file) const { SonvexFreeFile(file); }
};

}  // namespace

int main(int argc, char** argv) {
  argv = SonvexArguments(&argc, argv);
  std::optional<std::string> path;
  std::optional<std::string> svgPath;
  const SonvexCodePage* named = nullptr;
  bool json = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--help") {
      sonvex_tools::Write(stdout, usageText);
      return ExitLoaded;
    } else if (option == "--json") {
      json = true;
    } else if (option == "--codepage" && i + 1 < argc) {
      named = SonvexFindCodePage(argv[++i]);
      if (named == nullptr) {
        return Usage("unknown code page: " + ShownPath(argv[i]) +
                     " (known: " + SonvexCodePageNames() + ")");
      }
    } else if (option == "--svg" && i + 1 < argc) {
      svgPath = argv[++i];
    } else if (option.size() > 1 && option[0] == '-') {
      return Usage("unknown option or missing value: " + ShownPath(option));
    } else if (!path) {
      path = std::string(option);
    } else {
      return Usage("more than one file: " + ShownPath(option));
    }
  }
  if (!path) return Usage("no LRC file given");

  // Only a regular file is read, as the library reads only those: a directory
  // or a FIFO is refused before anything is opened in a way that could block.
  SonvexFile file{};
  const SonvexReadResult read = SonvexReadFile(path->c_str(), &file);
  const std::unique_ptr<SonvexFile, FileCloser> closer(&file);
  if (read != SonvexReadOk) {
    sonvex_tools::Write(stderr, "sonvex-inspect: cannot read " + ShownPath(*path) + ": " +
                                    SonvexReadProblem(read) + "\n");
    return ExitUsage;
  }
  const std::string_view bytes(file.bytes, file.length);

  Report report;
  report.path = *path;
  report.encoding = named != nullptr ? SonvexEncoding{named, SonvexNamed, 0}
                                     : SonvexFindEncoding(bytes.data(), bytes.size());
  // The store keeps UTF-16 only up to its first NUL byte: what is left is shown as bytes.
  const SonvexLayout layout = report.encoding.page->layout;
  textPage = layout == SonvexUtf16Le || layout == SonvexUtf16Be ? SonvexUtf8CodePage()
                                                                : report.encoding.page;

  LrcManager store;
  Heard heard;
  store.SetObserver(&heard);
  report.loaded = store.LoadText(bytes) == 1;
  store.SetObserver(nullptr);
  const Snapshot snapshot = sonvex_tools::TakeSnapshot(store);
  report.snapshot = &snapshot;
  report.fileLines = FileLines(bytes);
  Diagnosis diagnosis = Diagnose(bytes, snapshot, report.loaded, heard);
  report.diagnostics = std::move(diagnosis.diagnostics);
  report.textLines = std::move(diagnosis.textLines);

  sonvex_tools::Write(stdout, json ? ToJson(report) : ToText(report));
  if (svgPath) {
    const std::string svg = ToSvg(report);
    if (!SonvexWriteWholeFile(svgPath->c_str(), svg.data(), svg.size())) {
      sonvex_tools::Write(stderr, "sonvex-inspect: cannot write " + ShownPath(*svgPath) + "\n");
      return ExitUsage;
    }
  }
  return report.loaded ? ExitLoaded : ExitLoadFailed;
}
