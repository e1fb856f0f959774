#include "convert-formats.h"

#include <algorithm>
#include <cstdio>

#include "TimeReader.h"
#include "lyric-snapshot.h"
#include "roles.h"
#include "shown-text.h"

namespace sonvex_convert {

namespace {

static_assert(SonvexRoleMale == RoleMale && SonvexRoleFemale == RoleFemale &&
              SonvexRoleChorus == RoleChorus);

// A role's name as the ASS styles and the WebVTT voices give it: "Male", ...
std::string VoiceName(std::int32_t role) {
  std::string name = SonvexRoleName(role);
  name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

// The label before a labelled part, or nothing.
std::string Label(std::optional<Labels> labels, Labels unset, std::int32_t role) {
  switch (labels.value_or(unset)) {
    case Labels::English:
      return std::string("(") + SonvexRoleName(role) + ")";
    case Labels::Chinese:
      return std::string("(") + SonvexRoleLabelUtf8(role) + ")";
    case Labels::None:
      break;
  }
  return "";
}

// The store's texts are UTF-8.
using sonvex_tools::ShowUtf8;

// A time as H:MM:SS followed by sep and fraction digits of a second (2 or 3).
std::string FormatTime(std::int64_t ms, char sep, int digits, int hourDigits) {
  const std::int64_t units = digits == 2 ? (ms + 5) / 10 : ms;  // centiseconds, rounded
  const std::int64_t perSecond = digits == 2 ? 100 : 1000;
  const std::int64_t seconds = units / perSecond;
  char text[64];
  std::snprintf(text, sizeof text, "%0*lld:%02lld:%02lld%c%0*lld", hourDigits,
                static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                static_cast<long long>(seconds % 60), sep, digits,
                static_cast<long long>(units % perSecond));
  return text;
}

// One line of a header: its value on one line.
std::string OneLine(std::string_view value) {
  std::string out(value);
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

// ---- ASS ----

// Text for an ASS event: braces escaped, and a backslash kept from starting
// an escape (\N, \n, \h, \{, \}) by an invisible word joiner after it.
std::string AssText(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '{' || c == '}') {
      out += '\\';
      out += c;
    } else if (c == '\\' && i + 1 < text.size() &&
               std::string_view("Nnh{}").find(text[i + 1]) != std::string_view::npos) {
      out += "\\\xE2\x81\xA0";
    } else {
      out += c;
    }
  }
  return out;
}

// An ASS colour, &HAABBGGRR, from 0xRRGGBB.
std::string AssColour(std::uint32_t rgb) {
  char text[16];
  std::snprintf(text, sizeof text, "&H00%02X%02X%02X", static_cast<unsigned>(rgb & 0xFF),
                static_cast<unsigned>(rgb >> 8 & 0xFF), static_cast<unsigned>(rgb >> 16 & 0xFF));
  return text;
}

std::int64_t Centiseconds(std::int64_t ms) { return (ms + 5) / 10; }

// The text of one karaoke event. Durations come from rounded times, so that
// they add up to the event's own; \k counts from the event's start.
std::string KaraokeText(const Placed& placed, const Look& look) {
  std::string text;
  std::int64_t at = Centiseconds(placed.appear);
  const auto wait = [&](std::int64_t until) {
    const std::int64_t length = Centiseconds(until) - at;
    if (length > 0) {
      text += "{\\k" + std::to_string(length) + "}";
      at += length;
    }
  };
  for (std::size_t k = 0; k < placed.cue.voices.size(); ++k) {
    const Voice& voice = placed.cue.voices[k];
    if (k > 0) text += ' ';
    text += "{\\1c" + AssColour(look.colours[static_cast<std::size_t>(voice.role)]) + "&}";
    wait(voice.start);
    if (SonvexPartIsLabelled(placed.cue.partCount, voice.role)) {
      const std::string label = Label(look.labels, Labels::None, voice.role);
      if (!label.empty()) text += "{\\k0}" + label + " ";
    }
    if (voice.plain && !look.sweepPlain) {
      // Shown still: the whole text takes its colour at once when it is sung.
      const std::int64_t length = std::max<std::int64_t>(Centiseconds(voice.end) - at, 1);
      text += "{\\k" + std::to_string(length) + "}" + AssText(ShowUtf8(voice.text));
      at += length;
      continue;
    }
    // A word that rounds to no time at all is swept with the next one.
    std::string pending;
    bool swept = false;
    for (const Segment& segment : voice.segments) {
      pending += AssText(ShowUtf8(segment.text));
      const std::int64_t length = Centiseconds(segment.to) - at;
      if (length <= 0) continue;
      text += "{\\kf" + std::to_string(length) + "}" + pending;
      pending.clear();
      at += length;
      swept = true;
    }
    if (!swept) text += "{\\kf1}";
    text += pending;
  }
  return text;
}

// ---- WebVTT ----

std::string VttText(std::string_view text) { return sonvex_tools::MarkupText(text, false); }

// Text for a NOTE block: on one line, and never "-->", which ends no comment
// but is forbidden in one: a space goes between "--" and '>'.
std::string NoteText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '>' && out.size() >= 2 && out.compare(out.size() - 2, 2, "--") == 0) out += ' ';
    out += c == '\n' ? ' ' : c;
  }
  return out;
}

