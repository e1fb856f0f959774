#include "convert-cues.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "lyric-snapshot.h"
#include "sonvex-display.h"

namespace sonvex_convert {

namespace {

// How long a word without an end tag lasts at most in this line.
std::int64_t HoldOf(const LyricLine& line, const Timing& timing) {
  if (timing.hold) return *timing.hold;
  std::int64_t total = 0;
  std::int64_t lengths = 0;
  for (std::size_t j = 0; j < 2 && j < static_cast<std::size_t>(line.partCount); ++j) {
    const auto& words = line.partWords[j];
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
      const std::int64_t length = std::int64_t{words[i + 1].time} - words[i].time;
      if (length > 0) {
        total += length;
        ++lengths;
      }
    }
  }
  if (lengths == 0) return HoldCeilingMs;
  return std::clamp(total / lengths * 2, HoldFloorMs, HoldCeilingMs);
}

// A 64-bit FNV-1a digest of a cue, so that repeated cues are found by one look-up.
class Digest {
 public:
  void Add(std::int64_t value) {
    for (int i = 0; i < 8; ++i)
      Byte(static_cast<unsigned char>(static_cast<std::uint64_t>(value) >> (8 * i)));
  }
  void Add(std::string_view text) {
    Add(static_cast<std::int64_t>(text.size()));
    for (const char c : text) Byte(static_cast<unsigned char>(c));
  }
  std::uint64_t value() const { return value_; }

 private:
  void Byte(unsigned char byte) { value_ = (value_ ^ byte) * 0x100000001B3u; }
  std::uint64_t value_ = 0xCBF29CE484222325u;
};

std::uint64_t DigestOf(const Cue& cue) {
  Digest digest;
  digest.Add(cue.partCount);
  for (const Voice& voice : cue.voices) {
    digest.Add(voice.role);
    digest.Add(voice.start);
    digest.Add(voice.end);
    digest.Add(voice.plain ? 1 : 0);
    digest.Add(voice.text);
    for (const Segment& segment : voice.segments) {
      digest.Add(segment.from);
      digest.Add(segment.to);
      digest.Add(segment.text);
    }
  }
  return digest.value();
}

}  // namespace

std::optional<Cue> MakeCue(const LyricLine& line, std::int64_t lineEnd, const Timing& timing) {
  const std::int64_t hold = HoldOf(line, timing);
  const std::size_t parts = std::clamp(line.partCount, 0, 2);
  Cue cue;
  cue.partCount = line.partCount;
  for (std::size_t j = 0; j < parts; ++j) {
    const std::vector<LyricItem>& words = line.partWords[j];
    // Blank lines and the empty closing line are sung by no one.
    const std::string& text = line.partText[j];
    if (words.empty() || SonvexIsBlank(text.data(), text.size())) continue;
    Voice voice;
    voice.role = line.partRole[j];
    voice.start = words.front().time;
    voice.plain = words.size() == 1;
    // An end tag leaves an empty last word; a last word with text has no end
    // of its own and lasts until what comes after it (the other part of the
    // line, or the next line), at most the hold.
    std::int64_t end = line.partEnd[j];
    if (!words.back().text.empty()) {
      const std::int64_t last = words.back().time;
      end = last + hold;
      if (lineEnd > last) end = std::min(end, lineEnd);
      if (j == 0 && parts == 2 && !line.partWords[1].empty() &&
          line.partWords[1].front().time > last) {
        end = std::min<std::int64_t>(end, line.partWords[1].front().time);
      }
    }
    end = std::max(end, voice.start + ShortestMs);
    // Each word runs to the next word's time, the last one to the end; times
    // that run backwards or past the end are held inside the part. A word
    // left without time of its own joins the next one.
    std::int64_t at = voice.start;
    std::string pending;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::int64_t next = i + 1 < words.size() ? words[i + 1].time : end;
      const std::int64_t to = std::clamp(next, at, end);
      pending += words[i].text;
      if (to > at) {
        voice.segments.push_back(Segment{at, to, std::move(pending)});
        pending.clear();
        at = to;
      }
    }
    if (!pending.empty()) {
      if (voice.segments.empty()) {
        voice.segments.push_back(Segment{at, at + ShortestMs, std::move(pending)});
      } else {
        voice.segments.back().text += pending;
      }
    }
    voice.end = voice.segments.back().to;
    voice.text = text;
    cue.voices.push_back(std::move(voice));
  }
  if (cue.voices.empty()) return std::nullopt;
  cue.start = cue.voices.front().start;
  cue.end = cue.voices.front().end;
  for (const Voice& voice : cue.voices) {
    cue.start = std::min(cue.start, voice.start);
    cue.end = std::max(cue.end, voice.end);
  }
  return cue;
}

