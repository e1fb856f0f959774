// sonvex-convert: turns a word-timed, two-singer LRC file into the karaoke
// formats players and video editors render: ASS (two rows of karaoke, a \kf
// sweep per word in its singer's colour), WebVTT (a voice span per part, a
// timestamp per word), SRT (plain text) and a normalised LRC.
//
// The timing is the lyric store's own: the file is loaded by LrcManager and
// every start, end, word time, role and the offset is read from it, so the
// karaoke is what the library answers. The output is written as it is made.
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Lrcmanager.h"
#include "convert-cues.h"
#include "convert-formats.h"
#include "shown-text.h"
#include "sonvex-text.h"

namespace {

using namespace sonvex_convert;

// The exit codes are part of the tool's interface and are spelt out again in usageText, so change
// both together. ExitUsage covers more than the command line: Convert also returns it for an input
// it cannot read, a file without timed lyrics and an output it cannot write.
constexpr int ExitConverted = 0;
constexpr int ExitLoadFailed = 1;  // also: out of memory
constexpr int ExitUsage = 2;

// The defaults and limits in this text are typed by hand, not taken from the constants. A change
// to Look, Timing, StayMs, the hold bounds or the ranges passed to number() in Convert must be
// made here too.
constexpr std::string_view usageText =
    "usage: sonvex-convert FILE.lrc --to ass|vtt|srt|lrc [-o OUT] [OPTION...]\n"
    "\n"
    "Converts the LRC file FILE.lrc into subtitles, timed as the Sonvex lyric\n"
    "store times it: each line's parts, their singers (male, female, chorus),\n"
    "their words, ends and the file's [offset:].\n"
    "\n"
    "  --to ass        Advanced SubStation Alpha karaoke: two rows that take\n"
    "                  turns; a line appears a lead-in before it is sung, each\n"
    "                  word is swept ({\\kf}) in its singer's colour, and the line\n"
    "                  stays until the next line on its row appears (at most 10 s\n"
    "                  after it is sung). Both parts of a duet are on one row.\n"
    "  --to vtt        WebVTT: a cue per line from when it appears to its last\n"
    "                  word, a <v Singer> span per part, a timestamp before each\n"
    "                  word\n"
    "  --to srt        SubRip: a cue per line while it is sung, plain text, the\n"
    "                  parts of a duet led by their singers' labels\n"
    "  --to lrc        a normalised LRC: ID tags first, then one time tag a line\n"
    "                  in the order of the times, each time spelt so that Sonvex\n"
    "                  reads it back to the millisecond; the [offset:] is kept\n"
    "  -o OUT          write to the file OUT (whole or not at all; a file it\n"
    "                  replaces keeps its permissions, a symbolic link is written\n"
    "                  through) instead of the standard output; its extension\n"
    "                  names the format when --to is not given\n"
    "  --shift MS      add MS ms to the file's [offset:]: as it, a positive\n"
    "                  shift makes the lyrics come sooner. A line moved before 0\n"
    "                  starts at 0, and the converter says so\n"
    "  --apply-offset  --to lrc: apply the [offset:] to the times and leave the\n"
    "                  tag out (the other formats always apply it)\n"
    "  --hold MS       how long a word after a line's last word tag lasts at most\n"
    "                  (it ends sooner when the next line starts). Without it,\n"
    "                  twice the line's mean word length, from 300 ms to 5 s; a\n"
    "                  line without word tags is sung until the next line, at\n"
    "                  most 5 s\n"
    "  --lead-in MS    how long a line is shown before it is sung (1000); it\n"
    "                  appears later when the line before it on its row is\n"
    "                  still being sung\n"
    "  --sweep-plain   ASS: sweep lines without word tags over the time they are\n"
    "                  sung; without it they are shown still, taking their\n"
    "                  singer's colour at once\n"
    "  --font NAME     ASS: the font (DejaVu Sans)\n"
    "  --size N        ASS: the font size, 1 to 1000, on a 1280x720 screen (52)\n"
    "  --colours #RRGGBB,#RRGGBB,#RRGGBB\n"
    "                  ASS: the sung colours of male, female and chorus\n"
    "                  (#30A0FF,#FF40C0,#FFC800); what is still to sing is white\n"
    "  --position top|bottom\n"
    "                  ASS: where the two rows stand (bottom)\n"
    "  --labels none|en|zh\n"
    "                  the label before a labelled part (each part of a duet, a\n"
    "                  single part not sung by the male voice) in SRT and ASS:\n"
    "                  zh (男, 女, 合, as GetLyric(-1); the SRT default), en\n"
    "                  (male, female, chorus) or none (the ASS default)\n"
    "  --codepage CP   the file's code page (GBK, Big5, Shift_JIS, ...). Without\n"
    "                  it a byte-order mark decides (UTF-16 files are read too),\n"
    "                  else UTF-8 when the file is valid UTF-8, else Sonvex's\n"
    "                  detector. The file is read as Sonvex reads it in UTF-8 text\n"
    "                  (SetTextEncoding(65001)); the choice is said on stderr; the\n"
    "                  output is UTF-8\n"
    "  --help          show this text\n"
    "\n"
    "Lines without text (blank lines, the closing time tag) give no cue. The\n"
    "other texts the file gives a line's time (a translation, a romanisation:\n"
    "GetLyricTextCount) stand under it: in ASS in a style of their own\n"
    "(Translation) under the line's row, in WebVTT and SRT as the next lines of\n"
    "the cue; --to lrc writes them before it under the same time.\n"
    "Control characters of the file are written as visible symbols (kept as\n"
    "they are in LRC).\n"
    "\n"
    "Exit codes: 0 converted; 1 Sonvex could not load the file (a line with more\n"
    "than two parts: sonvex-inspect FILE says where) or memory ran out; 2 bad\n"
    "usage (an option's value out of range included), a file that is missing,\n"
    "not a regular file or holds no timed lyrics (not LRC, binary, UTF-16\n"
    "without a byte-order mark, empty), or an output that cannot be written\n"
    "(a full disk included; no partial file is left).\n";

enum class Format { Ass, Vtt, Srt, Lrc };

// The longest time an option takes: a day.
constexpr std::int64_t DayMs = 86400000;

using sonvex_tools::ShowUtf8;

// Messages go to stderr because the converted text itself may be going to the standard output.
void Say(const std::string& message) {
  sonvex_tools::Write(stderr, "sonvex-convert: " + message + "\n");
}

// Hands the status back so that a caller can report and leave in one statement: return Fail(...).
int Fail(int status, const std::string& message) {
  Say(message);
  return status;
}

// Convert's number() calls this for the message alone and drops the status; its callers then
// return ExitUsage themselves.
int Usage(const std::string& problem) {
  return Fail(ExitUsage, problem + "\nTry 'sonvex-convert --help'.");
}

// Serves both --to and the output's extension. Only these spellings match, so "Ass" gives nothing;
// "webvtt" can come only from --to, as the extension passes exactly three characters.
std::optional<Format> FormatNamed(std::string_view name) {
  if (name == "ass" || name == "ASS") return Format::Ass;
  if (name == "vtt" || name == "VTT" || name == "webvtt") return Format::Vtt;
  if (name == "srt" || name == "SRT") return Format::Srt;
  if (name == "lrc" || name == "LRC") return Format::Lrc;
  return std::nullopt;
}

// A whole decimal number from low to high, read without the C library's
// locale; nothing for any other text.
std::optional<std::int64_t> Number(std::string_view text, std::int64_t low, std::int64_t high) {
  // One sign at most is taken off. A lone "-" is then empty and refused, and "--5" fails at its
  // second '-', which is no digit.
  const bool negative = !text.empty() && text[0] == '-';
  if (negative || (!text.empty() && text[0] == '+')) text.remove_prefix(1);
  // Twelve digits reach at most 999999999999, so the multiplication below cannot overflow 64 bits.
  // Leading zeros count towards the twelve.
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // The sign goes back on before the range is checked, so low and high are compared with the
  // signed value.
  if (negative) value = -value;
  if (value < low || value > high) return std::nullopt;
  return value;
}

// "#RRGGBB" as 0xRRGGBB.
std::optional<std::uint32_t> Colour(std::string_view text) {
  // The exact length leaves six digits after the '#', so the value fits in 24 bits and a short
  // form such as "#FFF" is refused.
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text.substr(1)) {
    // Both cases of the hex letters are read; -1 marks any other character.
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

// Reads exactly three colours in the order of Look::colours: male, female, chorus. The first two
// pieces end at a comma and the third is all that remains, so a fourth colour or a trailing comma
// makes the third too long and Colour refuses it.
std::optional<std::array<std::uint32_t, 3>> Colours(std::string_view text) {
  std::array<std::uint32_t, 3> colours{};
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t comma = k < 2 ? text.find(',') : text.size();
    if (comma == std::string_view::npos) return std::nullopt;
    const std::optional<std::uint32_t> colour = Colour(text.substr(0, comma));
    if (!colour) return std::nullopt;
    colours[k] = *colour;
    // The last piece has no comma after it, so comma + 1 would pass the end of the text, which
    // remove_prefix does not allow. With "#30A0FF,#FF40C0,#FFC800" the 23 characters shrink to 15,
    // then to 7, and the last step removes min(8, 7) = 7.
    text.remove_prefix(std::min(comma + 1, text.size()));
  }
  return colours;
}

// Lets a unique_ptr look after a SonvexFile that is itself a local variable: what the struct holds
// is given up through SonvexFreeFile, and the struct is never deleted.
struct FileCloser {
  void operator()(SonvexFile* file) const { SonvexFreeFile(file); }
};

// Runs the whole conversion and returns the exit code. The options are read first, then the input
// is decoded and loaded and checked for lyrics, and only then is the output opened, so a bad
// option or input leaves an existing OUT untouched.
int Convert(int argc, char** argv) {
  std::optional<std::string> path;
  std::optional<std::string> outPath;
  std::optional<Format> format;
  const SonvexCodePage* named = nullptr;
  Timing timing;
  Look look;
  bool applyOffset = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    const bool hasValue = i + 1 < argc;
    // Only a look ahead: i has not moved yet. Each branch that uses the value must step over it,
    // or the value would be read as the next option. The view stays good for messages after that
    // step.
    const std::string_view value = hasValue ? argv[i + 1] : "";
    // A number option's value, or a message naming the option.
    const auto number = [&](std::int64_t low, std::int64_t high) {
      // The step over the value happens here, so the branches that call number() must not advance
      // i again.
      ++i;
      const std::optional<std::int64_t> read = Number(value, low, high);
      if (!read) {
        Usage("bad value for " + std::string(option) + ": " + ShowUtf8(value) +
              " (a whole number of " + std::to_string(low) + " to " + std::to_string(high) + ")");
      }
      return read;
    };
    if (option == "--help") {
      // Help is given when its turn comes: a bad option before it fails first, and nothing after
      // it is read.
      sonvex_tools::Write(stdout, usageText);
      return ExitConverted;
    } else if (option == "--apply-offset") {
      applyOffset = true;
    } else if (option == "--sweep-plain") {
      look.sweepPlain = true;
    } else if (!hasValue && option.size() > 1 && option[0] == '-') {
      // The options that take no value have to be tested before this branch, or one standing last
      // would be refused here. Past it, every option branch below can read argv[i + 1].
      return Usage("unknown option or missing value: " + ShowUtf8(option));
    } else if (option == "--to") {
      format = FormatNamed(argv[++i]);
      if (!format)
        return Usage("unknown format for --to: " + ShowUtf8(value) + " (ass, vtt, srt or lrc)");
    } else if (option == "-o") {
      outPath = argv[++i];
    } else if (option == "--codepage") {
      named = SonvexFindCodePage(argv[++i]);
      if (named == nullptr) {
        return Usage("unknown code page: " + ShowUtf8(value) + " (known: " + SonvexCodePageNames() +
                     ")");
      }
    } else if (option == "--shift") {
      const auto read = number(-DayMs, DayMs);
      if (!read) return ExitUsage;
      timing.shift = *read;
    } else if (option == "--hold") {
      // The lower bound is ShortestMs, the shortest time a piece of text is given, so a hold of 0
      // is refused.
      const auto read = number(ShortestMs, DayMs);
      if (!read) return ExitUsage;
      timing.hold = *read;
    } else if (option == "--lead-in") {
      const auto read = number(0, DayMs);
      if (!read) return ExitUsage;
      timing.leadIn = *read;
    } else if (option == "--size") {
      const auto read = number(1, 1000);
      if (!read) return ExitUsage;
      look.size = *read;
    } else if (option == "--font") {
      look.font = argv[++i];
      // The font is written into a comma-separated Style line, where a comma would push every
      // later field one place along and a line break would cut the style short.
      if (look.font.empty() || look.font.find_first_of(",\n\r") != std::string::npos)
        return Usage("bad value for --font: " + ShowUtf8(value) + " (a font name, without commas)");
    } else if (option == "--colours" || option == "--colors") {
      const auto colours = Colours(argv[++i]);
      if (!colours) {
        return Usage("bad value for " + std::string(option) + ": " + ShowUtf8(value) +
                     " (three colours #RRGGBB,#RRGGBB,#RRGGBB: male, female, chorus)");
      }
      look.colours = *colours;
    } else if (option == "--position") {
      ++i;
      if (value != "top" && value != "bottom")
        return Usage("bad value for --position: " + ShowUtf8(value) + " (top or bottom)");
      look.top = value == "top";
    } else if (option == "--labels") {
      ++i;
      if (value == "none") {
        look.labels = Labels::None;
      } else if (value == "en") {
        look.labels = Labels::English;
      } else if (value == "zh") {
        look.labels = Labels::Chinese;
      } else {
        return Usage("bad value for --labels: " + ShowUtf8(value) + " (none, en or zh)");
      }
    } else if (option.size() > 1 && option[0] == '-') {
      // A lone "-" is too short to count as an option, so it falls through to the next branch and
      // is taken as the file's name.
      return Usage("unknown option: " + ShowUtf8(option));
    } else if (!path) {
      path = std::string(option);
    } else {
      return Usage("more than one file: " + ShowUtf8(option));
    }
  }
  if (!path) return Usage("no LRC file given");
  if (!format && outPath && outPath->size() > 4) {
    // An explicit --to wins over the extension. For "song.vtt", of 8 characters, the last three
    // from index 5 are "vtt" and index 4 must be the dot.
    format = FormatNamed(std::string_view(*outPath).substr(outPath->size() - 3));
    // Without this check a name such as "myass" would choose ASS by its last three letters.
    if ((*outPath)[outPath->size() - 4] != '.') format.reset();
  }
  if (!format) return Usage("no format given: --to ass, vtt, srt or lrc");

