// The line builder: parts and roles from singer markers, word timings, ends.
#include "Builder.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "../common/store_builders.h"
#include "FlatStore.h"

namespace {

using store_builders::BuildOneLine;
using store_builders::TokenizeLines;

using Items = std::vector<LyricItem>;

struct PartExpect {
  std::int32_t role;
  std::string text;
  Items items;
  std::int32_t end;
};

struct BuildCase {
  std::string text;
  std::int32_t start;
  std::int32_t end;
  BuildResult result;
  std::int32_t partCount;
  std::vector<PartExpect>
      parts;  // the slots in use, then the unused slots as a new line holds them
};

constexpr std::int32_t R = RoleMale;
constexpr std::int32_t F = RoleFemale;
constexpr std::int32_t C = RoleChorus;
constexpr BuildResult Built = BuildResult::kBuilt;
constexpr BuildResult EmptyBeforeMinusOne = BuildResult::kEmptyBeforeMinusOne;
constexpr BuildResult EndsAtMinusOne = BuildResult::kEndsAtMinusOne;
constexpr BuildResult TooManyParts = BuildResult::kTooManyParts;

const BuildCase kBuildCases[] = {
    // plain text and word tags
    {"Hello world", 12000, 15500, Built, 1, {{R, "Hello world", {{12000, "Hello world"}}, 15500}}},
    {"<00:12.00>Ka<00:12.50>ra<00:13.20>oke<00:14.00>",
     12000,
     15000,
     Built,
     1,
     {{R, "Karaoke", {{12000, "Ka"}, {12500, "ra"}, {13200, "oke"}, {14000, ""}}, 14000}}},
    {"Oh<00:12.50>yeah",
     12000,
     15000,
     Built,
     1,
     {{R, "Ohyeah", {{12000, "Oh"}, {12500, "yeah"}}, 12500}}},  // ends where its last word starts
    {"<00:12.00><00:12.50>x",
     12000,
     15000,
     Built,
     1,
     {{R, "x", {{12000, ""}, {12500, "x"}}, 12500}}},
    {"<01:10.00>x", 70000, 71000, Built, 1, {{R, "x", {{70000, "x"}}, 71000}}},
    {"<12.5>x", 70000, 71000, Built, 1, {{R, "x", {{720000, "x"}}, 720000}}},  // always minutes
    {"<00:00.29>x<00:13.20>", 70000, 71000, Built, 1, {{R, "x", {{290, "x"}, {13200, ""}}, 13200}}},
    {"<00:02.00>b<00:01.00>a",
     500,
     3000,
     Built,
     1,
     {{R, "ba", {{2000, "b"}, {1000, "a"}}, 1000}}},  // times are stored as read
    // singer markers
    {"{M}<00:20.00>I<00:21.00>{W}<00:21.00>You<00:22.00>",
     20000,
     25000,
     Built,
     2,
     {{R, "I", {{20000, "I"}, {21000, ""}}, 21000},
      {F, "You", {{21000, "You"}, {22000, ""}}, 22000}}},
    {"{M}Hello{W}World",
     30000,
     34000,
     Built,
     2,
     {{R, "Hello", {{30000, "Hello"}}, 34000}, {F, "World", {{30000, "World"}}, 34000}}},
    {"{M}Hi<01:10.50>there<01:11.00>{W}yo<01:12.00>",
     70000,
     75000,
     Built,
     2,
     {{R, "Hithere", {{70000, "Hi"}, {70500, "there"}, {71000, ""}}, 71000},
      {F, "yo", {{70000, "yo"}, {72000, ""}}, 72000}}},
    {"All{W}La la",
     40000,
     45000,
     Built,
     2,
     {{R, "All", {{40000, "All"}}, 45000}, {F, "La la", {{40000, "La la"}}, 45000}}},
    {"{C}together", 1000, 2000, Built, 1, {{C, "together", {{1000, "together"}}, 2000}}},
    {"{M}a{W}b{C}c", 1000, 2000, TooManyParts, 0, {}},  // three parts
    {" {M}a{W}b", 1000, 2000, TooManyParts, 0, {}},     // the space is a part of its own
    {"", 60000, 9999999, Built, 1, {{R, "", {}, 9999999}}},
    {"{M}", 1000, 2000, Built, 0, {}},
    {"{M}{W}x", 1000, 2000, Built, 1, {{F, "x", {{1000, "x"}}, 2000}}},
    {"{MW}x", 1000, 2000, Built, 1, {{F, "x", {{1000, "x"}}, 2000}}},
    {"{WM}x", 1000, 2000, Built, 1, {{R, "x", {{1000, "x"}}, 2000}}},
    {"{w}x{c}y",
     1000,
     2000,
     Built,
     2,
     {{F, "x", {{1000, "x"}}, 2000}, {C, "y", {{1000, "y"}}, 2000}}},
    {"{c1}x", 1000, 2000, Built, 0, {}},  // the '}' follows a digit: the marker never closes
    {"a{b}c",
     70000,
     71000,
     Built,
     2,
     {{R, "a", {{70000, "a"}}, 71000}, {R, "c", {{70000, "c"}}, 71000}}},
    {"abc}", 1000, 2000, Built, 1, {{R, "abc", {{1000, "abc"}}, 2000}}},
    {"{}x", 1000, 2000, Built, 1, {{R, "{}x", {{1000, "{}x"}}, 2000}}},
    {"{\xA4\x40}", 1000, 2000, Built, 1, {{R, "{\xA4\x40}", {{1000, "{\xA4\x40}"}}, 2000}}},
    {"\xA4{AB}c",
     1000,
     2000,
     Built,
     2,
     {{R, "\xA4", {{1000, "\xA4"}}, 2000}, {R, "c", {{1000, "c"}}, 2000}}},
    // malformed word tags are text or swallowed, never errors
    {"x<a>y", 1000, 2000, Built, 1, {{R, "x<a>y", {{1000, "x<a>y"}}, 2000}}},
    {"x5>y", 1000, 2000, Built, 1, {{R, "x5y", {{1000, "x5y"}}, 2000}}},
    {"<x", 1000, 2000, Built, 1, {{R, "x", {{1000, "x"}}, 2000}}},  // a leading lone '<' is dropped
    {"<1a", 70000, 71000, Built, 1, {{R, "", {}, 0}}},  // never closes: nothing, end stays 0
    {"a<00:01.00",
     1000,
     2000,
     Built,
     1,
     {{R, "a", {{1000, "a"}, {1000, ""}}, 2000}}},        // an unclosed tag swallows the rest
    {"<0:-5>x", 1000, 2000, Built, 1, {{R, "", {}, 0}}},  // a negative tag time counts as no time
    {"a\rb\nc", 1000, 2000, Built, 1, {{R, "abc", {{1000, "abc"}}, 2000}}},
    // the end -1 is never stored
    {"x", 70000, -1, EndsAtMinusOne, 1, {{R, "", {{70000, "x"}}, 0}}},
    {"", 70000, -1, EmptyBeforeMinusOne, 1, {{R, "", {}, 0}}},
    {"a<00:01.00>b", -3000, -1, Built, 1, {{R, "b", {{1000, "b"}}, 1000}}},
    // a negative start counts as no time for untagged text
    {"Hello", -5000, 1000, Built, 1, {{R, "", {}, 0}}},
};

TEST(Builder, BuildsEachLineAsTheMarkupSays) {
  for (const BuildCase& c : kBuildCases) {
    LyricLine line;
    const BuildResult result = BuildOneLine(c.start, c.end, c.text, line);
    SCOPED_TRACE("text \"" + c.text + "\"");
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(line.partCount, c.partCount);
    for (std::size_t j = 0; j < 2; ++j) {
      const PartExpect unused{R, "", {}, 0};
      const PartExpect& want = j < c.parts.size() ? c.parts[j] : unused;
      if (j >= c.parts.size() && c.result == TooManyParts)
        continue;  // a failed line's roles carry no meaning
      EXPECT_EQ(line.partRole[j], want.role) << "part " << j;
      EXPECT_EQ(line.partText[j], want.text) << "part " << j;
      EXPECT_EQ(line.partWords[j], want.items) << "part " << j;
      EXPECT_EQ(line.partEnd[j], want.end) << "part " << j;
    }
  }
}

TEST(Builder, AFailedLineShowsNoPartsAndKeepsNothingOfItsText) {
  LyricLine line;
  EXPECT_EQ(BuildOneLine(1000, 2000, "{M}a<00:01.50>b{W}c{C}d", line), TooManyParts);
  EXPECT_EQ(line.partCount, 0);
  EXPECT_EQ(line.partText[0], "");
  EXPECT_EQ(line.partText[1], "");
  EXPECT_TRUE(line.partWords[0].empty());
  EXPECT_TRUE(line.partWords[1].empty());
  EXPECT_EQ(line.partEnd[0], 0);
  EXPECT_EQ(line.partEnd[1], 0);
}

TEST(Builder, AllLinesStopAtAThreePartText) {
  FlatStore store;
  TokenizeLines(store, {"[00:01.00]a", "[00:02.00]{M}a{W}b{C}c", "[00:03.00]c"});
  EXPECT_EQ(BuildLines(store, nullptr), TooManyParts);
  const LineTable lines = LineValues(store);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].first, 1000);
  EXPECT_EQ(lines[0].second.partCount, 1);
  EXPECT_EQ(lines[0].second.partEnd[0], 2000);
  EXPECT_EQ(lines[1].first, 2000);
  EXPECT_EQ(lines[1].second.partCount, 0);
}

