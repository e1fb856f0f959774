// sonvex-inspect: shows what Sonvex makes of an LRC file, and where the file
// probably does not say what its author meant.
//
// The file is loaded by the library's own store (LrcManager) and everything
// shown about tags, lines, parts and words is read from it. The diagnostics
// come from a second, read-only scan of the file's lines here, which follows
// the same tag rules but remembers where each tag stood.
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Lrcmanager.h"

namespace {

constexpr int ExitLoaded = 0;
constexpr int ExitLoadFailed = 1;
constexpr int ExitUsage = 2;

constexpr std::string_view usageText =
    "usage: sonvex-inspect [--json] [--codepage CP] [--svg OUT.svg] FILE.lrc\n"
    "\n"
    "Loads FILE.lrc with the Sonvex lyric store and shows what it holds: the ID\n"
    "tags, the text of each time tag, every built line with its parts (part\n"
    "number as ShowLyric2 and GetLyric count them, singer, text, end) and their\n"
    "word timings. Then the diagnostics, by the file's line number (as an editor\n"
    "counts lines) and time: a text of more than two parts (the load fails\n"
    "there), a time tag, ID tag, word tag or singer marker that never closes,\n"
    "text that is dropped (before the first time tag, or a line without one), an\n"
    "ID tag whose value ends in a digit (so its ']' closes a time tag and the tag\n"
    "is not stored, e.g. [offset:500]), time tags out of order, a time given\n"
    "twice, and a NUL byte (a UTF-16 file), after which nothing is read.\n"
    "\n"
    "  --json         print the same as one JSON object instead. Texts are the\n"
    "                 file's bytes: valid UTF-8 as it is, every other byte as\n"
    "                 \\u00XX (XX its value); a text holding such a byte also gets\n"
    "                 a field NAMEHex with all its bytes in hex (e.g. textHex)\n"
    "  --codepage CP  the file's code page (GBK, BIG5, SHIFT_JIS, ..., as iconv\n"
    "                 names them), so that texts are shown as UTF-8; --json keeps\n"
    "                 the bytes\n"
    "  --svg OUT.svg  also draw the song's timeline: the parts as bars along time,\n"
    "                 one row per singer, word boundaries marked\n"
    "  --help         show this text\n"
    "\n"
    "Exit codes: 0 the file loaded; 1 the load failed (see the errors); 2 bad\n"
    "usage, an unreadable file or an unwritable OUT.svg.\n";

// ---- bytes ----

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetterRange(char c) { return c >= 'A' && c <= 'z'; }
bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }
char ByteBefore(std::string_view text, std::size_t i) { return i == 0 ? ' ' : text[i - 1]; }
char ByteAfter(std::string_view text, std::size_t i) {
  return i + 1 < text.size() ? text[i + 1] : ' ';
}

// The length of the valid UTF-8 sequence at text[i], or 0 when there is none.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned low = 0x80;
  unsigned high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8Length(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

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

// Text for a terminal: UTF-8 as it is, controls as \xNN.
// Text that is not UTF-8 as a whole has every byte above 0x7F shown as \xNN.
std::string Printable(std::string_view text) {
  std::string out;
  const bool utf8 = IsUtf8(text);
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8                                         ? Utf8Length(text, i)
                               : static_cast<unsigned char>(text[i]) < 0x80 ? 1
                                                                            : 0;
    if (length == 0 || static_cast<unsigned char>(text[i]) < 0x20) {
      out += "\\x" + Hex(text.substr(i, 1));
      ++i;
    } else {
      out += text.substr(i, length);
      i += length;
    }
  }
  return out;
}

// The code page that --codepage names, for showing texts; empty: bytes as they are.
std::string displayCodePage;

struct ConverterCloser {
  using pointer = iconv_t;
  void operator()(iconv_t converter) const { iconv_close(converter); }
};
using Converter = std::unique_ptr<void, ConverterCloser>;

// A converter from the code page to UTF-8, or null when iconv does not know it.
Converter OpenConverter(const std::string& codePage) {
  const iconv_t converter = iconv_open("UTF-8", codePage.c_str());
  if (converter == reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1))) return nullptr;
  return Converter(converter);
}

