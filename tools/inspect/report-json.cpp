// The JSON report: the same as the text report, as one object for other
// tools. Texts are the file's bytes: valid UTF-8 as it is, every other byte
// escaped, with the bytes in hex beside a text that is not UTF-8.
#include <cstdio>

#include "Text.h"
#include "lyric-snapshot.h"
#include "report.h"
#include "roles.h"

namespace sonvex_inspect {

namespace {

class Json {
 public:
  explicit Json(Output& out) : out_(out) {}

  void String(std::string_view text) { QuotedValue(text, sonvex::text::IsValidUtf8(text)); }
  void Key(std::string_view name) {
    Separate();
    Quoted(name, sonvex::text::IsValidUtf8(name));
    out_ << ':';
    fresh_ = true;
  }
  // A text field, and its bytes in hex beside it when they are not UTF-8.
  void Text(std::string_view name, std::string_view text) {
    const bool utf8 = sonvex::text::IsValidUtf8(text);
    Key(name);
    QuotedValue(text, utf8);
    if (!utf8) {
      Key(std::string(name) + "Hex");
      Separate();
      out_ << '"';
      static constexpr char digits[] = "0123456789abcdef";
      for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const char pair[2] = {digits[byte >> 4], digits[byte & 15]};
        out_ << std::string_view(pair, 2);
      }
      out_ << '"';
    }
  }
  void Number(std::int64_t value) {
    Separate();
    out_ << value;
  }
  void Bool(bool value) {
    Separate();
    out_ << (value ? "true" : "false");
  }
  // A field: its name, then its value.
  void String(std::string_view name, std::string_view text) {
    Key(name);
    String(text);
  }
  void Number(std::string_view name, std::int64_t value) {
    Key(name);
    Number(value);
  }
  void Bool(std::string_view name, bool value) {
    Key(name);
    Bool(value);
  }
  void Null() {
    Separate();
    out_ << "null";
  }
  void Open(char bracket) {
    Separate();
    out_ << bracket;
    fresh_ = true;
  }
  // A field whose value is an object or an array.
  void Open(std::string_view name, char bracket) {
    Key(name);
    Open(bracket);
  }
  void Close(char bracket) {
    out_ << bracket;
    fresh_ = false;
  }

 private:
  void QuotedValue(std::string_view text, bool utf8) {
    Separate();
    Quoted(text, utf8);
  }
  // utf8: whether text is UTF-8 as a whole. Text that is not has every byte
  // above 0x7F escaped, so no byte of a double-byte character is shown as a
  // character of its own.
  void Quoted(std::string_view text, bool utf8) {
    out_ << '"';
    std::size_t plain = 0;  // the start of the bytes written as they are
    const auto escape = [&](std::size_t at, std::size_t count, std::string_view escaped) {
      out_ << text.substr(plain, at - plain) << escaped;
      plain = at + count;
    };
    for (std::size_t i = 0; i < text.size();) {
      const auto byte = static_cast<unsigned char>(text[i]);
      const sonvex::text::Character character =
          utf8 ? sonvex::text::NextUtf8(text, i) : sonvex::text::Character{byte, 1, byte < 0x80};
      char escaped[8];
      if (byte == '"' || byte == '\\') {
        const char pair[2] = {'\\', static_cast<char>(byte)};
        escape(i, 1, std::string_view(pair, 2));
      } else if (byte == '\n') {
        escape(i, 1, "\\n");
      } else if (byte == '\r') {
        escape(i, 1, "\\r");
      } else if (byte == '\t') {
        escape(i, 1, "\\t");
      } else if (byte < 0x20 || byte == 0x7F || !character.valid) {
        std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
        escape(i, 1, escaped);
      } else if (character.codePoint >= 0x80 && character.codePoint <= 0x9F) {
        // A C1 control (U+0080 to U+009F): escaped, as every control is.
        std::snprintf(escaped, sizeof escaped, "\\u%04x",
                      static_cast<unsigned>(character.codePoint));
        escape(i, character.length, escaped);
      }
      i += character.length;
    }
    out_ << text.substr(plain) << '"';
  }
  void Separate() {
    if (!fresh_) out_ << ',';
    fresh_ = false;
  }

  Output& out_;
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
    case SonvexUtf16Pattern:
      return "utf-16-pattern";
    case SonvexDetected:
      break;
  }
  return "detector";
}

