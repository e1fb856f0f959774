// The formats the converter writes, each written cue by cue as it is made:
// ASS karaoke, WebVTT and SRT from the cues, and a normalised LRC from the
// store's timed texts.
#ifndef SONVEX_CONVERT_FORMATS_H
#define SONVEX_CONVERT_FORMATS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Lrcmanager.h"
#include "convert-cues.h"
#include "output.h"
#include "sonvex-text.h"

namespace sonvex_convert {

// Where the output goes: the bytes are handed on as they are made.
using sonvex_tools::Output;

enum class Labels { None, English, Chinese };

// How the subtitles look and read.
struct Look {
  std::string font = "DejaVu Sans";
  std::int64_t size = 52;
  // The sung colour of each singer, 0xRRGGBB: male blue, female magenta, chorus gold.
  std::array<std::uint32_t, 3> colours{0x30A0FF, 0xFF40C0, 0xFFC800};
  bool top = false;
  std::optional<Labels> labels;  // unset: none in ASS, Chinese in SRT
  bool sweepPlain = false;
};

// The file the cues come from: its store, loaded in UTF-8 text, and its name.
struct Source {
  const LrcManager& store;
  std::string name;  // shown, for the headers
};

void WriteAss(Output& out, const Source& source, const CueOrder& cues, const Look& look);
void WriteVtt(Output& out, const Source& source, const CueOrder& cues);
void WriteSrt(Output& out, const CueOrder& cues, const Look& look);

// ---- LRC ----

// A time as an LRC tag's text that the store's time reader reads back as
// exactly ms: "mm:ss.xx" where that is exact, else "mm:ss.xxx", else a
// longer fraction. exact is false when no spelling reads back as ms (a time
// beyond the reader's float precision): the "mm:ss.xxx" form is given then.
std::string LrcTime(std::int64_t ms, bool& exact);

// Hears where a load stored each text and met each word tag, so that the
// word tags can be moved with the times of their lines.
class LrcPlaces : public LoadObserver {
 public:
  explicit LrcPlaces(bool collect) : collect_(collect) {}
  void TextStored(std::int32_t time, std::size_t, std::size_t textAt) override;
  void WordTag(std::size_t open, std::size_t close, std::string_view, std::int32_t time) override;
  void TooManyParts(std::size_t, std::string_view, std::string_view, std::string_view) override {
    tooManyParts = true;
  }
  // Orders what was heard, once the load is done.
  void Settle();

  struct Tag {
    std::size_t open = 0;
    std::size_t close = 0;
    std::int32_t time = 0;
  };
  bool tooManyParts = false;
  std::vector<std::pair<std::int32_t, std::size_t>> texts;  // time, where its text begins
  std::vector<Tag> tags;

 private:
  bool collect_;
};

struct LrcForm {
  std::int64_t move = 0;   // added to every time: the shift, and the offset taken off
  bool keepOffset = true;  // write the file's [offset:] tag
};

// What writing the LRC met, for the messages.
struct LrcReport {
  std::size_t clipped = 0;  // lines moved before 0, now at 0
  std::size_t unmoved = 0;  // texts whose word tags stayed where they were
  std::size_t inexact = 0;  // times no tag spells exactly
};

// loaded: the bytes the store loaded, where places points.
LrcReport WriteLrc(Output& out, const Source& source, const LrcForm& form, std::string_view loaded,
                   const LrcPlaces& places);

}  // namespace sonvex_convert

#endif
