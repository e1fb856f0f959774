// sonvex-inspect: shows what Sonvex makes of an LRC file, and where the file
// probably does not say what its author meant.
//
// The file is loaded by the library's own store (LrcManager) and everything
// shown about tags, lines, parts and words is read from it; the diagnostics
// come from what the store's own passes met while it loaded the file
// (diagnostics.cpp). This file is the command line.
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "Lrcmanager.h"
#include "diagnostics.h"
#include "inspect.h"
#include "report.h"
#include "shown-text.h"
#include "sonvex-text.h"

namespace {

using namespace sonvex_inspect;

constexpr int ExitLoaded = 0;
constexpr int ExitLoadFailed = 1;  // also: out of memory
constexpr int ExitUsage = 2;       // also: a file missing, unreadable or unwritable

constexpr std::string_view usageText =
    "usage: sonvex-inspect [--json] [--utf8] [--codepage CP] [--svg OUT.svg] FILE.lrc\n"
    "       sonvex-inspect --kinds\n"
    "\n"
    "Loads FILE.lrc with the Sonvex lyric store and shows what it holds: the ID\n"
    "tags, the offset, the text of each time tag, every built line with its parts\n"
    "(part number as ShowLyric2 and GetLyric count them, singer, text, end),\n"
    "their word timings and the other texts the file gives the line's time (a\n"
    "translation: GetLyricTextCount, CopyLyricText). Then the diagnostics, by the\n"
    "file's line and column (as\n"
    "an editor counts them) and time: what makes the load fail (error), what loads\n"
    "but is probably not what the author meant (warning), and what is worth\n"
    "knowing (info); --kinds lists them all. A long text that several time tags\n"
    "carry is written once, then named by its first time.\n"
    "\n"
    "  --json         print the same as one JSON object instead. Texts are the\n"
    "                 file's bytes: valid UTF-8 as it is, every other byte as\n"
    "                 \\u00XX (XX its value); a text holding such a byte also gets\n"
    "                 a field NAMEHex with all its bytes in hex (e.g. textHex)\n"
    "  --utf8         load the file as a host in UTF-8 text does\n"
    "                 (SetTextEncoding(65001)): decoded from its encoding before\n"
    "                 its tags are read, every text UTF-8 (--json too)\n"
    "  --codepage CP  the file's code page, so that texts are shown as UTF-8.\n"
    "                 Without it a byte-order mark decides, else UTF-16 by the\n"
    "                 places of its NUL bytes, else UTF-8 when the file is valid\n"
    "                 UTF-8, else Sonvex's detector, as Sonvex itself finds it;\n"
    "                 the report says which and why. --json keeps the bytes\n"
    "  --svg OUT.svg  also draw the song's timeline: the parts as bars along time,\n"
    "                 one row of 20 s per singer, word boundaries marked; the\n"
    "                 lyrics' own span (a part at most 30 s past its line's\n"
    "                 start), at most 360 rows (2 hours): the picture says where\n"
    "                 it stops\n"
    "  --kinds        list the kinds of diagnostics: name, level, meaning\n"
    "  --help         show this text\n"
    "\n"
    "Exit codes: 0 the file loaded; 1 the load failed (see the errors), or out of\n"
    "memory; 2 bad usage, a file that is missing or not a regular file (a\n"
    "directory, a FIFO), or an output that cannot be written (OUT.svg, or the\n"
    "standard output: a full disk), which leaves no OUT.svg behind.\n";

int Usage(const std::string& problem) {
  sonvex_tools::Write(stderr, "sonvex-inspect: " + problem + "\nTry 'sonvex-inspect --help'.\n");
  return ExitUsage;
}

using sonvex_tools::ShowUtf8;

// The kinds of diagnostics as the README's table lists them.
void WriteKinds(Output& out) {
  out << "| Kind | Level | Example and what happens |\n|---|---|---|\n";
  for (const Kind& kind : Kinds()) {
    out << "| `" << kind.name << "` | " << LevelName(kind.level) << " | " << kind.text << " |\n";
  }
}

int CannotWrite(const std::string& what, SonvexWriteProblem problem) {
  sonvex_tools::Write(stderr, "sonvex-inspect: cannot write " + what + ": " +
                                  SonvexWriteProblemText(problem) + "\n");
  return ExitUsage;
}

struct FileCloser {
  void operator()(SonvexFile* file) const { SonvexFreeFile(file); }
};

int Inspect(int argc, char** argv) {
  std::optional<std::string> path;
  std::optional<std::string> svgPath;
  const SonvexCodePage* named = nullptr;
  bool json = false;
  bool utf8 = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--help") {
      Output out(nullptr);
      out << usageText;
      return out.Finish() == SonvexWriteOk ? ExitLoaded : ExitUsage;
    } else if (option == "--kinds") {
      Output out(nullptr);
      WriteKinds(out);
      return out.Finish() == SonvexWriteOk ? ExitLoaded : ExitUsage;
    } else if (option == "--json") {
      json = true;
    } else if (option == "--utf8") {
      utf8 = true;
    } else if (option == "--codepage" && i + 1 < argc) {
      named = SonvexFindCodePage(argv[++i]);
      if (named == nullptr) {
        return Usage("unknown code page: " + ShowUtf8(argv[i]) +
                     " (known: " + SonvexCodePageNames() + ")");
      }
    } else if (option == "--svg" && i + 1 < argc) {
      svgPath = argv[++i];
    } else if (option.size() > 1 && option[0] == '-') {
      return Usage("unknown option or missing value: " + ShowUtf8(option));
    } else if (!path) {
      path = std::string(option);
    } else {
      return Usage("more than one file: " + ShowUtf8(option));
    }
  }
  if (!path) return Usage("no LRC file given");

  // Only a regular file is read, as the library reads only those: a directory
  // or a FIFO is refused before anything is opened in a way that could block.
  SonvexFile file{};
  SonvexEncoding encoding{};
  const SonvexReadResult read = SonvexReadLyricFile(path->c_str(), named, &file, &encoding);
  const std::unique_ptr<SonvexFile, FileCloser> closer(&file);
  if (read != SonvexReadOk) {
    sonvex_tools::Write(stderr, "sonvex-inspect: cannot read " + ShowUtf8(*path) + ": " +
                                    SonvexReadProblem(read) + "\n");
    return ExitUsage;
  }
  std::string decoded;
  std::string_view bytes(file.bytes, file.length);
  if (utf8) bytes = sonvex_tools::Utf8Text(bytes, encoding, decoded);
  // The store keeps UTF-16 only up to its first NUL byte: what is left is shown as bytes.
  const TextForm form(utf8 || SonvexIsUtf16(encoding.page) ? SonvexUtf8CodePage() : encoding.page);
  // The picture is made beside its place before anything is loaded, so that a
  // place it cannot be written to costs no load.
  std::optional<Output> picture;
  if (svgPath) {
    picture.emplace(svgPath->c_str());
    if (!picture->opened()) return CannotWrite(ShowUtf8(*svgPath), picture->problem());
  }

  LrcManager store;
  if (utf8) store.SetTextEncoding(sonvex::text::kUtf8);
  bool loaded = false;
  const Diagnosis diagnosis = Diagnose(bytes, form, store, loaded);
  const Report report{*path, encoding, form, loaded, utf8, store, store.timeOffset(), diagnosis};
  Output out(nullptr);
  if (json) {
    WriteJsonReport(report, out);
  } else {
    WriteTextReport(report, out);
  }
  if (const SonvexWriteProblem problem = out.Finish(); problem != SonvexWriteOk) {
    return CannotWrite("the report to the standard output", problem);
  }
  if (picture) {
    WriteTimeline(report, *picture);
    if (const SonvexWriteProblem problem = picture->Finish(); problem != SonvexWriteOk) {
      return CannotWrite(ShowUtf8(*svgPath), problem);
    }
  }
  return loaded ? ExitLoaded : ExitLoadFailed;
}

}  // namespace

int main(int argc, char** argv) {
  argv = SonvexArguments(&argc, argv);
  try {
    return Inspect(argc, argv);
  } catch (const std::bad_alloc&) {
    // A 32-bit process runs out of address space long before a 64-bit one.
    sonvex_tools::Write(stderr, "sonvex-inspect: out of memory\n");
    return ExitLoadFailed;
  }
}