std::int64_t ScreenTime(std::int64_t storeTime, const Timing& timing) {
  return std::max<std::int64_t>(storeTime - timing.offset - timing.shift, 0);
}

CueOrder::CueOrder(const LrcManager& store, const Timing& timing) : store_(store), timing_(timing) {
  // Each line is made once here.
  std::vector<Entry> found;
  for (std::size_t i = 0; i < store.lineCount(); ++i) {
    const LyricLine line = store.lyricLine(i).second;
    if (const std::optional<Cue> cue = MakeCue(line, sonvex_tools::LineEnd(store, i), timing)) {
      found.push_back(Entry{cue->start, DigestOf(*cue), static_cast<std::uint32_t>(i)});
      if (!hasOtherTexts_) hasOtherTexts_ = !OtherTexts(store, i).empty();
    }
  }
  // Cues in the order of their times, as the formats want them: a line's
  // words may lie before its start (a text given several time tags).
  std::stable_sort(found.begin(), found.end(),
                   [](const Entry& a, const Entry& b) { return a.start < b.start; });
  // Such a text timed by its word tags gives the same cue more than once: it
  // is shown once. Equal cues start together and have equal digests.
  std::unordered_map<std::uint64_t, std::size_t> seen;  // digest to its first cue
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (i == 0 || found[i].start != found[i - 1].start) seen.clear();
    const auto [first, added] = seen.try_emplace(found[i].hash, order_.size());
    if (!added && CueOfLine(order_[first->second].line) == CueOfLine(found[i].line)) continue;
    order_.push_back(found[i]);
    if (found[i].start - timing.offset - timing.shift < 0) ++clipped_;
  }
}

std::vector<std::string> OtherTexts(const LrcManager& store, std::size_t line) {
  std::vector<std::string> texts = sonvex_tools::EarlierTexts(store, line);
  if (texts.empty()) return texts;
  const std::int32_t position = sonvex_tools::PositionOfLine(line);
  const std::string own = store.TimeText(position, store.TextCount(position) - 1).value_or("");
  std::erase_if(texts, [&](const std::string& text) {
    return !SonvexShowsOtherText(text.data(), text.size(), own.data(), own.size());
  });
  return texts;
}

Cue CueOrder::CueOfLine(std::size_t line) const {
  Cue cue = *MakeCue(store_.lyricLine(line).second, sonvex_tools::LineEnd(store_, line), timing_);
  cue.otherTexts = OtherTexts(store_, line);
  return cue;
}

// A line appears a lead-in before it is sung, or once the line before it on
// its row has been sung if that is later, and never after it is sung.
std::int64_t CueOrder::Appear(std::int64_t start, std::optional<std::int64_t> rowEnd) const {
  std::int64_t appear = start - timing_.leadIn;
  if (rowEnd) appear = std::max(appear, *rowEnd);
  return std::min(appear, start);
}

Placed CueOrder::Place(std::size_t k, Cue cue, std::optional<std::int64_t> rowEnd) const {
  Placed placed;
  placed.number = k + 1;
  placed.row = static_cast<int>(k % 2);
  const std::int64_t appear = Appear(cue.start, rowEnd);
  // It goes when the next line on its row appears.
  std::int64_t leave = cue.end + StayMs;
  if (k + 2 < order_.size()) leave = std::min(leave, Appear(order_[k + 2].start, cue.end));
  placed.appear = ScreenTime(appear, timing_);
  placed.leave = std::max(ScreenTime(leave, timing_), placed.appear + ShortestMs);
  const auto screen = [&](std::int64_t& time) { time = ScreenTime(time, timing_); };
  screen(cue.start);
  screen(cue.end);
  for (Voice& voice : cue.voices) {
    screen(voice.start);
    screen(voice.end);
    for (Segment& segment : voice.segments) {
      screen(segment.from);
      screen(segment.to);
    }
  }
  placed.cue = std::move(cue);
  return placed;
}

}  // namespace sonvex_convert