// A built part; sharedWith names the line whose texts it shares, if any: its
// words then have only their times.
void WritePart(Json& json, const sonvex_tools::Part& part, std::optional<std::int32_t> sharedWith) {
  json.Open('{');
  json.Number("number", part.number);
  json.String("role", SonvexRoleName(part.role));
  json.Number("roleCode", part.role);
  if (sharedWith) {
    json.Number("textOf", *sharedWith);
  } else {
    json.Text("text", part.text);
  }
  json.Number("end", part.end);
  json.Open("words", '[');
  for (const sonvex_tools::Word& word : part.words) {
    json.Open('{');
    json.Number("time", word.time);
    if (!sharedWith) json.Text("text", word.text);
    json.Close('}');
  }
  json.Close(']');
  json.Close('}');
}

}  // namespace

void WriteJsonReport(const Report& report, Output& out) {
  const LrcManager& store = report.store;
  Json json(out);
  json.Open('{');
  json.Text("file", report.path);
  json.Open("encoding", '{');
  json.String("name", report.encoding.page->name);
  json.String("found", FoundKey(report.encoding.found));
  json.Close('}');
  json.Bool("loaded", report.loaded);
  json.Bool("utf8Text", report.utf8Text);
  json.Bool("timed", !store.timedTexts().empty());
  json.Number("offset", report.offset);

  json.Open("sourceLines", '[');
  const auto sourceLines = store.sourceLines();
  for (std::size_t n = 0; n < sourceLines.size(); ++n) {
    json.Open('{');
    json.Number("number", static_cast<std::int64_t>(n) + 1);
    json.Number("line", report.diagnosis.FileLine(n));
    json.Text("text", sourceLines[n]);
    json.Close('}');
  }
  json.Close(']');

  json.Open("idTags", '[');
  for (const auto& tag : store.idTags()) {
    json.Open('{');
    json.Text("name", tag.first);
    json.Text("value", tag.second);
    json.Close('}');
  }
  json.Close(']');

  json.Open("timedTexts", '[');
  const auto timedTexts = store.timedTexts();
  WrittenTexts written;
  for (const auto& [time, text] : timedTexts) {
    json.Open('{');
    json.Number("time", time);
    json.Key("line");
    if (const int line = report.diagnosis.TextLine(time); line > 0) {
      json.Number(line);
    } else {
      json.Null();
    }
    // A long text that an earlier time carries too is named by that time.
    if (const auto first = written.Seen(text, time)) {
      json.Number("textOf", *first);
    } else {
      json.Text("text", text);
    }
    json.Close('}');
  }
  json.Close(']');

  json.Open("lines", '[');
  std::int32_t partTotal = 0;
  WrittenTexts builtTexts;
  WrittenCopies otherTexts;
  for (std::size_t k = 0; k < store.lineCount(); ++k) {
    const sonvex_tools::Line line = sonvex_tools::LineAt(store, k, partTotal);
    // The parts of a long text that an earlier line shares name that line's
    // start instead of their texts; their words have only their times.
    const auto sharedWith = builtTexts.Seen(timedTexts[k].second, line.start);
    json.Open('{');
    json.Number("start", line.start);
    json.Number("end", line.end);
    json.Number("partCount", line.partCount);
    json.Open("parts", '[');
    for (const sonvex_tools::Part& part : line.parts) WritePart(json, part, sharedWith);
    json.Close(']');
    // The texts the file gave the line's time before its own (a translation),
    // in the file's order; a long one written before is named by its time.
    json.Open("otherTexts", '[');
    const std::vector<std::string> texts = sonvex_tools::EarlierTexts(store, k);
    for (std::size_t j = 0; j < texts.size(); ++j) {
      json.Open('{');
      if (const auto first = otherTexts.Seen(texts[j], line.start)) {
        json.Number("textOf", *first);
      } else {
        json.Text("text", texts[j]);
      }
      json.Close('}');
    }
    json.Close(']');
    json.Close('}');
  }
  json.Close(']');
  json.Number("partTotal", partTotal);

  json.Open("diagnostics", '[');
  for (const Diagnostic& d : report.diagnosis.diagnostics) {
    const Kind& kind = KindOf(d.kind);
    json.Open('{');
    json.String("severity", LevelName(kind.level));
    json.String("kind", kind.name);
    json.Number("line", d.line);
    json.Number("column", d.column);
    json.Key("time");
    if (d.timed) {
      json.Number(d.time);
    } else {
      json.Null();
    }
    json.Text("message", report.diagnosis.Message(d, report.form));
    json.Close('}');
  }
  json.Close(']');
  json.Close('}');
  out << "\n";
}

}  // namespace sonvex_inspect