// The text in UTF-8 when a code page is set; a byte that does not convert
// becomes U+FFFD.
std::string ToUtf8(std::string_view text) {
  if (displayCodePage.empty()) return std::string(text);
  const Converter converter = OpenConverter(displayCodePage);
  if (!converter) return std::string(text);
  std::string in(text);  // iconv takes a pointer to non-const bytes
  char* from = in.data();
  std::size_t fromLeft = in.size();
  std::string out;
  while (fromLeft > 0) {
    std::array<char, 1024> buffer;
    char* to = buffer.data();
    std::size_t toLeft = buffer.size();
    const std::size_t result = iconv(converter.get(), &from, &fromLeft, &to, &toLeft);
    out.append(buffer.data(), buffer.size() - toLeft);
    if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
      out += "\xEF\xBF\xBD";
      ++from;
      --fromLeft;
    }
  }
  return out;
}

// A lyric text for a terminal, in the file's code page when one is set.
std::string Shown(std::string_view text) { return Printable(ToUtf8(text)); }

// A short quote of the text from position at, for messages.
std::string Quote(std::string_view text, std::size_t at) {
  constexpr std::size_t width = 16;
  std::string_view piece = text.substr(at, width);
  return "'" + Shown(piece) + (text.size() - at > width ? "...'" : "'");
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

// ---- diagnostics ----

struct Diagnostic {
  std::string severity;  // "error": the load fails; "warning": loads, probably not as meant
  std::string kind;
  int line = 0;                      // the file's line, counted as an editor does
  std::optional<std::int32_t> time;  // the time the text belongs to, when there is one
  std::string message;
};

struct Scan {
  std::vector<int> fileLines;                    // per stored line: its line in the file
  std::map<std::int32_t, std::size_t> textFrom;  // time -> stored line that gave its text
  std::vector<Diagnostic> diagnostics;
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

// Re-reads one stored line by the tag rules of the tokenizer, noting what an
// author would not expect.
void ScanLine(std::string_view line, std::size_t number, bool timedFile,
              std::optional<std::int32_t>& previousFirstTime, int& previousLine, Scan& scan) {
  const int fileLine = scan.fileLines[number];
  const auto report = [&](const char* kind, std::string message) {
    scan.diagnostics.push_back({"warning", kind, fileLine, std::nullopt, std::move(message)});
  };
  enum State { StateIdle, StateTimeTag, StateText, StateTagName, StateTagValue };
  State state = StateIdle;
  std::string timeTagText;
  std::string lyricText;
  std::string tagName;
  std::string tagValue;
  std::string dropped;
  std::vector<std::int32_t> pendingTimes;
  std::optional<std::int32_t> firstTime;
  std::size_t timeTagAt = 0;
  std::size_t idTagAt = 0;
  bool idTagStored = false;

  const auto storePending = [&] {
    for (const std::int32_t time : pendingTimes) {
      const auto [at, fresh] = scan.textFrom.insert_or_assign(time, number);
      (void)at;
      if (!fresh) {
        report("duplicate-time", "the time " + FormatTime(time) +
                                     " is given a text again; this text replaces the earlier one");
      }
    }
    pendingTimes.clear();
  };
  const auto unclosedIdTag = [&] {
    report("unclosed-id-tag", "the ID tag " + Quote(line, idTagAt) + " never closes with ':' and " +
                                  "']'; it is not stored and what follows it is dropped");
  };

  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    const char next = ByteAfter(line, i);
    const char prev = ByteBefore(line, i);
    if (c == '[' && IsDigit(next)) {
      if (state == StateTimeTag) {
        report("unclosed-time-tag",
               "the time tag " + Quote(line, timeTagAt) +
                   " never closes (its ']' must follow a digit); its bytes run into the next tag");
      } else if (state == StateTagName || (state == StateTagValue && !idTagStored)) {
        unclosedIdTag();
      }
      state = StateTimeTag;
      timeTagAt = i;
      if (!pendingTimes.empty() && !lyricText.empty()) storePending();
      lyricText.clear();
    } else if (c == ']' && IsDigit(prev)) {
      if (state == StateTagName || state == StateTagValue) {
        report("id-tag-ends-in-digit",
               "the ID tag " + Quote(line, idTagAt) +
                   " ends in a digit, so its ']' is read as the end of a time tag and the tag"
                   " is not stored");
      }
      state = StateText;
      if (!timeTagText.empty()) {
        const std::int32_t time =
            TimeTextToMs(timeTagText, timeTagText.find(':') != std::string::npos);
        pendingTimes.push_back(time);
        if (!firstTime) firstTime = time;
      }
      timeTagText.clear();
    } else if (c == '[' && IsLetterRange(next)) {
      if (state == StateTagName || (state == StateTagValue && !idTagStored)) unclosedIdTag();
      state = StateTagName;
      idTagAt = i;
      idTagStored = false;
    } else if (IsLineBreak(c)) {
    } else if (state == StateIdle) {
      dropped += c;
    } else if (state == StateTimeTag) {
      timeTagText += c;
    } else if (state == StateText) {
      lyricText += c;
    } else if (state == StateTagName) {
      if (c == ':') {
        state = StateTagValue;
      } else {
        tagName += c;
      }
    } else if (c == ']') {
      tagName.clear();
      tagValue.clear();
      idTagStored = true;
    } else {
      tagValue += c;
    }
  }
  if (!pendingTimes.empty()) storePending();
  if (state == StateTimeTag) {
    report("unclosed-time-tag", "the time tag " + Quote(line, timeTagAt) +
                                    " never closes (its ']' must follow a digit)");
  } else if (state == StateTagName || (state == StateTagValue && !idTagStored)) {
    unclosedIdTag();
  } else if (state == StateTagValue && !tagValue.empty()) {
    report("dropped-text",
           "the text '" + Shown(tagValue) + "' after an ID tag is read as part of it and dropped");
  }

  // A UTF-8 byte order mark before the first tag is dropped too, as the author expects.
  constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
  if (number == 0 && dropped.starts_with(byteOrderMark)) dropped.erase(0, byteOrderMark.size());
  const bool onlySpace = dropped.find_first_not_of(" \t") == std::string::npos;
  if (!onlySpace && state == StateIdle && timedFile) {
    report("dropped-text", "the line " + Quote(line, 0) +
                               " has no tag; a timed file shows only text after time tags");
  } else if (!onlySpace && state != StateIdle && timedFile) {
    report("dropped-text", "the text '" + Shown(dropped) + "' before the first tag is dropped");
  }

  if (firstTime) {
    if (previousFirstTime && *firstTime < *previousFirstTime) {
      report("time-out-of-order",
             "the time " + FormatTime(*firstTime) + " comes after " +
                 FormatTime(*previousFirstTime) + " (line " + std::to_string(previousLine) +
                 "); Sonvex orders lines by time, so this one is shown earlier");
    }
    previousFirstTime = firstTime;
    previousLine = fileLine;
  }
}

// Splits a timed text at its singer markers as the line builder does.
// Returns the parts' raw texts (word tags kept); notes a marker that never closes.
std::vector<std::string> SplitParts(std::string_view text, std::optional<std::size_t>& unclosed) {
  std::vector<std::string> parts;
  std::string current;
  bool inMarker = false;
  std::size_t markerAt = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '{' && IsLetterRange(ByteAfter(text, i))) {
      if (!current.empty()) parts.push_back(std::move(current));
      current.clear();
      inMarker = true;
      markerAt = i;
    } else if (c == '}' && IsLetterRange(ByteBefore(text, i))) {
      inMarker = false;
    } else if (IsLineBreak(c) || inMarker) {
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  if (inMarker) unclosed = markerAt;
  return parts;
}

// The word tags of a part: where one opens and never closes, if one does.
std::optional<std::size_t> UnclosedWordTag(std::string_view part) {
  std::optional<std::size_t> open;
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (part[i] == '<' && IsDigit(ByteAfter(part, i))) {
      if (!open) open = i;
    } else if (part[i] == '>' && IsDigit(ByteBefore(part, i))) {
      open.reset();
    }
  }
  return open;
}