// The styles of the two rows, upper and lower.
constexpr const char* kRowNames[] = {"Upper", "Lower"};

// Where the rows stand: each one's margin from the screen's edge, of its
// sung line and of its other texts (a translation), and the size of those.
struct AssRows {
  std::int64_t sung[2];
  std::int64_t other[2];
  std::int64_t otherSize;
};

// From the edge at the bottom: the lower row, then the upper one; at the
// top, the upper row, then the lower one. A row's other texts stand under its
// sung line, where the file has any.
AssRows RowsOf(const Look& look, bool otherTexts) {
  constexpr std::int64_t edge = 40;
  AssRows rows{};
  rows.otherSize = std::max<std::int64_t>(look.size * 3 / 4, 1);
  const std::int64_t sung = look.size * 3 / 2;
  const std::int64_t other = otherTexts ? rows.otherSize * 3 / 2 : 0;
  if (look.top) {
    rows.sung[0] = edge;
    rows.other[0] = edge + sung;
    rows.sung[1] = edge + sung + other;
    rows.other[1] = edge + 2 * sung + other;
  } else {
    rows.other[1] = edge;
    rows.sung[1] = edge + other;
    rows.other[0] = edge + other + sung;
    rows.sung[0] = edge + 2 * other + sung;
  }
  return rows;
}

}  // namespace

void WriteAss(Output& out, const Source& source, const CueOrder& cues, const Look& look) {
  out << "[Script Info]\n; Made by sonvex-convert from " << OneLine(source.name) << "\n";
  std::string title = OneLine(source.name);
  for (const auto& [name, value] : source.store.idTags()) {
    if (name == "ti") {
      title = OneLine(ShowUtf8(value));
    } else {
      out << "; " << OneLine(ShowUtf8(name)) << ": " << OneLine(ShowUtf8(value)) << "\n";
    }
  }
  out << "Title: " << title
      << "\n"
         "ScriptType: v4.00+\n"
         "WrapStyle: 0\n"
         "ScaledBorderAndShadow: yes\n"
         "YCbCr Matrix: None\n"
         "PlayResX: 1280\n"
         "PlayResY: 720\n"
         "\n"
         "[V4+ Styles]\n"
         "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
         "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
         "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n";
  // Two rows, one above the other at the bottom (or the top) of the screen.
  // What is sung takes its singer's colour (set in each event); what is still
  // to sing is white.
  const char* alignment = look.top ? "8" : "2";
  const AssRows rows = RowsOf(look, cues.hasOtherTexts());
  for (std::size_t row = 0; row < 2; ++row) {
    out << "Style: " << kRowNames[row] << "," << OneLine(look.font) << ","
        << std::to_string(look.size) << "," << AssColour(look.colours[0])
        << ",&H00FFFFFF,&H00000000,&H80000000,-1,0,0,0,100,100,0,0,1,3,0," << alignment << ",60,60,"
        << std::to_string(rows.sung[row]) << ",1\n";
  }
  // A line's other texts (a translation) under it: smaller, light grey, still;
  // each event gives its row's margin.
  if (cues.hasOtherTexts()) {
    out << "Style: Translation," << OneLine(look.font) << "," << std::to_string(rows.otherSize)
        << ",&H00E0E0E0,&H00E0E0E0,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2,0," << alignment
        << ",60,60,0,1\n";
  }
  out << "\n"
         "[Events]\n"
         "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  cues.ForEach([&](const Placed& placed) {
    const auto row = static_cast<std::size_t>(placed.row);
    const std::string times =
        FormatTime(placed.appear, '.', 2, 1) + "," + FormatTime(placed.leave, '.', 2, 1) + ",";
    out << "Dialogue: 0," << times << kRowNames[row] << ","
        << VoiceName(placed.cue.voices.front().role) << ",0,0,0,," << KaraokeText(placed, look)
        << "\n";
    if (!placed.cue.otherTexts.empty()) {
      // One row under the line, the texts side by side.
      std::string text;
      for (std::size_t k = 0; k < placed.cue.otherTexts.size(); ++k) {
        text += (k > 0 ? " / " : "") + AssText(ShowUtf8(placed.cue.otherTexts[k]));
      }
      out << "Dialogue: 0," << times << "Translation,,0,0," << std::to_string(rows.other[row])
          << ",," << text << "\n";
    }
  });
}

