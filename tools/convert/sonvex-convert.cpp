// sonvex-convert: turns a word-timed, two-singer LRC file into the karaoke
// formats players and video editors render: ASS (a \kf sweep per word, a
// style and a screen line per singer), WebVTT (a voice span per part, a
// timestamp per word) and SRT (plain text).
//
// The timing is the lyric store's own: the file is loaded by LrcManager and
// every start, end, word time and role is read from its built lines, so the
// karaoke is what the library answers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Lrcmanager.h"
#include "lyric-snapshot.h"
#include "roles.h"
#include "shown-text.h"
#include "sonvex-text.h"

namespace {

using sonvex_tools::Snapshot;

constexpr int ExitConverted = 0;
constexpr int ExitLoadFailed = 1;
constexpr int ExitUsage = 2;

constexpr std::string_view usageText =
    "usage: sonvex-convert FILE.lrc --to ass|vtt|srt [-o OUT] [--codepage CP]\n"
    "\n"
    "Converts the LRC file FILE.lrc into subtitles, timed as the Sonvex lyric\n"
    "store times it: each line's parts, their singers (male, female, chorus),\n"
    "their words and ends.\n"
    "\n"
    "  --to ass       Advanced SubStation Alpha karaoke: one event per part, from\n"
    "                 its first word to its end, a {\\kf} sweep per word (a part\n"
    "                 without word tags sweeps as one), one style per singer in\n"
    "                 its own colour and on its own line of the screen\n"
    "  --to vtt       WebVTT: a cue per line, a <v Singer> span per part and a\n"
    "                 timestamp before each word\n"
    "  --to srt       SubRip: a cue per line, plain text, the parts of a duet led\n"
    "                 by their singers' labels as GetLyric(-1) joins them\n"
    "  -o OUT         write to the file OUT (whole or not at all) instead of the\n"
    "                 standard output; its extension names the format when --to\n"
    "                 is not given\n"
    "  --codepage CP  the file's code page (GBK, Big5, Shift_JIS, ...). Without\n"
    "                 it a byte-order mark decides (UTF-16 files are read too),\n"
    "                 else UTF-8 when the file is valid UTF-8, else a guess\n"
    "                 (uchardet on Linux, the system's ANSI code page on Windows).\n"
    "                 The choice is said on stderr; the output is UTF-8\n"
    "  --help         show this text\n"
    "\n"
    "Lines without text (blank lines, the closing time tag) give no cue. A last\n"
    "line without word tags, whose end the file does not give, lasts 5 s.\n"
    "Control characters of the file are written as visible symbols.\n"
    "\n"
    "Exit codes: 0 converted; 1 Sonvex could not load the file (a line with more\n"
    "than two parts: sonvex-inspect FILE says where); 2 bad usage, a file that is\n"
    "missing, not a regular file or holds no timed lyrics (not LRC, binary,\n"
    "UTF-16 without a byte-order mark, empty), or an unwritable OUT.\n";

enum class Format { Ass, Vtt, Srt };

// How long a last line without word tags is shown: the file gives it no end.
constexpr std::int64_t LastLineMs = 5000;

// ---- the song, as cues ----

// One timed piece of a part's text: a word, from its time to the next word's.
struct Segment {
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::string text;  // UTF-8, controls as visible symbols

  friend bool operator==(const Segment&, const Segment&) = default;
};

// One part: who sings it, from its first word to its end.
struct Voice {
  std::int32_t role = RoleMale;
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::vector<Segment> segments;
  std::string text;

  friend bool operator==(const Voice&, const Voice&) = default;
};

// One line with text.
struct Cue {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::int32_t partCount = 0;  // as the store has it, for the labels of SRT
  std::vector<Voice> voices;