TEST(Builder, EndsAreTheNextStartOrTheLastLineEnd) {
  FlatStore store;
  TokenizeLines(store, {"[00:03.00]c[00:01.00]a[0:-2]m[0:-0.001]n"});  // tags in any order
  EXPECT_EQ(BuildLines(store, nullptr), Built);  // the ends of -1 are not failures
  const LineTable lines = LineValues(store);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].first, -2000);
  EXPECT_EQ(lines[0].second.partEnd[0], 0);  // its end would be -1: never stored
  EXPECT_EQ(lines[1].first, -1);
  EXPECT_EQ(lines[1].second.partWords[0].size(), 0u);  // a negative start counts as no time
  EXPECT_EQ(lines[2].first, 1000);
  EXPECT_EQ(lines[2].second.partEnd[0], 3000);
  EXPECT_EQ(lines[3].second.partEnd[0], LastLineEnd);
}

// A text that comes again shares the shape its first line from 0 on was
// built into, also after other texts and when its times come out of order; a
// line before 0 has a shape of its own. The shapes gathered by text for it
// are given back once the build is done. In the plain and the observed load.
TEST(Builder, TheLinesOfATextShareOneShape) {
  for (const bool observed : {false, true}) {
    SCOPED_TRACE(observed ? "observed" : "plain");
    FlatStore store;
    TokenizeLines(store, {"[00:05.00]x\n", "[00:01.00][00:09.00]a<00:01.50>b\n",
                          "[0:-2][00:07.00]{M}c{W}d\n"});
    LoadObserver observer;
    ASSERT_EQ(BuildLines(store, observed ? &observer : nullptr), Built);
    // The lines at -2, 1, 5, 7 and 9 s.
    ASSERT_EQ(store.lineShapes.size(), 5u);
    EXPECT_EQ(store.lineShapes[1], store.lineShapes[4]);
    EXPECT_NE(store.lineShapes[0], store.lineShapes[3]);
    // Parts of c{W}d before 0, of a<..>b, x and c{W}d from 0 on: 2 + 1 + 1 + 2.
    EXPECT_EQ(store.shapeParts.size(), 6u);
    EXPECT_TRUE(store.sharedShapes.empty());
    const LineTable lines = LineValues(store);
    EXPECT_EQ(lines[4].second.partText, lines[1].second.partText);
    EXPECT_EQ(lines[4].second.partWords[0], (Items{{9000, "a"}, {1500, "b"}}));
    // Before 0 no word of it has a time: its parts show nothing.
    EXPECT_EQ(lines[0].second.partText, (std::array<std::string, 2>{"", ""}));
    EXPECT_EQ(lines[3].second.partText, (std::array<std::string, 2>{"c", "d"}));
  }
}

