// What an observer of a load hears: each tag, marker and word tag the passes
// meet, at its offset in the loaded bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Lrcmanager.h"

namespace {

class Recorder : public LoadObserver {
 public:
  std::vector<std::string> events;

  void TimeTag(std::size_t open, std::size_t close, std::string_view content,
               std::int32_t time) override {
    Add("time " + N(open) + "-" + N(close) + " '" + std::string(content) + "' " + N(time));
  }
  void UnclosedTimeTag(std::size_t open) override { Add("unclosed time " + N(open)); }
  void IdTag(std::size_t open, std::string_view name, std::string_view value,
             bool stored) override {
    Add("id " + N(open) + " " + std::string(name) + "=" + std::string(value) +
        (stored ? "" : " not stored"));
  }
  void IdTagEndsInDigit(std::size_t open) override { Add("id ends in digit " + N(open)); }
  void UnclosedIdTag(std::size_t open) override { Add("unclosed id " + N(open)); }
  void DroppedText(std::size_t at, std::string_view bytes) override {
    Add("dropped " + N(at) + " '" + std::string(bytes) + "'");
  }
  void TextStored(std::int32_t time, std::size_t tagOpen, std::size_t textAt) override {
    Add("stored " + N(time) + " from " + N(tagOpen) + " at " + N(textAt));
  }
  void TextBuilt(std::int32_t start, std::size_t textAt) override {
    Add("built " + N(start) + " at " + N(textAt));
  }
  void Marker(std::size_t open, char last) override {
    Add("marker " + N(open) + (last == 0 ? std::string(" unclosed") : std::string(" ") + last));
  }
  void TooManyParts(std::size_t at, std::string_view first, std::string_view second,
                    std::string_view third) override {
    Add("too many parts " + N(at) + " " + std::string(first) + "|" + std::string(second) + "|" +
        std::string(third));
  }
  void WordTag(std::size_t open, std::size_t close, std::string_view content,
               std::int32_t time) override {
    Add("word " + N(open) + "-" + N(close) + " '" + std::string(content) + "' " + N(time));
  }
  void UnclosedWordTag(std::size_t open) override { Add("unclosed word " + N(open)); }

 private:
  static std::string N(std::int32_t n) { return std::to_string(n); }
  static std::string N(std::size_t n) {
    return n == kNoPosition ? std::string("none") : std::to_string(n);
  }
  void Add(std::string event) { events.push_back(std::move(event)); }
};

struct ObserverCase {
  const char* bytes;
  std::vector<std::string> events;
};

const ObserverCase kCases[] = {
    {"[00:01.00]Hi", {"time 0-9 '00:01.00' 1000", "stored 1000 from 0 at 10", "built 1000 at 10"}},
    // Two tags share one text, which is built once, for the earlier line.
    {"[1:2][3]x",
     {"time 0-4 '1:2' 62000", "time 5-7 '3' 3000", "stored 62000 from 0 at 8",
      "stored 3000 from 5 at 8", "built 3000 at 8"}},
    {"[ti:x][ar:]", {"id 0 ti=x", "id 6 ar= not stored"}},
    {"[offset:500]", {"id ends in digit 0"}},
    {"ab[ti:x", {"dropped 0 'ab'", "unclosed id 2"}},
    {"[ti:x]yz[ar:q]", {"id 0 ti=x", "dropped 6 'yz'", "id 8 ar=yzq"}},
    {"[0:01x[00:02.00]y",
     {"unclosed time 0", "time 0-15 '0:01x00:02.00' 1000", "stored 1000 from 0 at 16",
      "built 1000 at 16"}},
    {"[00:01.00]{M}a{W}b{C}c",
     {"time 0-9 '00:01.00' 1000", "stored 1000 from 0 at 10", "built 1000 at 10", "marker 10 M",
      "marker 14 W", "marker 18 C", "too many parts 18 a|b|c"}},
    {"[00:01.00]{W x",
     {"time 0-9 '00:01.00' 1000", "stored 1000 from 0 at 10", "built 1000 at 10",
      "marker 10 unclosed"}},
    {"[00:01.00]a<00:01.50>b<1:2>c<00:02",
     {"time 0-9 '00:01.00' 1000", "stored 1000 from 0 at 10", "built 1000 at 10",
      "word 11-20 '00:01.50' 1500", "word 22-26 '1:2' 62000", "unclosed word 28"}},
    // A part cut out around a dropped '}' is no run of the file: its word tags have no place.
    {"[00:01.00]a}b<00:01.50>c",
     {"time 0-9 '00:01.00' 1000", "stored 1000 from 0 at 10", "built 1000 at 10",
      "word none-none '00:01.50' 1500"}},
};

// Each case's load heard by a recorder of the kind Heard.
template <typename Heard, std::size_t N>
void ExpectEachHeard(const ObserverCase (&cases)[N]) {
  for (const ObserverCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    Heard recorder;
    LrcManager store;
    store.SetObserver(&recorder);
    store.LoadText(c.bytes);
    EXPECT_EQ(recorder.events, c.events);
  }
}

TEST(LoadObserver, HearsEachTagAtItsPlace) { ExpectEachHeard<Recorder>(kCases); }

TEST(LoadObserver, ChangesNoAnswer) {
  const char* bytes = "[ti:t]\n[00:01.00]{M}<00:01.00>a<00:02.00>{W}b\n[00:03.00][00:05.00]c\n";
  Recorder recorder;
  LrcManager heard;
  heard.SetObserver(&recorder);
  LrcManager plain;
  ASSERT_EQ(heard.LoadText(bytes), 1);
  ASSERT_EQ(plain.LoadText(bytes), 1);
  EXPECT_EQ(heard.lyricLines(), plain.lyricLines());
  EXPECT_EQ(heard.timedTexts(), plain.timedTexts());
  EXPECT_FALSE(recorder.events.empty());
  // A shared text is built once: 3000 and 5000 hear one build.
  const std::string built = "built 3000 at " + std::to_string(std::string(bytes).find("]c") + 1);
  EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), built), 1);
  EXPECT_EQ(std::count_if(recorder.events.begin(), recorder.events.end(),
                          [](const std::string& e) { return e.starts_with("built 5000"); }),
            0);
}