void ScanTimedTexts(const LrcManager& store, bool loaded, Scan& scan) {
  bool stopReported = false;
  for (const auto& [time, text] : store.timedTexts()) {
    const auto from = scan.textFrom.find(time);
    const int fileLine = from == scan.textFrom.end() ? 0 : scan.fileLines[from->second];
    std::optional<std::size_t> unclosedMarker;
    const std::vector<std::string> parts = SplitParts(text, unclosedMarker);
    if (parts.size() > 2) {
      std::string list;
      for (const std::string& part : parts)
        list += (list.empty() ? "'" : ", '") + Shown(part) + "'";
      const bool stopsHere = !loaded && !stopReported;
      stopReported = stopReported || stopsHere;
      scan.diagnostics.push_back({"error", "too-many-parts", fileLine, time,
                                  "the text has " + std::to_string(parts.size()) + " parts (" +
                                      list + "); a line holds at most two singer parts, so " +
                                      (stopsHere ? "the load fails here and no later line is built"
                                                 : "the load would fail here too")});
      continue;
    }
    if (unclosedMarker) {
      scan.diagnostics.push_back({"warning", "unclosed-singer-marker", fileLine, time,
                                  "the singer marker " + Quote(text, *unclosedMarker) +
                                      " never closes (its '}' must follow a letter): the rest of " +
                                      "the text is lost"});
    }
    for (const std::string& part : parts) {
      if (const auto at = UnclosedWordTag(part)) {
        scan.diagnostics.push_back({"warning", "unclosed-word-tag", fileLine, time,
                                    "the word tag " + Quote(part, *at) +
                                        " never closes (its '>' must follow a digit): the rest " +
                                        "of the part is not shown"});
      }
    }
  }
}