  // Only a regular file is read, as the library reads only those.
  SonvexFile file{};
  SonvexEncoding encoding{};
  const SonvexReadResult read = SonvexReadLyricFile(path->c_str(), named, &file, &encoding);
  // Set up before the result is looked at, so SonvexFreeFile also runs when the read failed; file
  // starts zeroed for that reason.
  std::unique_ptr<SonvexFile, FileCloser> closer(&file);
  if (read != SonvexReadOk) {
    return Fail(ExitUsage, "cannot read " + ShowUtf8(*path) + ": " + SonvexReadProblem(read));
  }
  Say(ShowUtf8(*path) + ": " + encoding.page->name + " (" + SonvexFoundText(encoding.found) + ")");
  // The store reads the file as UTF-8 text, decoded as Sonvex decodes it
  // (UTF-16 too), so that every text is UTF-8 and no trail byte of a
  // double-byte code page is read as a bracket.
  std::string decoded;
  // bytes is only a view: into decoded when that was filled, else into the file's own buffer.
  // Whichever it is must outlive every use of bytes, so the file is let go early only when decoded
  // holds the text.
  std::string_view bytes =
      sonvex_tools::Utf8Text(std::string_view(file.bytes, file.length), encoding, decoded);
  if (!decoded.empty()) closer.reset();
  // As the library, the store reads up to the first NUL.
  const std::size_t nul = bytes.find('\0');