// A part keeps its fields apart: the largest index and count beside every
// role and every flag, each read back as it was set.
TEST(Builder, APartKeepsEachFieldWhateverTheOthersHold) {
  for (const std::int32_t role : {RoleMale, RoleFemale, RoleChorus}) {
    for (const int flagBits : {0, 1, 2, 3, 4, 7}) {
      const auto flags = static_cast<std::uint8_t>(flagBits);
      PartShape part;
      part.SetRole(role);
      part.AddFlags(flags);
      part.SetFirstWord(PartShape::kFirstWordMask);
      part.SetWordCount(PartShape::kWordCountMask);
      EXPECT_EQ(part.role(), role);
      EXPECT_EQ(part.flags(), flags);
      EXPECT_EQ(part.firstWord(), PartShape::kFirstWordMask);
      EXPECT_EQ(part.wordCount(), PartShape::kWordCountMask);
      part.SetFirstWord(7);
      part.SetWordCount(0);
      EXPECT_EQ(part.role(), role);
      EXPECT_EQ(part.flags(), flags);
      EXPECT_EQ(part.firstWord(), 7u);
      EXPECT_EQ(part.wordCount(), 0u);
    }
  }
}

TEST(Builder, EmptyTableBuildsNothing) {
  FlatStore store;
  EXPECT_EQ(BuildLines(store, nullptr), Built);
  EXPECT_TRUE(store.lines.empty());
}