// ---- what the store holds, gathered for printing ----

// The line's end as the builder gives it: the next line's start, or LastLineEnd.
std::int32_t LineEnd(const LrcManager::LineTable& lines, std::size_t k) {
  return k + 1 < lines.size() ? lines[k + 1].first : LastLineEnd;
}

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
      } else if (byte < 0x20 || length == 0) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(byte));
        out += escaped;
      } else {
        out += text.substr(i, length);
        i += length;
        continue;
      }
      ++i;
    }
    out += '"';
  }
  void Separate() {
    if (!fresh_) out += ',';
    fresh_ = false;
  }
  bool fresh_ = true;
};

std::string ToJson(const LrcManager& store, bool loaded, const Scan& scan) {
  Json json;
  json.Open('{');
  json.Text("file", store.filePath());
  json.Key("loaded");
  json.Bool(loaded);
  json.Key("timed");
  json.Bool(!store.timedTexts().empty());

  json.Key("sourceLines");
  json.Open('[');
  for (std::size_t n = 0; n < store.sourceLines().size(); ++n) {
    json.Open('{');
    json.Key("number");
    json.Number(static_cast<std::int64_t>(n) + 1);
    json.Key("line");
    json.Number(scan.fileLines[n]);
    json.Text("text", store.sourceLines()[n]);
    json.Close('}');
  }
  json.Close(']');

  json.Key("idTags");
  json.Open('[');
  for (const auto& [name, value] : store.idTags()) {
    json.Open('{');
    json.Text("name", name);
    json.Text("value", value);
    json.Close('}');
  }
  json.Close(']');

  json.Key("timedTexts");
  json.Open('[');
  for (const auto& [time, text] : store.timedTexts()) {
    json.Open('{');
    json.Key("time");
    json.Number(time);
    json.Key("line");
    const auto from = scan.textFrom.find(time);
    if (from == scan.textFrom.end()) {
      json.Null();
    } else {
      json.Number(scan.fileLines[from->second]);
    }
    json.Text("text", text);
    json.Close('}');
  }
  json.Close(']');

  const auto& lines = store.lyricLines();
  std::int32_t number = 0;
  json.Key("lines");
  json.Open('[');
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const auto& [start, line] = lines[k];
    json.Open('{');
    json.Key("start");
    json.Number(start);
    json.Key("end");
    json.Number(LineEnd(lines, k));
    json.Key("partCount");
    json.Number(line.partCount);
    json.Key("parts");
    json.Open('[');
    for (int j = 0; j < line.partCount && j < 2; ++j) {
      const auto slot = static_cast<std::size_t>(j);
      json.Open('{');
      json.Key("number");
      json.Number(++number);
      json.Key("role");
      json.String(RoleName(line.partRole[slot]));
      json.Key("roleCode");
      json.Number(line.partRole[slot]);
      json.Text("text", line.partText[slot]);
      json.Key("end");
      json.Number(line.partEnd[slot]);
      json.Key("words");
      json.Open('[');
      for (const LyricItem& item : line.partWords[slot]) {
        json.Open('{');
        json.Key("time");
        json.Number(item.time);
        json.Text("text", item.text);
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
  json.Number(number);

  json.Key("diagnostics");
  json.Open('[');
  for (const Diagnostic& d : scan.diagnostics) {
    json.Open('{');
    json.Key("severity");
    json.String(d.severity);
    json.Key("kind");
    json.String(d.kind);
    json.Key("line");
    json.Number(d.line);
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

std::string ToText(const LrcManager& store, bool loaded, const Scan& scan) {
  std::ostringstream out;
  const auto& lines = store.lyricLines();
  out << "file: " << Printable(store.filePath()) << "\n";
  out << "load: " << (loaded ? "ok" : "FAILED (see the errors below)") << "\n";
  out << "source lines: " << store.sourceLines().size()
      << (store.timedTexts().empty() ? " (no time tags: GetLyric serves these lines)" : "") << "\n";
  if (store.timedTexts().empty()) {
    for (std::size_t n = 0; n < store.sourceLines().size(); ++n) {
      out << "  " << n + 1 << " (line " << scan.fileLines[n]
          << "): " << Shown(store.sourceLines()[n]) << "\n";
    }
  }
  out << "ID tags: " << store.idTags().size() << "\n";
  for (const auto& [name, value] : store.idTags()) {
    out << "  " << Shown(name) << " = " << Shown(value) << "\n";
  }
  out << "timed texts: " << store.timedTexts().size() << "\n";
  for (const auto& [time, text] : store.timedTexts()) {
    const auto from = scan.textFrom.find(time);
    out << "  " << FormatTime(time) << "  ";
    if (from != scan.textFrom.end()) out << "(line " << scan.fileLines[from->second] << ") ";
    out << Shown(text) << "\n";
  }
  out << "lines: " << lines.size() << "\n";
  std::int32_t number = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const auto& [start, line] = lines[k];
    out << "  " << FormatTime(start) << " to " << FormatTime(LineEnd(lines, k)) << ", "
        << line.partCount << (line.partCount == 1 ? " part" : " parts") << "\n";
    for (int j = 0; j < line.partCount && j < 2; ++j) {
      const auto slot = static_cast<std::size_t>(j);
      out << "    part " << ++number << ", " << RoleName(line.partRole[slot]) << ", ends "
          << FormatTime(line.partEnd[slot]) << ": \"" << Shown(line.partText[slot]) << "\"\n";
      if (line.partWords[slot].size() > 1 ||
          (line.partWords[slot].size() == 1 && line.partWords[slot][0].time != start)) {
        out << "     ";
        for (const LyricItem& item : line.partWords[slot]) {
          out << " " << FormatTime(item.time) << " \"" << Shown(item.text) << "\"";
        }
        out << "\n";
      }
    }
  }
  out << "parts: " << number << "\n";
  out << "diagnostics: " << scan.diagnostics.size() << "\n";
  for (const Diagnostic& d : scan.diagnostics) {
    out << "  line " << d.line;
    if (d.time) out << ", " << FormatTime(*d.time);
    out << ": " << d.severity << " (" << d.kind << "): " << d.message << "\n";
  }
  return out.str();
}

// ---- SVG ----

std::string XmlText(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8Length(text, i);
    const char c = text[i];
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is not UTF-8
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      out += "&quot;";
    } else if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') {
      out += text.substr(i, length);
    }
    i += length == 0 ? 1 : length;
  }
  return out;
}