  // Moving an LRC's word tags needs to know where the load met them.
  const bool moveLrc = *format == Format::Lrc && (applyOffset || timing.shift != 0);
  // The observer is set even when nothing is to be moved: places then collects no positions, but
  // still hears of a line with too many parts, which is how the two load failures are told apart.
  LrcPlaces places(moveLrc);
  LrcManager store;
  store.SetTextEncoding(sonvex::text::kUtf8);
  store.SetObserver(&places);
  if (store.LoadText(bytes) != 1) {
    if (!places.tooManyParts)
      return Fail(ExitLoadFailed, "not enough memory to load " + ShowUtf8(*path));
    return Fail(ExitLoadFailed, "Sonvex could not load " + ShowUtf8(*path) +
                                    ": a line has more than two parts (sonvex-inspect says where)");
  }
  // Hearing stops before Settle puts the lists in order. WriteLrc looks things up in them by
  // binary search, so nothing may be added afterwards.
  store.SetObserver(nullptr);
  places.Settle();
  // The store keeps its own copy of the bytes; an LRC whose tags move reads them.
  if (!moveLrc) {
    // The swap releases the string's memory, which clear() need not do, and bytes is emptied
    // because it would point at freed text. WriteLrc can still be given it: without a move
    // places.texts is empty and form.move is 0, so the loaded bytes are not read.
    closer.reset();
    std::string().swap(decoded);
    bytes = {};
  }
  // The offset is known only after the load, and must be set before CueOrder is made, as that
  // keeps its own copy of timing.
  timing.offset = store.timeOffset();

  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
  // path.
  const std::string source(std::string_view(*path).substr(path->find_last_of("/\\") + 1));
  const Source from{store, ShowUtf8(source)};
  std::optional<CueOrder> cues;
  if (*format != Format::Lrc) cues.emplace(store, timing);
  if (cues ? cues->size() == 0 : store.timedTexts().empty()) {
    return Fail(ExitUsage,
                ShowUtf8(*path) + " holds no timed lyrics: no time tag with text (" +
                    (nul != std::string_view::npos
                         ? "Sonvex reads nothing after its first NUL byte: a binary file, or"
                           " UTF-16 without a byte-order mark?)"
                         : "not LRC, or an empty file)"));
  }
  // Only a warning: what stood before the NUL is still converted. The position was found earlier
  // because bytes may be empty by now.
  if (nul != std::string_view::npos) {
    Say(ShowUtf8(*path) + " holds a NUL byte at byte " + std::to_string(nul) +
        ": nothing after it is converted");
  }