  friend bool operator==(const Cue&, const Cue&) = default;
};

struct Song {
  std::vector<std::pair<std::string, std::string>> tags;  // ID tags, UTF-8
  std::vector<Cue> cues;
};

// Times before 0 have no place in subtitles.
std::int64_t AtLeastZero(std::int64_t ms) { return std::max<std::int64_t>(ms, 0); }

Song MakeSong(const Snapshot& snapshot, const SonvexCodePage* page) {
  const auto shown = [&](std::string_view text) {
    return sonvex_tools::ShowText(page, text, SonvexPictures);
  };
  Song song;
  for (const auto& tag : snapshot.idTags)
    song.tags.emplace_back(shown(tag.first), shown(tag.second));
  for (const sonvex_tools::Line& line : snapshot.lines) {
    Cue cue;
    cue.partCount = line.partCount;
    for (const sonvex_tools::Part& part : line.parts) {
      // Blank lines and the empty closing line are sung by no one.
      if (part.words.empty() || part.text.find_first_not_of(" \t") == std::string::npos) continue;
      Voice voice;
      voice.role = part.role >= RoleMale && part.role <= RoleChorus ? part.role : RoleMale;
      voice.start = AtLeastZero(part.words.front().time);
      const std::int64_t end = part.end == LastLineEnd ? voice.start + LastLineMs : part.end;
      voice.end = std::max(AtLeastZero(end), voice.start + 10);
      voice.text = shown(part.text);
      // Each word runs to the next word's time, the last one to the part's
      // end; times that run backwards or out of the part are held inside it.
      std::int64_t at = voice.start;
      for (std::size_t i = 0; i < part.words.size(); ++i) {
        const std::int64_t next =
            i + 1 < part.words.size() ? AtLeastZero(part.words[i + 1].time) : voice.end;
        Segment segment;
        segment.from = at;
        segment.to = std::clamp(next, at, voice.end);
        segment.text = shown(part.words[i].text);
        at = segment.to;
        if (!segment.text.empty() || segment.to > segment.from) {
          voice.segments.push_back(std::move(segment));
        }
      }
      cue.voices.push_back(std::move(voice));
    }
    if (cue.voices.empty()) continue;
    cue.start = cue.voices.front().start;
    cue.end = cue.voices.front().end;
    for (const Voice& voice : cue.voices) {
      cue.start = std::min(cue.start, voice.start);
      cue.end = std::max(cue.end, voice.end);
    }
    song.cues.push_back(std::move(cue));
  }
  // Cues in the order of their times, as the formats want them: a line's
  // words may lie before its start (a text given several time tags).
  std::stable_sort(song.cues.begin(), song.cues.end(),
                   [](const Cue& a, const Cue& b) { return a.start < b.start; });
  // Such a text timed by its word tags gives the same cue twice: it is shown once.
  std::vector<Cue> distinct;
  for (Cue& cue : song.cues) {
    const auto same = [&](const Cue& other) { return other == cue; };
    const auto sameStart = std::find_if(distinct.rbegin(), distinct.rend(),
                                        [&](const Cue& other) { return other.start != cue.start; });
    if (std::find_if(distinct.rbegin(), sameStart, same) == sameStart) {
      distinct.push_back(std::move(cue));
    }
  }
  song.cues = std::move(distinct);
  return song;
}

const std::string* Tag(const Song& song, std::string_view name) {
  for (const auto& tag : song.tags) {
    if (tag.first == name) return &tag.second;
  }
  return nullptr;
}

// A time as H:MM:SS followed by sep and fraction digits of a second (2 or 3).
std::string FormatTime(std::int64_t ms, char sep, int digits, int hourDigits) {
  const std::int64_t units = digits == 2 ? (ms + 5) / 10 : ms;  // centiseconds, rounded
  const std::int64_t perSecond = digits == 2 ? 100 : 1000;
  const std::int64_t seconds = units / perSecond;
  char text[48];
  std::snprintf(text, sizeof text, "%0*lld:%02lld:%02lld%c%0*lld", hourDigits,
                static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                static_cast<long long>(seconds % 60), sep, digits,
                static_cast<long long>(units % perSecond));
  return text;
}

static_assert(SonvexRoleMale == RoleMale && SonvexRoleFemale == RoleFemale &&
              SonvexRoleChorus == RoleChorus);

// A role's name as the ASS styles and the WebVTT voices give it: "Male", ...
std::string StyleName(std::int32_t role) {
  std::string name = SonvexRoleName(role);
  name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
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

// One line of the [Script Info] header: its value on one line.
std::string HeaderValue(std::string_view value) {
  std::string out(value);
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

std::string ToAss(const Song& song, std::string_view source) {
  std::string out = "[Script Info]\n; Made by sonvex-convert from " + HeaderValue(source) + "\n";
  const std::string* title = Tag(song, "ti");
  out += "Title: " + (title != nullptr ? HeaderValue(*title) : HeaderValue(source)) + "\n";
  for (const auto& tag : song.tags) {
    if (tag.first != "ti")
      out += "; " + HeaderValue(tag.first) + ": " + HeaderValue(tag.second) + "\n";
  }
  out +=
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
  // The sung text takes the singer's colour (blue, magenta, gold); what is
  // still to sing is white. Each singer has a line of the screen: the male
  // voice at the bottom, the female one above it, the chorus above both.
  static constexpr struct {
    const char* sung;
    int marginV;
  } styles[] = {{"&H00FFA030", 40}, {"&H00C040FF", 110}, {"&H0000C8FF", 180}};
  for (int role = RoleMale; role <= RoleChorus; ++role) {
    out += "Style: " + StyleName(role) + ",DejaVu Sans,52," + styles[role].sung +
           ",&H00FFFFFF,&H00000000,&H80000000,-1,0,0,0,100,100,0,0,1,3,0,2,60,60," +
           std::to_string(styles[role].marginV) + ",1\n";
  }
  out +=
      "\n"
      "[Events]\n"
      "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  const auto centiseconds = [](std::int64_t ms) { return (ms + 5) / 10; };
  for (const Cue& cue : song.cues) {
    for (const Voice& voice : cue.voices) {
      out += "Dialogue: 0," + FormatTime(voice.start, '.', 2, 1) + "," +
             FormatTime(voice.end, '.', 2, 1) + "," + StyleName(voice.role) + "," +
             StyleName(voice.role) + ",0,0,0,,";
      // Durations from rounded times, so that they add up to the event's length.
      for (const Segment& segment : voice.segments) {
        out += "{\\kf" + std::to_string(centiseconds(segment.to) - centiseconds(segment.from)) +
               "}" + AssText(segment.text);
      }
      out += "\n";
    }
  }
  return out;
}

// ---- WebVTT ----

std::string VttText(std::string_view text) { return sonvex_tools::MarkupText(text, false); }

// A text line of a cue may not hold "-->", nor a NOTE block's text.
std::string NoteText(std::string_view text) {
  std::string out(text);
  for (std::size_t at = out.find("-->"); at != std::string::npos; at = out.find("-->", at)) {
    out.replace(at, 3, "->");
  }
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

std::string ToVtt(const Song& song, std::string_view source) {
  std::string out = "WEBVTT\n\nNOTE Made by sonvex-convert from " + NoteText(source) + "\n";
  for (const auto& tag : song.tags) out += NoteText(tag.first) + ": " + NoteText(tag.second) + "\n";
  for (const Cue& cue : song.cues) {
    out += '\n';
    out += FormatTime(cue.start, '.', 3, 2) + " --> " + FormatTime(cue.end, '.', 3, 2) + '\n';
    // Each part on a line of its own; a timestamp before each word, where
    // it lies after the last one and inside the cue.
    std::int64_t stamped = cue.start;
    for (const Voice& voice : cue.voices) {
      out += "<v " + StyleName(voice.role) + ">";
      for (const Segment& segment : voice.segments) {
        if (segment.text.empty()) continue;
        if (segment.from > stamped && segment.from < cue.end) {
          out += '<';
          out += FormatTime(segment.from, '.', 3, 2);
          out += '>';
          stamped = segment.from;
        }
        out += VttText(segment.text);
      }
      out += "</v>\n";
    }
  }
  return out;
}

// ---- SRT ----

std::string ToSrt(const Song& song) {
  std::string out;
  int number = 0;
  for (const Cue& cue : song.cues) {
    out += std::to_string(++number) + "\n" + FormatTime(cue.start, ',', 3, 2) + " --> " +
           FormatTime(cue.end, ',', 3, 2) + "\n";
    // As GetLyric(-1) joins a line's parts: a space between them, each led by
    // its singer's label where the library labels it.
    for (std::size_t k = 0; k < cue.voices.size(); ++k) {
      const Voice& voice = cue.voices[k];
      if (k > 0) out += " ";
      if (SonvexPartIsLabelled(cue.partCount, voice.role)) {
        out += std::string("(") + SonvexRoleLabelUtf8(voice.role) + ")";
      }
      out += voice.text;
    }
    out += "\n\n";
  }
  return out;
}

// ---- the file ----

std::string Shown(std::string_view path) {
  return sonvex_tools::ShowText(SonvexUtf8CodePage(), path, SonvexPictures);
}

int Fail(int status, const std::string& message) {
  sonvex_tools::Write(stderr, "sonvex-convert: " + message + "\n");
  return status;
}

int Usage(const std::string& problem) {
  return Fail(ExitUsage, problem + "\nTry 'sonvex-convert --help'.");
}

std::optional<Format> FormatNamed(std::string_view name) {
  if (name == "ass" || name == "ASS") return Format::Ass;
  if (name == "vtt" || name == "VTT" || name == "webvtt") return Format::Vtt;
  if (name == "srt" || name == "SRT") return Format::Srt;
  return std::nullopt;
}

struct FileCloser {
  void operator()(SonvexFile* file) const { SonvexFreeFile(file); }
};

}  // namespace

int main(int argc, char** argv) {
  argv = SonvexArguments(&argc, argv);
  std::optional<std::string> path;
  std::optional<std::string> outPath;
  std::optional<Format> format;
  const SonvexCodePage* named = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--help") {
      sonvex_tools::Write(stdout, usageText);
      return ExitConverted;
    } else if (option == "--to" && hasValue) {
      format = FormatNamed(argv[++i]);
      if (!format)
        return Usage("unknown format for --to: " + Shown(argv[i]) + " (ass, vtt or srt)");
    } else if (option == "-o" && hasValue) {
      outPath = argv[++i];
    } else if (option == "--codepage" && hasValue) {
      named = SonvexFindCodePage(argv[++i]);
      if (named == nullptr) {
        return Usage("unknown code page: " + Shown(argv[i]) + " (known: " + SonvexCodePageNames() +
                     ")");
      }
    } else if (option.size() > 1 && option[0] == '-') {
      return Usage("unknown option or missing value: " + Shown(option));
    } else if (!path) {
      path = std::string(option);
    } else {
      return Usage("more than one file: " + Shown(option));
    }
  }
  if (!path) return Usage("no LRC file given");
  if (!format && outPath && outPath->size() > 4) {
    format = FormatNamed(std::string_view(*outPath).substr(outPath->size() - 3));
    if ((*outPath)[outPath->size() - 4] != '.') format.reset();
  }
  if (!format) return Usage("no format given: --to ass, vtt or srt");
  const bool toStdout = !outPath || *outPath == "-";

  // Only a regular file is read, as the library reads only those.
  SonvexFile file{};
  const SonvexReadResult read = SonvexReadFile(path->c_str(), &file);
  const std::unique_ptr<SonvexFile, FileCloser> closer(&file);
  if (read != SonvexReadOk) {
    return Fail(ExitUsage, "cannot read " + Shown(*path) + ": " + SonvexReadProblem(read));
  }
  std::string_view bytes(file.bytes, file.length);
  SonvexEncoding encoding = named != nullptr ? SonvexEncoding{named, SonvexNamed, 0}
                                             : SonvexFindEncoding(bytes.data(), bytes.size());
  sonvex_tools::Write(stderr, "sonvex-convert: " + Shown(*path) + ": " + encoding.page->name +
                                  " (" + SonvexFoundText(encoding.found) + ")\n");
  // UTF-16 is read here, as UTF-8: Sonvex reads bytes up to the first NUL only.
  std::string decoded;
  const SonvexCodePage* page = encoding.page;
  if (page->layout == SonvexUtf16Le || page->layout == SonvexUtf16Be) {
    // Whole units only: a byte left over at the end is no character.
    const std::string_view units = bytes.substr(encoding.markLength);
    decoded = sonvex_tools::ShowText(page, units.substr(0, units.size() / 2 * 2), SonvexKept);
    bytes = decoded;
    page = SonvexUtf8CodePage();
  }
  // As the library, the store reads up to the first NUL byte.
  const std::size_t nul = bytes.find('\0');

  LrcManager store;
  if (store.LoadText(bytes) != 1) {
    return Fail(ExitLoadFailed, "Sonvex could not load " + Shown(*path) +
                                    ": a line has more than two parts (sonvex-inspect says where)");
  }
  const Song song = MakeSong(sonvex_tools::TakeSnapshot(store), page);
  if (song.cues.empty()) {
    return Fail(ExitUsage,
                Shown(*path) + " holds no timed lyrics: no time tag with text (" +
                    (nul != std::string_view::npos
                         ? "Sonvex reads nothing after its first NUL byte: a binary file, or"
                           " UTF-16 without a byte-order mark?)"
                         : "not LRC, or an empty file)"));
  }
  if (nul != std::string_view::npos) {
    sonvex_tools::Write(stderr, "sonvex-convert: " + Shown(*path) + " holds a NUL byte at byte " +
                                    std::to_string(nul) + ": nothing after it is converted\n");
  }
  const std::string source(std::string_view(*path).substr(path->find_last_of("/\\") + 1));
  const std::string out = *format == Format::Ass   ? ToAss(song, Shown(source))
                          : *format == Format::Vtt ? ToVtt(song, Shown(source))
                                                   : ToSrt(song);
  if (toStdout) {
    sonvex_tools::Write(stdout, out);
  } else if (!SonvexWriteWholeFile(outPath->c_str(), out.data(), out.size())) {
    return Fail(ExitUsage, "cannot write " + Shown(*outPath));
  }
  return ExitConverted;
}