std::string ToSvg(const LrcManager& store, bool loaded) {
  const auto& lines = store.lyricLines();
  constexpr double pixelsPerSecond = 40.0;
  constexpr int left = 70;
  constexpr int top = 50;
  constexpr int laneHeight = 40;
  constexpr int barHeight = 30;
  // A part that ends only with the song (LastLineEnd) is drawn a few seconds long.
  const auto shownEnd = [&](std::size_t k, std::int32_t partEnd) {
    const std::int32_t start = lines[k].first;
    std::int64_t end = partEnd == LastLineEnd ? LineEnd(lines, k) : partEnd;
    if (end == LastLineEnd) end = std::int64_t{start} + 4000;
    return std::max<std::int64_t>(end, std::int64_t{start} + 100);
  };
  std::int64_t first = 0;
  std::int64_t last = 1000;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    first = std::min<std::int64_t>(first, lines[k].first);
    for (int j = 0; j < lines[k].second.partCount && j < 2; ++j) {
      last = std::max(last, shownEnd(k, lines[k].second.partEnd[static_cast<std::size_t>(j)]));
    }
  }
  const auto x = [&](std::int64_t ms) {
    return left + static_cast<double>(ms - first) / 1000.0 * pixelsPerSecond;
  };
  const double width = x(last) + 40;
  const int height = top + 3 * laneHeight + 30;
  static constexpr const char* colors[] = {"#3b82c4", "#c43b8a", "#c4943b"};

  std::ostringstream svg;
  svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << " " << height << "\" font-family=\"sans-serif\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"10\" y=\"20\" font-size=\"14\">" << XmlText(store.filePath())
      << (loaded ? "" : " (load failed)") << "</text>\n";
  for (int role = 0; role < 3; ++role) {
    const int y = top + role * laneHeight;
    svg << "<text x=\"10\" y=\"" << y + 20 << "\" font-size=\"12\" fill=\"" << colors[role] << "\">"
        << RoleName(role) << "</text>\n"
        << "<line x1=\"" << left << "\" y1=\"" << y + laneHeight - 2 << "\" x2=\"" << width - 20
        << "\" y2=\"" << y + laneHeight - 2 << "\" stroke=\"#eee\"/>\n";
  }
  // The time axis, a tick every 5 s.
  const int axis = top + 3 * laneHeight + 5;
  for (std::int64_t ms = first - first % 5000; ms <= last; ms += 5000) {
    if (ms < first) continue;
    svg << "<line x1=\"" << x(ms) << "\" y1=\"" << top - 5 << "\" x2=\"" << x(ms) << "\" y2=\""
        << axis << "\" stroke=\"#ccc\"/>\n"
        << "<text x=\"" << x(ms) + 2 << "\" y=\"" << axis + 14 << "\" font-size=\"10\">"
        << FormatTime(static_cast<std::int32_t>(ms)).substr(0, 5) << "</text>\n";
  }
  std::int32_t number = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const auto& [start, line] = lines[k];
    for (int j = 0; j < line.partCount && j < 2; ++j) {
      const auto slot = static_cast<std::size_t>(j);
      const std::int32_t role =
          line.partRole[slot] >= 0 && line.partRole[slot] <= 2 ? line.partRole[slot] : RoleMale;
      const double x0 = x(start);
      const double barWidth = x(shownEnd(k, line.partEnd[slot])) - x0;
      const int y = top + role * laneHeight + 4;
      ++number;
      svg << "<g>\n<title>part " << number << ", " << RoleName(role) << ", " << FormatTime(start)
          << " to " << FormatTime(line.partEnd[slot]) << ": "
          << XmlText(ToUtf8(line.partText[slot])) << "</title>\n"
          << "<clipPath id=\"part" << number << "\"><rect x=\"" << x0 << "\" y=\"" << y
          << "\" width=\"" << barWidth << "\" height=\"" << barHeight << "\"/></clipPath>\n"
          << "<rect x=\"" << x0 << "\" y=\"" << y << "\" width=\"" << barWidth << "\" height=\""
          << barHeight << "\" rx=\"3\" fill=\"" << colors[role] << "\" fill-opacity=\"0.8\"/>\n";
      for (const LyricItem& item : line.partWords[slot]) {
        svg << "<line class=\"word\" x1=\"" << x(item.time) << "\" y1=\"" << y << "\" x2=\""
            << x(item.time) << "\" y2=\"" << y + barHeight << "\" stroke=\"white\"/>\n";
      }
      svg << "<text x=\"" << x0 + 3 << "\" y=\"" << y + 19 << "\" font-size=\"11\" fill=\"white\""
          << " clip-path=\"url(#part" << number << ")\">" << XmlText(ToUtf8(line.partText[slot]))
          << "</text>\n</g>\n";
    }
  }
  if (!loaded && !lines.empty()) {
    const double stop = x(lines.back().first);
    svg << "<line x1=\"" << stop << "\" y1=\"" << top - 10 << "\" x2=\"" << stop << "\" y2=\""
        << axis << "\" stroke=\"red\" stroke-width=\"2\"/>\n"
        << "<text x=\"" << stop + 3 << "\" y=\"" << top - 12
        << "\" font-size=\"11\" fill=\"red\">the load stops here</text>\n";
  }
  svg << "</svg>\n";
  return svg.str();
}