void WriteVtt(Output& out, const Source& source, const CueOrder& cues) {
  out << "WEBVTT\n\nNOTE Made by sonvex-convert from " << NoteText(source.name) << "\n";
  for (const auto& [name, value] : source.store.idTags()) {
    out << NoteText(ShowUtf8(name)) << ": " << NoteText(ShowUtf8(value)) << "\n";
  }
  cues.ForEach([&](const Placed& placed) {
    // From when the line appears to the end of its last word; a timestamp
    // before each word, where it lies after the last one and inside the cue.
    const std::int64_t start = placed.appear;
    const std::int64_t end = std::max(placed.cue.end, start + ShortestMs);
    out << "\n" << FormatTime(start, '.', 3, 2) << " --> " << FormatTime(end, '.', 3, 2) << "\n";
    std::int64_t stamped = start;
    for (std::size_t k = 0; k < placed.cue.voices.size(); ++k) {
      const Voice& voice = placed.cue.voices[k];
      out << (k > 0 ? " <v " : "<v ") << VoiceName(voice.role) << ">";
      for (const Segment& segment : voice.segments) {
        if (segment.text.empty()) continue;
        if (segment.from > stamped && segment.from < end) {
          out << "<" << FormatTime(segment.from, '.', 3, 2) << ">";
          stamped = segment.from;
        }
        out << VttText(ShowUtf8(segment.text));
      }
      out << "</v>";
    }
    // The line's other texts, a line of the cue each.
    for (const std::string& other : placed.cue.otherTexts) out << "\n" << VttText(ShowUtf8(other));
    out << "\n";
  });
}

void WriteSrt(Output& out, const CueOrder& cues, const Look& look) {
  cues.ForEach([&](const Placed& placed) {
    const Cue& cue = placed.cue;
    out << std::to_string(placed.number) << "\n"
        << FormatTime(cue.start, ',', 3, 2) << " --> " << FormatTime(cue.end, ',', 3, 2) << "\n";
    // As GetLyric(-1) joins a line's parts: a space between them, each led by
    // its singer's label where the library labels it.
    for (std::size_t k = 0; k < cue.voices.size(); ++k) {
      const Voice& voice = cue.voices[k];
      if (k > 0) out << " ";
      if (SonvexPartIsLabelled(cue.partCount, voice.role)) {
        out << Label(look.labels, Labels::Chinese, voice.role);
      }
      out << ShowUtf8(voice.text);
    }
    for (const std::string& other : cue.otherTexts) out << "\n" << ShowUtf8(other);
    out << "\n\n";
  });
}

// ---- LRC ----

std::string LrcTime(std::int64_t ms, bool& exact) {
  exact = true;
  // Minutes and seconds; a time before 0 has its minus sign on the seconds,
  // as a tag must open with a digit.
  const std::int64_t magnitude = ms < 0 ? -ms : ms;
  const long long minutes = ms < 0 ? 0 : magnitude / 60000;
  const long long seconds = ms < 0 ? magnitude / 1000 : magnitude / 1000 % 60;
  const long long thousandths = magnitude % 1000;
  const char* sign = ms < 0 ? "-" : "";
  char text[64];
  const auto readsBack = [&] { return TimeTextToMs(text, true) == ms; };
  if (thousandths % 10 == 0) {
    std::snprintf(text, sizeof text, "%02lld:%s%02lld.%02lld", minutes, sign, seconds,
                  thousandths / 10);
    if (readsBack()) return text;
  }
  std::snprintf(text, sizeof text, "%02lld:%s%02lld.%03lld", minutes, sign, seconds, thousandths);
  const std::string plain = text;
  if (readsBack()) return plain;
  // The reader's float may land just below the millisecond: a fourth digit
  // lifts it back.
  for (int digit = 1; digit <= 9; ++digit) {
    std::snprintf(text, sizeof text, "%02lld:%s%02lld.%03lld%d", minutes, sign, seconds,
                  thousandths, digit);
    if (readsBack()) return text;
  }
  exact = false;
  return plain;
}