// The plain load reads the usual text in one loop of its own and leaves the
// rest to the passes an observed load always takes: both must leave the same
// lines, parts and words, down to each word's bytes. A visible text that is
// a run of the file stays one, at the same offsets. The plain load leaves
// words apart in the file where the observed load copies them to the arena.
TEST(Builder, ThePlainLoadBuildsWhatTheObservedLoadBuilds) {
  const std::vector<std::string> texts = {
      "velvet <00:01.75>silver silver<00:03.25>",
      "{M}tide <00:16.75>garden{W}<00:17.50>paper north<00:18.25>",
      "Hello world",
      "hello<00:02.00>",
      "<00:01.50>only tags around<00:02.00>",
      "<00:01.50>x",
      "<00:01.50>",
      "<00:01.50><00:02.00>",
      "<00:01.50><00:02.00>b",   // an empty word before the first visible byte
      "a<00:01.50><00:02.00>b",  // two tags in a row between visible bytes
      "a<00:01.50><00:02.00>",
      "<<00:01.50>x",  // a '<' no digit follows is dropped before the first word
      "<x<00:02.00>y",
      "<",
      "<<",
      "a<b>c<00:02.00>d",        // '<' and '>' that open and close no tag
      "a1>b<00:02.00>c",         // a '>' after a digit outside a tag
      "a<00:01.5>b<00:02.00>c",  // tags the short reader does not take
      "a<1:02.50>b",
      "a<00:01.50",
      "a<00:01.50b>c",
      "x<00:01.500>y<00:02.250>z",
      "x<123:01.50>y",
      "x<99:99.99>y",
      "a{b}c<00:02.00>d",  // braces that are no markers
      "{ab<00:02.00>c",
      "a{<00:02.00>b",
      "ab}<00:02.00>c",  // a marker's close
      "a<00:01.50>{W}b",
      "{M}a<00:01.50>b{W}c{C}d",  // three parts
      "{W}a{M}<00:01.50>b<00:02.00>",
      "a\r{W}b<00:02.00>c",  // line breaks, which no part keeps
      "{W}a\rb<00:02.00>c",
      "{M{}a{W}b",  // a brace that is no marker, inside a marker
      "a<00:01.50>b{W}",
      "{C}",
      "{M}{W}a{C}b",                     // markers in a row: the last one's role
      "a{W}{C}",                         // markers at the end
      "{M}a<00:01.50>{W}<00:02.00>b",    // a tag ends a part that a marker ends
      "{M}a<00:01.50>{W}b<00:02.00>c",   // a part whose words move to the arena
      "{M}<{W}x",                        // a part of a dropped '<' alone
      "{[}a{W}b",                        // a marker byte that names no singer
      "{Mx}a{W}b",                       // a marker of two letters
      "a{W",                             // a marker the text's end leaves open
      "{W}a{x",                          // a marker opened after a part
      "{M}ab}c{W}d",                     // a marker's close inside a part
      "{M}a<00:01.5>b{W}c",              // a tag the short reader does not take
      "{M}a{W}b\r",                      // a line break in the second part
      "{W}a<00:01.50>b{M}c<00:02.00>d",  // both parts' words in the arena
      "{1}a<00:01.50>b c<00:02.00>",     // a '{' first that opens no marker
      "{<00:01.50>a b<00:02.00>c",
      "{",
      "a<00:01.50>b<00:02.00><00:03.00>c",  // tags in a row between words that lie apart
      "a<00:01.50>b<00:02.500>c",           // a tag of another length after them
      "a<00:01.500>b<00:02.50>c",           // the first tag of another length
      "a<00:01.50>b<00:02.00>",
      "{M}a<00:01.50>b<00:02.00>{W}c<00:03.00>d",
  };
  // Each text under a time of its own, under two times at once (one shape
  // shared), before 0, and last; all in one file, so that the arena grows as
  // it fills.
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    const std::string second = std::to_string(10 + 3 * k);
    lines.push_back("[00:" + second + ".00]" + texts[k]);
    lines.push_back("[01:" + second + ".00][02:" + second + ".00]" + texts[k] + "!");
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE("text \"" + text + "\"");
    std::vector<std::string> file = {"[0:-3]" + text, "[00:01.00]" + text};
    file.insert(file.end(), lines.begin(), lines.end());
    file.push_back("[09:00.00]" + text);
    FlatStore plain;
    TokenizeLines(plain, file);
    FlatStore observed;
    TokenizeLines(observed, file);
    LoadObserver observer;
    EXPECT_EQ(BuildLines(plain, nullptr), BuildLines(observed, &observer));
    ASSERT_EQ(plain.words.size(), observed.words.size());
    ASSERT_EQ(plain.shapeParts.size(), observed.shapeParts.size());
    bool anyApart = false;
    for (std::size_t k = 0; k < plain.shapeParts.size(); ++k) {
      SCOPED_TRACE("part " + std::to_string(k));
      const PartShape& a = plain.shapeParts[k];
      const PartShape& b = observed.shapeParts[k];
      const bool apart = (a.flags() & kWordsApart) != 0;
      const bool run = !apart && (b.end & kInArena) == 0;
      anyApart = anyApart || apart;
      EXPECT_EQ(b.flags() & kWordsApart, 0);
      EXPECT_EQ(a.firstWord(), b.firstWord());
      EXPECT_EQ(a.wordCount(), b.wordCount());
      EXPECT_EQ(a.role(), b.role());
      EXPECT_EQ(a.flags() & ~kWordsApart, b.flags());
      if (run) {
        EXPECT_EQ(a.end, b.end);
      }
      EXPECT_EQ(plain.PartString(a), observed.PartString(b));
      EXPECT_EQ(plain.PartLength(a), observed.PartLength(b));
      for (std::size_t w = a.firstWord(); w < a.firstWord() + a.wordCount(); ++w) {
        EXPECT_EQ(plain.words[w].time, observed.words[w].time) << "word " << w;
        EXPECT_EQ(plain.Bytes(plain.WordText(a, w)), observed.Bytes(observed.WordText(b, w)))
            << "word " << w;
        if (run) {
          EXPECT_EQ(plain.words[w].offset, observed.words[w].offset) << "word " << w;
        }
      }
    }
    if (!anyApart) {
      EXPECT_EQ(plain.arena.View(), observed.arena.View());
    }
    EXPECT_EQ(plain.lineShapes, observed.lineShapes);
    EXPECT_EQ(LineValues(plain), LineValues(observed));
  }
}