int Usage(const std::string& problem) {
  std::fprintf(stderr, "sonvex-inspect: %s\nTry 'sonvex-inspect --help'.\n", problem.c_str());
  return ExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> path;
  std::optional<std::string> svgPath;
  bool json = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--help") {
      std::fwrite(usageText.data(), 1, usageText.size(), stdout);
      return ExitLoaded;
    } else if (option == "--json") {
      json = true;
    } else if (option == "--codepage" && i + 1 < argc) {
      displayCodePage = argv[++i];
      if (!OpenConverter(displayCodePage)) return Usage("unknown code page: " + displayCodePage);
    } else if (option == "--svg" && i + 1 < argc) {
      svgPath = argv[++i];
    } else if (option.size() > 1 && option[0] == '-') {
      return Usage("unknown option or missing value: " + std::string(option));
    } else if (!path) {
      path = std::string(option);
    } else {
      return Usage("more than one file: " + std::string(option));
    }
  }
  if (!path) return Usage("no LRC file given");

  std::ifstream file(*path, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (!file.is_open() || file.bad()) {
    std::fprintf(stderr, "sonvex-inspect: cannot read %s\n", path->c_str());
    return ExitUsage;
  }

  LrcManager store;
  const bool loaded = store.LoadFile(*path) == 1;
  if (store.filePath() != *path) {
    std::fprintf(stderr, "sonvex-inspect: Sonvex cannot open %s\n", path->c_str());
    return ExitUsage;
  }

  Scan scan;
  scan.fileLines = FileLines(bytes);
  if (scan.fileLines.size() != store.sourceLines().size()) {
    // The file changed between the two reads: count the stored lines instead.
    scan.fileLines.clear();
    for (std::size_t n = 0; n < store.sourceLines().size(); ++n) {
      scan.fileLines.push_back(static_cast<int>(n) + 1);
    }
  }
  std::optional<std::int32_t> previousFirstTime;
  int previousLine = 0;
  for (std::size_t n = 0; n < store.sourceLines().size(); ++n) {
    ScanLine(store.sourceLines()[n], n, !store.timedTexts().empty(), previousFirstTime,
             previousLine, scan);
  }
  ScanTimedTexts(store, loaded, scan);
  // The loader reads up to the first NUL byte only.
  if (const std::size_t nul = bytes.find('\0'); nul != std::string::npos) {
    const auto breaks =
        std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(nul), '\n');
    scan.diagnostics.push_back(
        {"warning", "nul-byte", static_cast<int>(breaks) + 1, std::nullopt,
         "the file holds a NUL byte at byte " + std::to_string(nul) +
             ": Sonvex reads nothing after it (a UTF-16 file is full of them; save it as UTF-8"
             " or in an ANSI code page)"});
  }
  std::stable_sort(scan.diagnostics.begin(), scan.diagnostics.end(),
                   [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });

  const std::string report = json ? ToJson(store, loaded, scan) : ToText(store, loaded, scan);
  std::fwrite(report.data(), 1, report.size(), stdout);

  if (svgPath) {
    std::ofstream svg(*svgPath, std::ios::binary);
    svg << ToSvg(store, loaded);
    if (!svg.flush()) {
      std::fprintf(stderr, "sonvex-inspect: cannot write %s\n", svgPath->c_str());
      return ExitUsage;
    }
  }
  return loaded ? ExitLoaded : ExitLoadFailed;
}