void LrcPlaces::TextStored(std::int32_t time, std::size_t, std::size_t textAt) {
  if (collect_) texts.emplace_back(time, textAt);
}

void LrcPlaces::WordTag(std::size_t open, std::size_t close, std::string_view, std::int32_t time) {
  if (collect_) tags.push_back(Tag{open, close, time});
}

void LrcPlaces::Settle() {
  std::stable_sort(texts.begin(), texts.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // A text built again (for a line before 0) meets its tags again.
  std::sort(tags.begin(), tags.end(), [](const Tag& a, const Tag& b) { return a.open < b.open; });
  tags.erase(std::unique(tags.begin(), tags.end(),
                         [](const Tag& a, const Tag& b) { return a.open == b.open; }),
             tags.end());
}

LrcReport WriteLrc(Output& out, const Source& source, const LrcForm& form, std::string_view loaded,
                   const LrcPlaces& places) {
  LrcReport report;
  // A time moved; one moved before 0 is at 0.
  const auto moved = [&](std::int64_t time, bool& clipped) {
    time += form.move;
    if (form.move != 0 && time < 0) {
      clipped = true;
      time = 0;
    }
    bool exact = true;
    std::string spelled = LrcTime(time, exact);
    if (!exact) ++report.inexact;
    return spelled;
  };
  // The store read UTF-8 text (Utf8Text): its texts and the loaded bytes are
  // valid UTF-8 and are written as they are, controls too.
  for (const auto& [name, value] : source.store.idTags()) {
    out << "[" << name << ":" << value << "]\n";
  }
  if (form.keepOffset && source.store.timeOffset() != 0) {
    out << "[offset:" << std::to_string(source.store.timeOffset()) << "]\n";
  }
  const auto timedTexts = source.store.timedTexts();
  for (std::size_t i = 0; i < timedTexts.size(); ++i) {
    const auto [time, text] = timedTexts[i];
    bool clipped = false;
    std::string timeTag = moved(time, clipped);
    timeTag.insert(timeTag.begin(), '[');
    timeTag += ']';
    // The texts the file gave this time before the one the store keeps (a
    // translation), as their lines show them, first: loaded back, the time
    // has the same texts in the same order.
    for (const std::string& earlier : sonvex_tools::EarlierTexts(source.store, i)) {
      out << timeTag << earlier << "\n";
    }
    out << timeTag;
    // Where the load found this text, when it is a run of the loaded bytes.
    std::size_t textAt = LoadObserver::kNoPosition;
    const auto found = std::lower_bound(places.texts.begin(), places.texts.end(), time,
                                        [](const std::pair<std::int32_t, std::size_t>& entry,
                                           std::int32_t t) { return entry.first < t; });
    for (auto entry = found; entry != places.texts.end() && entry->first == time; ++entry) {
      if (entry->second != LoadObserver::kNoPosition &&
          loaded.substr(entry->second, text.size()) == text) {
        textAt = entry->second;
      }
    }
    if (form.move == 0 || textAt == LoadObserver::kNoPosition) {
      if (form.move != 0 && text.find('<') != std::string_view::npos) ++report.unmoved;
      out << text << "\n";
      report.clipped += clipped ? 1 : 0;
      continue;
    }
    // Its word tags, moved with it.
    std::size_t at = textAt;
    const std::size_t textEnd = textAt + text.size();
    auto tag = std::lower_bound(places.tags.begin(), places.tags.end(), textAt,
                                [](const LrcPlaces::Tag& t, std::size_t p) { return t.open < p; });
    for (; tag != places.tags.end() && tag->close < textEnd; ++tag) {
      out << loaded.substr(at, tag->open - at) << "<" << moved(tag->time, clipped) << ">";
      at = tag->close + 1;
    }
    out << loaded.substr(at, textEnd - at) << "\n";
    report.clipped += clipped ? 1 : 0;
  }
  return report;
}

}  // namespace sonvex_convert
