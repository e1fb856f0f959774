// The queries: ShowLyric (line index), ShowLyric2 (karaoke position), GetLyric (text).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../common/reference_walks.h"
#include "../common/store_builders.h"
#include "../common/time_tag.h"
#include "Builder.h"
#include "FlatStore.h"
#include "Lrcmanager.h"
#include "Queries.h"
#include "test_support.h"

namespace {

using store_builders::StoreLines;
using testing_support::TempFile;

// ---- stores built directly ----

struct PartFields {
  std::int32_t role;
  std::vector<std::pair<std::int32_t, std::size_t>> items;  // time, text length in bytes
  std::int32_t end;
};

LineTable::value_type Line(std::int32_t start, std::vector<PartFields> parts) {
  LyricLine line;
  line.partCount = static_cast<std::int32_t>(parts.size());
  for (std::size_t j = 0; j < parts.size(); ++j) {
    line.partRole[j] = parts[j].role;
    line.partEnd[j] = parts[j].end;
    // The text is the words joined, as a load makes it.
    for (const auto& [time, length] : parts[j].items) {
      line.partWords[j].push_back(LyricItem{time, std::string(length, 'x')});
      line.partText[j] += line.partWords[j].back().text;
    }
  }
  return {start, line};
}

struct Tick {
  std::int32_t time;
  KaraokePosition expected;
};

// The ticks in order, as a display asks: each call starts from where the one
// before it left off.
template <typename Ask>
void ExpectTicksOf(Ask ask, const std::vector<Tick>& ticks) {
  for (const Tick& tick : ticks) {
    const KaraokePosition got = ask(tick.time);
    EXPECT_EQ(got, tick.expected) << "t=" << tick.time << " got " << got.currentPart << ","
                                  << got.currentPercent << "," << got.currentRole << ","
                                  << got.nextPart << "," << got.nextPercent << "," << got.nextRole;
  }
}

void ExpectTicks(const LrcManager& store, const std::vector<Tick>& ticks) {
  ExpectTicksOf([&](std::int32_t t) { return store.ShowLyric2(t); }, ticks);
}

void ExpectTicks(const FlatStore& store, const std::vector<Tick>& ticks) {
  queries::FollowHint follow;
  ExpectTicksOf([&](std::int32_t t) { return queries::ShowLyric2(store, t, follow); }, ticks);
}

LineTable ExampleLines(bool withL3) {
  LineTable lines = {
      Line(10000, {{RoleMale, {{10000, 3}, {10500, 3}, {11000, 5}, {12000, 0}}, 12000}}),
      Line(13000, {{RoleFemale, {{13000, 4}, {14000, 0}}, 14000},
                   {RoleChorus, {{14000, 6}, {16000, 0}}, 16000}}),
  };
  if (withL3) lines.push_back(Line(17000, {{RoleMale, {{17000, 5}, {19000, 0}}, 19000}}));
  return lines;
}

TEST(ShowLyric2, ExampleStore) {
  FlatStore store;
  StoreLines(store, ExampleLines(true));
  ExpectTicks(store, {
                         {5000, {1, 0, 0, 0, 0, 0}},   // before the lyrics
                         {10000, {1, 0, 0, 0, 0, 0}},  // the first start counts as before
                         {10250, {1, 14, 0, 2, 0, 1}},
                         {10750, {1, 41, 0, 2, 0, 1}},
                         {12500, {1, 100, 0, 2, 0, 1}},
                         {13000, {1, 100, 0, 2, 0, 1}},
                         {13500, {2, 50, 1, 3, 0, 2}},
                         {15000, {2, 100, 1, 3, 50, 2}},
                         {17000, {2, 100, 1, 3, 100, 2}},
                         {18000, {3, 100, 2, 4, 50, 0}},   // the end of the walk
                         {19000, {3, 100, 2, 4, 100, 0}},  // the end of the lyrics
                         {INT_MAX, {3, 100, 2, 4, 100, 0}},
                         {INT_MIN, {1, 0, 0, 0, 0, 0}},
                         {-1, {1, 0, 0, 0, 0, 0}},
                         {0, {1, 0, 0, 0, 0, 0}},
                         {9999999, {3, 100, 2, 4, 100, 0}},
                     });
}

TEST(ShowLyric2, MoreStores) {
  struct StoreCase {
    const char* name;
    LineTable lines;
    std::vector<Tick> ticks;
  };
  const StoreCase cases[] = {
      {"without L3: the end of the lyrics is the later end of L2",
       ExampleLines(false),
       {{13500, {2, 50, 1, 3, 0, 2}},
        {15000, {2, 100, 1, 3, 50, 2}},
        {16000, {2, 100, 1, 3, 100, 2}},
        {INT_MAX, {2, 100, 1, 3, 100, 2}}}},
      {"lines without word tags",
       {Line(20000, {{RoleMale, {{20000, 8}}, 24000}}),
        Line(24000, {{RoleFemale, {{24000, 8}}, LastLineEnd}})},
       {{21000, {1, 25, 0, 2, 0, 1}},
        {24000, {1, 100, 0, 2, 0, 1}},
        {30000, {1, 100, 0, 2, 0, 1}},
        {9999999, {1, 100, 0, 2, 100, 1}}}},
      {"a part that ends after the next line's start",
       {Line(1000, {{RoleMale, {{1000, 2}, {3000, 0}}, 3000}}),
        Line(2000, {{RoleFemale, {{2000, 2}}, 4000}})},
       {{2500, {1, 75, 0, 2, 25, 1}},
        {3000, {1, 100, 0, 2, 50, 1}},
        {3500, {1, 100, 0, 2, 75, 1}}}},
      {"a blank timed line runs linearly to the next start",
       {Line(1000, {{RoleMale, {}, 5000}}), Line(5000, {{RoleMale, {{5000, 1}}, 6000}})},
       {{2000, {1, 25, 0, 2, 0, 0}}, {4000, {1, 75, 0, 2, 0, 0}}}},
      {"the single-item rule is not clamped",
       {Line(9000, {{RoleMale, {{10000, 1}}, 10000}}),
        Line(12000, {{RoleMale, {{12000, 1}}, 13000}})},
       {{9500, {1, 50, 0, 2, 0, 0}}, {11000, {1, 200, 0, 2, 0, 0}}, {12000, {1, 300, 0, 2, 0, 0}}}},
      {"a last item with text is not counted",
       {Line(10000, {{RoleMale, {{10000, 3}, {10500, 3}}, 10500}}),
        Line(20000, {{RoleMale, {{20000, 1}}, 21000}})},
       {{10250, {1, 50, 0, 2, 0, 0}},
        {10500, {1, 100, 0, 2, 0, 0}},
        {15000, {1, 100, 0, 2, 0, 0}}}},
      {"one line of one part",
       {Line(10000, {{RoleChorus, {{10000, 4}, {20000, 0}}, 20000}})},
       {{5000, {1, 0, 2, 0, 0, 0}},
        {15000, {0, 100, 0, 1, 50, 2}},
        {20000, {0, 100, 0, 1, 100, 2}},
        {INT_MAX, {0, 100, 0, 1, 100, 2}}}},
      {"the empty store",
       {},
       {{INT_MIN, {1, 0, 0, 0, 0, 0}}, {0, {1, 0, 0, 0, 0, 0}}, {INT_MAX, {1, 0, 0, 0, 0, 0}}}},
      {"an exact half goes up",
       {Line(0, {{RoleMale, {{0, 1}, {1000, 1}, {2000, 0}}, 2000}}),
        Line(5000, {{RoleMale, {{5000, 1}}, 6000}})},
       {{500, {1, 25, 0, 2, 0, 0}}, {1500, {1, 75, 0, 2, 0, 0}}}},
      // Zero divisors: a part of no length, an item of no duration, no counted bytes.
      {"a one-item part that ends at its start is fully sung",
       {Line(0, {{RoleMale, {}, 0}}), Line(1000, {{RoleFemale, {{1000, 1}}, 2000}})},
       {{1, {1, 100, 0, 2, 0, 1}}, {1000, {1, 100, 0, 2, 0, 1}}}},
      {"an item of no duration counts as sung at its time",
       {Line(1000, {{RoleMale, {{1000, 2}, {2000, 2}, {2000, 4}, {3000, 0}}, 3000}}),
        Line(9000, {{RoleMale, {{9000, 1}}, 9500}})},
       {{1999, {1, 25, 0, 2, 0, 0}}, {2000, {1, 50, 0, 2, 0, 0}}, {2500, {1, 75, 0, 2, 0, 0}}}},
      {"items of which all but the last are empty",
       {Line(1000, {{RoleMale, {{1000, 0}, {2000, 0}, {3000, 5}}, 3000}}),
        Line(9000, {{RoleMale, {{9000, 1}}, 9500}})},
       {{1500, {1, 0, 0, 2, 0, 0}}, {3000, {1, 0, 0, 2, 0, 0}}, {3001, {1, 100, 0, 2, 0, 0}}}},
      // Lines without parts.
      {"a last line without parts ends the lyrics at its start",
       {Line(1000, {{RoleFemale, {{1000, 2}}, 3000}}), Line(3000, {})},
       {{2000, {0, 100, 0, 1, 50, 1}},  // the end of the walk
        {2999, {0, 100, 0, 1, 99, 1}},
        {3000, {0, 100, 0, 1, 100, 1}},  // the end of the lyrics
        {INT_MAX, {0, 100, 0, 1, 100, 1}}}},
      {"lines without parts before every part",
       {Line(1000, {}), Line(2000, {}), Line(3000, {{RoleChorus, {{3000, 2}}, 4000}}),
        Line(4000, {{RoleMale, {{4000, 2}}, 5000}})},
       {{1000, {1, 0, 0, 0, 0, 0}},
        {1500, {0, 0, 0, 1, 0, 2}},
        {2999, {0, 0, 0, 1, 0, 2}},
        {3000, {1, 0, 2, 2, 0, 0}},
        {3500, {1, 50, 2, 2, 0, 0}}}},
      {"no line has parts",
       {Line(1000, {}), Line(2000, {})},
       {{1000, {1, 0, 0, 0, 0, 0}}, {1500, {0, 0, 0, 0, 0, 0}}, {2000, {0, 0, 0, 0, 0, 0}}}},
      // Extreme times do not overflow.
      {"times at the ends of the 32-bit range",
       {Line(INT_MIN, {{RoleMale, {{INT_MIN, 1}}, INT_MAX}})},
       {{INT_MIN + 1, {0, 100, 0, 1, 0, 0}},
        {0, {0, 100, 0, 1, 50, 0}},
        {INT_MAX - 1, {0, 100, 0, 1, 99, 0}},
        {INT_MAX, {0, 100, 0, 1, 100, 0}}}},
      {"a long single item saturates",
       {Line(INT_MIN, {{RoleMale, {}, INT_MIN + 1}}), Line(INT_MAX, {{RoleMale, {}, INT_MAX}})},
       {{0, {1, INT_MAX, 0, 2, 0, 0}}}},
      {"word times at the ends of the range",
       {Line(INT_MIN, {{RoleMale, {{INT_MIN, 1}, {INT_MAX, 0}}, INT_MAX}})},
       {{0, {0, 100, 0, 1, 50, 0}}}},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    FlatStore store;
    StoreLines(store, c.lines);
    ExpectTicks(store, c.ticks);
  }
}

TEST(ShowLyric2, TheSampleEndsAtTheLastLinesEnd) {
  // Its last line is empty: one part without word tags, ending at LastLineEnd,
  // so 40 s is not yet the end of the lyrics (the README's example).
  LrcManager store;
  ASSERT_EQ(store.LoadFile(SONVEX_SOURCE_DIR "/samples/sample.lrc"), 1);
  ExpectTicks(store, {{40000, {12, 100, 2, 13, 0, 0}}, {LastLineEnd, {12, 100, 2, 13, 100, 0}}});
}

TEST(ShowLyric2, LoadedFromAFile) {
  // The failed build leaves a line without parts last; the lyrics end at its start.
  TempFile file("[00:01.00]<00:01.00>ab<00:02.00>\n[00:03.00]{M}a{W}b{C}c\n[00:05.00]later\n");
  LrcManager store;
  ASSERT_EQ(store.LoadFile(file.path()), 0);
  ExpectTicks(store, {{1500, {0, 100, 0, 1, 50, 0}}, {3000, {0, 100, 0, 1, 100, 0}}});
}

// ---- word times in any order ----

// Lines whose word times come shuffled, in order but for one swapped pair, or
// in order with ties; in parts too long to read word by word and in short
// ones; after words at the line's start (a text before the first tag, and an
// empty word from a tag that closes only at the next one); and with several
// time tags on a line, whose lines share its words under their own starts.
std::vector<std::string> WordOrderLines(std::mt19937& random) {
  const auto below = [&](std::int64_t n) { return static_cast<std::int64_t>(random() % n); };
  std::vector<std::string> lines;
  for (int i = 0; i < 4; ++i) {
    std::string line;
    for (std::int64_t tag = below(3); tag >= 0; --tag) line += TimeTag(below(6000) * 100);
    if (below(2) == 0) line += "ab";
    if (below(2) == 0) line += "<0";
    const std::int64_t words = below(3) == 0 ? 1 + below(8) : 65 + below(200);
    std::vector<std::int64_t> times;
    const std::int64_t order = below(3);
    for (std::int64_t k = 0; k < words; ++k) {
      times.push_back(order == 0 ? below(6000) * 100 : 100000 + (order == 1 ? k : k / 3) * 100);
    }
    if (order == 1 && words > 1) {
      const auto k = static_cast<std::size_t>(below(words - 1));
      std::swap(times[k], times[k + 1]);
    }
    for (const std::int64_t time : times) {
      line += TimeTag(time, '<', '>') + std::string(static_cast<std::size_t>(below(4)), 'x');
    }
    lines.push_back(line);
  }
  return lines;
}

// Every time at which an answer can change: each start, word time and part end, and either side.
std::vector<std::int32_t> TimesToAsk(const LineTable& lines) {
  std::vector<std::int32_t> times;
  const auto add = [&](std::int32_t t) {
    for (const std::int32_t d : {-1, 0, 1}) times.push_back(t + d);
  };
  for (const auto& [start, line] : lines) {
    add(start);
    for (std::size_t j = 0; j < 2; ++j) {
      add(line.partEnd[j]);
      for (const LyricItem& item : line.partWords[j]) add(item.time);
    }
  }
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  return times;
}

TEST(ShowLyric2, WordTimesInAnyOrderAnswerAsTheWalk) {
  std::mt19937 random(20);
  for (int file = 0; file < 30; ++file) {
    FlatStore store;
    store_builders::TokenizeLines(store, WordOrderLines(random));
    ASSERT_EQ(BuildLines(store, nullptr), BuildResult::kBuilt);
    const LineTable lines = LineValues(store);
    const std::vector<std::int32_t> times = TimesToAsk(lines);
    // With the query index, and without it, as after a load that failed.
    for (const bool indexed : {true, false}) {
      if (!indexed) store.queryIndex = QueryIndex();
      ASSERT_EQ(store.queryIndex.ready(), indexed);
      queries::FollowHint follow;
      for (const std::int32_t t : times) {
        ASSERT_EQ(queries::ShowLyric2(store, t, follow), reference_walks::WalkShowLyric2(lines, t))
            << "file " << file << ", t=" << t << (indexed ? "" : ", no index");
      }
    }
  }
}

// ---- ShowLyric ----

TEST(ShowLyric, CountsTheEntriesAtOrBeforeTheTime) {
  LrcManager store;
  ASSERT_EQ(store.LoadText("[00:01.00]a\n[00:02.00]b\n[00:03.00]c"), 1);
  const std::pair<std::int32_t, std::int32_t> ticks[] = {
      {INT_MIN, 1}, {-5, 1},   {999, 1},  {1000, 1},   {1999, 1},
      {2000, 2},    {2999, 2}, {3000, 3}, {100000, 3}, {INT_MAX, 3},
  };
  for (const auto& [time, expected] : ticks) EXPECT_EQ(store.ShowLyric(time), expected) << time;
}

TEST(ShowLyric, EmptyAndOneEntryTables) {
  LrcManager empty;
  EXPECT_EQ(empty.ShowLyric(0), 0);
  EXPECT_EQ(empty.ShowLyric(INT_MAX), 0);
  LrcManager one;
  ASSERT_EQ(one.LoadText("[00:05.00]x"), 1);
  for (const std::int32_t time : {INT_MIN, 0, 5000, INT_MAX}) EXPECT_EQ(one.ShowLyric(time), 1);
}

TEST(ShowLyric, CountsEmptyTextsAndFailedBuilds) {
  TempFile file("[00:01.00]text\n[00:05.00]\n[00:06.00]{M}a{W}b{C}c\n[00:07.00]x\n");
  LrcManager store;
  ASSERT_EQ(store.LoadFile(file.path()), 0);
  EXPECT_EQ(store.ShowLyric(6000), 3);  // the walk counts timedTexts, not the built lines
  EXPECT_EQ(store.ShowLyric(8000), 4);
}

// ---- GetLyric ----

TEST(GetLyric, TimedFile) {
  TempFile file(
      "[ti:Hidden]\n[00:01.00]Hello\n[00:02.00]{M}Hi{W}there\nplain text\n[00:03.00]{C}All\n");
  LrcManager store;
  ASSERT_EQ(store.LoadFile(file.path()), 1);
  EXPECT_EQ(store.GetLyric(-1), "Hello\r\n(\xA8\x6B)Hi (\xA4\x6B)there\r\n(\xA6\x58)All");
  const std::pair<std::int32_t, const char*> parts[] = {
      {1, "Hello"}, {2, "Hi"}, {3, "there"},  {4, "All"},    {5, ""},
      {0, ""},      {-2, ""},  {INT_MIN, ""}, {INT_MAX, ""},
  };
  for (const auto& [n, text] : parts) EXPECT_EQ(store.GetLyric(n), text) << n;
  EXPECT_EQ(store.ShowLyric(3000), 3);  // the 3000 line is position 3 but part 4
}

TEST(GetLyric, EmptyPartsInTheWholeText) {
  TempFile file(
      "[00:01.00]\n[00:02.00]a\n[00:03.00]\n[00:04.00]{W}\n[00:05.00]{W}<00:05.00>\n[00:06.00]b\n");
  LrcManager store;
  ASSERT_EQ(store.LoadFile(file.path()), 1);
  // A leading empty line vanishes, a later one stays; {W} alone has no parts;
  // an empty female part shows its label alone.
  EXPECT_EQ(store.GetLyric(-1), "a\r\n\r\n\r\n(\xA4\x6B)\r\nb");
  EXPECT_EQ(store.GetLyric(1), " ");  // an empty part answers with one space
  EXPECT_EQ(store.GetLyric(2), "a");
  EXPECT_EQ(store.GetLyric(4), " ");
  EXPECT_EQ(store.GetLyric(5), "b");
  EXPECT_EQ(store.GetLyric(6), "");
}

TEST(GetLyric, UntimedFile) {
  TempFile file("[ti:Title]\na\n\nb");
  LrcManager store;
  ASSERT_EQ(store.LoadFile(file.path()), 1);
  EXPECT_EQ(store.GetLyric(-1), "[ti:Title]\r\na\r\nb\r\n");
  EXPECT_EQ(store.GetLyric(1), "[ti:Title]");
  EXPECT_EQ(store.GetLyric(3), "b");
  for (const std::int32_t n : {0, 4, -2, INT_MIN, INT_MAX}) EXPECT_EQ(store.GetLyric(n), "") << n;
  EXPECT_EQ(store.GetLyric(-1), "[ti:Title]\r\na\r\nb\r\n");  // a lookup changes nothing
  EXPECT_EQ(store.sourceLines().size(), 3u);
}

TEST(GetLyric, MeasuredAndWrittenAsTheWalkJoinsIt) {
  const char* const files[] = {
      "[ti:Hidden]\n[00:01.00]Hello\n[00:02.00]{M}Hi{W}there\nplain text\n[00:03.00]{C}All\n",
      "[00:01.00]\n[00:02.00]{W}\n[00:03.00]a\n[00:04.00]\n[00:05.00]{W}<00:05.00>\n[00:06.00]b\n",
      "[00:01.00]\n[00:02.00]\n",
      "[ti:Title]\na\n\nb",
      "",
  };
  for (const char* const bytes : files) {
    SCOPED_TRACE(bytes);
    LrcManager store;
    ASSERT_EQ(store.LoadText(bytes), 1);
    for (std::int32_t n = -2; n <= 7; ++n) {  // past the last part and line
      const std::string whole = reference_walks::WalkGetLyric(store, n);
      EXPECT_EQ(store.GetLyric(n), whole) << n;
      for (std::size_t cap = 0; cap <= whole.size() + 1; ++cap) {
        EXPECT_EQ(store.LyricLength(n, cap), std::min(whole.size(), cap)) << n;
        std::string out(whole.size() + 2, '#');
        const std::size_t written = store.WriteLyric(n, out.data(), cap);
        EXPECT_EQ(out, whole.substr(0, written) + std::string(out.size() - written, '#')) << n;
        EXPECT_EQ(written, std::min(whole.size(), cap)) << n;
      }
    }
  }
}

TEST(GetLyric, BeginsAtTheFirstLineWithText) {
  // A thousand blank timed lines, then text.
  std::vector<std::string> lines;
  for (std::int64_t i = 0; i < 1000; ++i) lines.push_back(TimeTag(10 * i));
  lines.push_back("[00:10.00]a");
  lines.push_back("[00:11.00]");
  lines.push_back("[00:12.00]b");
  FlatStore store;
  store_builders::TokenizeLines(store, lines);
  ASSERT_EQ(BuildLines(store, nullptr), BuildResult::kBuilt);
  EXPECT_EQ(store.queryIndex.firstTextLine(), 1000u);
  EXPECT_EQ(queries::GetLyric(store, -1), "a\r\n\r\nb");
  store.queryIndex = QueryIndex();  // as after a load that failed: the lines are walked
  EXPECT_EQ(queries::GetLyric(store, -1), "a\r\n\r\nb");
}

TEST(GetLyric, NothingLoaded) {
  LrcManager store;
  for (const std::int32_t n : {-2, -1, 0, 1, 2}) EXPECT_EQ(store.GetLyric(n), "") << n;
}

}  // namespace