  const bool toStdout = !outPath || *outPath == "-";
  Output out(toStdout ? nullptr : outPath->c_str());
  const std::string outName = toStdout ? "the standard output" : ShowUtf8(*outPath);
  if (!out.opened()) {
    return Fail(ExitUsage,
                "cannot write " + outName + ": " + SonvexWriteProblemText(out.problem()));
  }
  std::size_t clipped = cues ? cues->clipped() : 0;
  switch (*format) {
    case Format::Ass:
      WriteAss(out, from, *cues, look);
      break;
    case Format::Vtt:
      WriteVtt(out, from, *cues);
      break;
    case Format::Srt:
      WriteSrt(out, *cues, look);
      break;
    case Format::Lrc: {
      // In an LRC both amounts are taken off the times. With --shift 200, --apply-offset and an
      // [offset:500], move is -700: a line at 1000 goes to 300, and one at 500 would be at -200,
      // so it is put at 0 and counted. Without --apply-offset move is -200 and the tag is kept, so
      // the offset is not applied twice.
      const LrcForm form{-timing.shift - (applyOffset ? timing.offset : 0), !applyOffset};
      const LrcReport report = WriteLrc(out, from, form, bytes, places);
      clipped = report.clipped;
      // The time tags of these lines have moved all the same; only the word tags inside their
      // texts have not.
      if (report.unmoved > 0) {
        Say(std::to_string(report.unmoved) +
            " texts keep their word tags' times: Sonvex did not read them as one run of the file");
      }
      if (report.inexact > 0) {
        Say(std::to_string(report.inexact) +
            " times have no spelling that Sonvex reads back exactly");
      }
      break;
    }
  }
  // The writers check nothing as they go, so this is where a failed write comes to light. The note
  // on clipped lines follows it and is said only for an output that was completed.
  if (const SonvexWriteProblem problem = out.Finish(); problem != SonvexWriteOk) {
    return Fail(ExitUsage, "cannot write " + outName + ": " + SonvexWriteProblemText(problem));
  }
  if (clipped > 0) {
    Say(std::to_string(clipped) + (clipped == 1 ? " line starts" : " lines start") +
        " before 0 with the offset and the shift: moved to 0");
  }
  return ExitConverted;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(SIGXFSZ)
  // A limit on file sizes is a write that fails, said as such, not a kill.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  // The argument count is passed by address and may change along with the list, so Convert must be
  // given this pair.
  argv = SonvexArguments(&argc, argv);
  try {
    // The exceptions are caught here because one that left main would end the program, possibly
    // without running destructors, and the removal of a partial output depends on them.
    return Convert(argc, argv);
  } catch (const std::bad_alloc&) {
    // Whatever was being written is removed as the output goes out of scope.
    return Fail(ExitLoadFailed, "not enough memory");
  } catch (const std::length_error&) {
    // A text longer than a string can hold on this build: memory too.
    return Fail(ExitLoadFailed, "not enough memory");
  }
}