// The plain load leaves a word-timed part's words apart in the file, where an
// observed load joins them in the arena: the highlight and the texts are the
// same at every time, in bytes and in UTF-8 text, where characters of two
// bytes and more, and wide ones, weigh as they do; also past the span a
// part's weights are indexed from (the last line).
TEST(LoadObserver, ChangesNoHighlightWhereverTheWordsLie) {
  std::string bytes =
      "[00:01.00]velvet <00:01.50>\xE6\xBC\xA2\xE5\xAD\x97 silver<00:02.50>\n"
      "[00:03.00]{M}caf\xC3\xA9 <00:03.40>\xE3\x81\x82<00:03.80>b{W}<00:04.00>x "
      "<00:04.20>\xF0\x9F\x8E\xA4<00:04.60>\n"
      "[00:05.00]a<00:05.20>b<00:05.300>c<00:05.60>\n"  // tags of two lengths
      "[00:07.00]";
  for (int k = 0; k < 300; ++k) {
    bytes += (k % 3 == 0 ? "\xE6\xBC\xA2" : k % 3 == 1 ? "word " : "\xC3\xA9");
    bytes += "<00:" + std::to_string(10 + k / 10) + "." + std::to_string(k % 10) + "0>";
  }
  bytes += "end\n[01:00.00]\n";
  for (const std::int32_t codePage : {0, 65001}) {
    SCOPED_TRACE(codePage);
    LoadObserver observer;
    LrcManager heard;
    heard.SetTextEncoding(codePage);
    heard.SetObserver(&observer);
    LrcManager plain;
    plain.SetTextEncoding(codePage);
    ASSERT_EQ(heard.LoadText(bytes), 1);
    ASSERT_EQ(plain.LoadText(bytes), 1);
    EXPECT_EQ(heard.lyricLines(), plain.lyricLines());
    for (std::int32_t t = 0; t <= 61000; t += 5) {
      ASSERT_EQ(heard.ShowLyric2(t), plain.ShowLyric2(t)) << "at " << t;
    }
    for (std::int32_t n = -1; n <= 8; ++n) EXPECT_EQ(heard.GetLyric(n), plain.GetLyric(n)) << n;
  }
}

// Hears where the file's lines are and which of its bytes each part shows.
// Runs of visible text that follow on from each other are heard as one, as
// the passes may hand them on in pieces.
class TextRecorder : public LoadObserver {
 public:
  std::vector<std::string> events;

  void SourceLine(std::size_t at, std::size_t length) override {
    events.push_back("line " + std::to_string(at) + "+" + std::to_string(length));
  }
  void PartText(std::size_t at) override {
    events.push_back(at == kNoPosition ? "part none" : "part " + std::to_string(at));
    visibleEnd_ = kNoPosition;
  }
  void VisibleText(std::size_t at, std::size_t length) override {
    if (at != kNoPosition && at == visibleEnd_) {
      events.back() += "+" + std::to_string(length);
    } else {
      events.push_back("visible " + (at == kNoPosition ? "none" : std::to_string(at)) + " " +
                       std::to_string(length));
    }
    visibleEnd_ = at == kNoPosition ? kNoPosition : at + length;
  }

 private:
  std::size_t visibleEnd_ = kNoPosition;
};

const ObserverCase kTextCases[] = {
    // Runs of CR and LF between lines make no line; the text after the last tag is shown.
    {"[00:01.00]Hi\r\n\n[00:02.00]a<00:02.50>bc",
     {"line 0+12", "line 15+23", "part 10", "visible 10 2", "part 25", "visible 25 1",
      "visible 36 2"}},
    // Each singer's part begins after its marker.
    {"[00:01.00]{M}ab{W}cd", {"line 0+20", "part 13", "visible 13 2", "part 18", "visible 18 2"}},
    // A word tag is no visible text; a line that starts before 0 shows only
    // the words a tag times.
    {"[00:01.00]<00:01.50>x", {"line 0+21", "part 10", "visible 20 1"}},
    {"[00:-01.00]ab<00:01.00>c", {"line 0+24", "part 11", "visible 23 1"}},
    // A part cut out around a dropped '}' is no run of the file.
    {"[00:01.00]a}b", {"line 0+13", "part none", "visible none 2"}},
};

TEST(LoadObserver, HearsTheLinesAndTheVisibleText) { ExpectEachHeard<TextRecorder>(kTextCases); }

}  // namespace