// The arena holds the memory a std::vector<char> would hold through the same
// steps, so that no load's peak moves with it: the same capacity after each
// reserve, append past the room, cut and shrink, and the same bytes.
TEST(Arena, HoldsWhatAVectorOfBytesHolds) {
  Arena arena;
  std::vector<char> vector;
  const auto same = [&](const char* step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(arena.size(), vector.size());
    EXPECT_EQ(arena.capacity(), vector.capacity());
    EXPECT_EQ(arena.View(), std::string_view(vector.data(), vector.size()));
  };
  const auto append = [&](std::string_view bytes) {
    arena.Append(bytes);
    vector.insert(vector.end(), bytes.begin(), bytes.end());
  };
  same("new");
  append("");
  same("nothing appended to nothing");
  append("abc");
  same("appended to nothing");
  append("de");
  same("past the room: twice the size");
  append(std::string(20, 'x'));
  same("past the room: what is needed");
  arena.reserve(100);
  vector.reserve(100);
  same("reserved");
  arena.reserve(10);
  vector.reserve(10);
  same("reserved less than it holds");
  arena.Append(arena.View().substr(1, 4));  // bytes of its own
  vector.insert(vector.end(), vector.begin() + 1, vector.begin() + 5);
  same("its own bytes appended within the room");
  append(std::string(80, 'y'));
  same("past a room it was given");
  arena.SetSize(7);
  vector.resize(7);
  same("cut");
  arena.shrink_to_fit();
  vector.shrink_to_fit();
  same("shrunk");
  arena.Append(arena.View().substr(2, 3));  // its own bytes, with no room left
  vector.insert(vector.end(), {vector[2], vector[3], vector[4]});
  same("its own bytes appended past the room");
  arena.shrink_to_fit();
  vector.shrink_to_fit();
  same("shrunk again");
  arena.clear();
  vector.clear();
  same("emptied");
  arena.shrink_to_fit();
  vector.shrink_to_fit();
  same("emptied and shrunk");
  EXPECT_EQ(arena.data(), nullptr);
  append("again");
  arena.Release();
  std::vector<char>().swap(vector);
  same("released");
}

}  // namespace
