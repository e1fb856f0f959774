// What is probably not what the author of a file meant: the kinds of
// diagnostics, and the observer that finds them in what the store's own
// passes meet while it loads the file. Every position, line and part comes
// from the store; nothing here reads the tags again.
#ifndef SONVEX_INSPECT_DIAGNOSTICS_H
#define SONVEX_INSPECT_DIAGNOSTICS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Lrcmanager.h"
#include "inspect.h"

namespace sonvex_inspect {

enum class Level { Error, Warning, Info };

const char* LevelName(Level level);

// One kind of diagnostic: its name in the reports, its level, and what it
// means, with an example, as the README's table says it.
struct Kind {
  const char* name;
  Level level;
  const char* text;
};

enum class KindId : std::uint8_t {
  TooManyParts,
  UnclosedTimeTag,
  UnclosedIdTag,
  UnclosedSingerMarker,
  UnclosedWordTag,
  UnknownSingerMarker,
  EmptySingerPart,
  DroppedText,
  IdTagEndsInDigit,
  TimeOutOfOrder,
  DuplicateTime,
  LargeTimeJump,
  SecondsOver59,
  ThreeFieldTime,
  DecimalComma,
  WordTagNoColon,
  WordTagForm,
  WordBeforeLine,
  WordRunsBackwards,
  WordAfterNextLine,
  LastWordUntagged,
  TextCutByGetLyric,
  NulByte,
  Count
};

// Every kind, in the order of KindId.
std::span<const Kind> Kinds();
const Kind& KindOf(KindId id);

// What a diagnostic found and where, as a few numbers: its message is made
// from them and the file's bytes when the report is written (Diagnosis::Message),
// so that a file with a diagnostic on every line costs a few bytes a line.
struct Diagnostic {
  KindId kind;
  std::uint8_t form = 0;  // which of its kind's messages
  bool timed = false;     // whether time is given
  bool kept = false;      // the text it names is Diagnosis::kept_[length], not the file's
  int line = 0;           // the file's line, counted as an editor does
  int column = 0;         // its character, from 1, in the file's encoding
  std::uint32_t at = 0;   // the byte it was found at
  std::int32_t time = 0;  // the time the text belongs to, or the tag's time
  // What the message names: times, a count of bytes or a line, and the
  // length of the bytes it quotes.
  std::int32_t first = 0, second = 0;
  std::uint32_t length = 0;
};
static_assert(sizeof(Diagnostic) <= 32, "a file may hold a diagnostic on every line");

// What the diagnosis found, in the order of lines and columns, and where
// the loader's lines and texts stand in the file.
class Diagnosis {
 public:
  std::vector<Diagnostic> diagnostics;

  // The file's line of the loader's line n (from 0).
  int FileLine(std::size_t n) const;
  // The file's line of the tag that gave time its text, or 0.
  int TextLine(std::int32_t time) const;
  // What d says, in words.
  std::string Message(const Diagnostic& d, const TextForm& form) const;

 private:
  friend class Diagnoser;
  // A loader's line: its number, where it begins and ends, and its file line.
  struct LineAt {
    std::size_t line = 0;
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t fileLine = 1;
  };
  // A loader's line kept: every 64th, and the first to begin 4 KiB or more
  // after the line kept before it. The lines between are found again by a
  // scan of the bytes, which is short, so that the file costs a few bytes a
  // line less than it would with every line kept.
  struct Mark {
    std::uint32_t line, start, fileLine;
  };
  static constexpr std::size_t kLinesPerMark = 64;
  static constexpr std::size_t kBytesPerMark = 4096;

  // The loader's line n, and the line holding offset (or the last before it).
  LineAt Line(std::size_t n) const;
  std::optional<LineAt> LineHolding(std::size_t offset) const;
  LineAt Kept(const Mark& kept) const;
  // The line after line, found by a scan.
  LineAt Next(const LineAt& line) const;
  void Heard(const LineAt& line);

  std::string_view text_;  // the bytes the loader reads, up to the first NUL
  std::vector<Mark> marks_;
  std::size_t lineCount_ = 0;
  mutable LineAt found_;  // the line found last: the reports read lines in order
  std::vector<std::pair<std::int32_t, std::uint32_t>> textLines_;  // by time
  // The texts a diagnostic names that are not the file's bytes as they stand:
  // a tag's content or dropped text heard in pieces, and the parts of a text
  // of too many parts (as shown).
  std::vector<std::string> kept_;
};

// Loads bytes into store and diagnoses them; the load's answer in loaded.
Diagnosis Diagnose(std::string_view bytes, const TextForm& form, LrcManager& store, bool& loaded);

}  // namespace sonvex_inspect

#endif
