// The texts that share a time: every text the file gives a time, in the
// file's order, each as its line would show it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Lrcmanager.h"
#include "test_support.h"

namespace {

using testing_support::CorpusPath;
using testing_support::ReadFile;

// The texts of the time at a position, in the file's order.
std::vector<std::string> TextsAt(const LrcManager& store, std::int32_t position) {
  std::vector<std::string> texts;
  for (std::int32_t k = 0; k < store.TextCount(position); ++k) {
    texts.push_back(store.TimeText(position, k).value_or("(none)"));
  }
  return texts;
}

// The texts of the time at each position, from 1.
std::vector<std::vector<std::string>> TextsOfEachTime(const LrcManager& store) {
  std::vector<std::vector<std::string>> times;
  for (std::int32_t position = 1; store.TextCount(position) > 0; ++position) {
    times.push_back(TextsAt(store, position));
  }
  return times;
}

struct TimeTextsCase {
  const char* name;
  std::string bytes;
  std::vector<std::vector<std::string>> texts;  // of each time, in time order
};

const TimeTextsCase kTimeTextsCases[] = {
    {"ordinary lines", "[00:01.00]a\n[00:02.00]b", {{"a"}, {"b"}}},
    {"a line and its translation",
     "[00:01.00]Line\n[00:01.00]Zeile\n[00:02.00]b",
     {{"Line", "Zeile"}, {"b"}}},
    {"three texts of one time", "[00:01.00]a\n[00:01.00]b\n[00:01.00]c", {{"a", "b", "c"}}},
    {"one text twice under one time by one line", "[00:01.00][00:01.00]x", {{"x"}}},
    {"two texts of one time on one line", "[00:01.00]a[00:01.00]b", {{"a", "b"}}},
    {"the tags of one line give both times the text",
     "[00:10.00][00:20.00]x\n[00:10.00]y",
     {{"x", "y"}, {"x"}}},
    {"times out of order",
     "[00:20.00]a\n[00:10.00]b\n[00:20.00]c\n[00:10.00]d",
     {{"b", "d"}, {"a", "c"}}},
    {"a time again after one out of order",
     "[00:10.00]a\n[00:10.00]b\n[00:05.00]z\n[00:10.00]c",
     {{"z"}, {"a", "b", "c"}}},
    {"a repeated tag of one line out of order", "[00:10.00][00:20.00][00:10.00]x", {{"x"}, {"x"}}},
    // As the builder builds it: markers and word tags gone, parts joined by one space.
    {"word tags and markers",
     "[00:01.00]{M}<00:01.00>he<00:02.00>llo{W}wor<00:03.00>ld\n[00:01.00]trans",
     {{"hello world", "trans"}}},
    {"a text of three parts shows nothing", "[00:01.00]{M}a{W}b{C}c\n[00:01.00]t", {{"", "t"}}},
    {"an empty text", "[00:01.00]\n[00:01.00]t", {{"", "t"}}},
    // A line before 0 keeps no untimed word at its start, as its built line.
    {"a line before 0", "[0:-1.00]a<00:00.50>b\n[0:-1.00]c<00:00.50>d", {{"b", "d"}}},
    {"no time tags", "just a line\nand another", {}},
};

TEST(TimeTexts, EveryTextOfEachTimeInTheFilesOrder) {
  testing_support::ExpectAnswerOfEachLoad(kTimeTextsCases, &TimeTextsCase::texts, TextsOfEachTime);
}

TEST(TimeTexts, PositionsAndNumbersThatNameNoText) {
  LrcManager store;
  ASSERT_EQ(store.LoadText("[00:01.00]a\n[00:01.00]b\n[00:02.00]c"), 1);
  for (const std::int32_t position : {INT32_MIN, -1, 0, 3, INT32_MAX}) {
    EXPECT_EQ(store.TextCount(position), 0) << position;
    EXPECT_EQ(store.TimeText(position, 0), std::nullopt) << position;
  }
  for (const std::int32_t k : {INT32_MIN, -1, 2, INT32_MAX}) {
    EXPECT_EQ(store.TimeText(1, k), std::nullopt) << k;
  }
  EXPECT_EQ(store.TimeText(2, 1), std::nullopt);
  // The next load, also one that fails, takes them away.
  store.LoadText("");
  EXPECT_EQ(store.TextCount(1), 0);
}

// The last text of each time is the one its line is built from.
TEST(TimeTexts, TheLastIsTheLinesOwnInEveryCorpusFile) {
  for (const char* name :
       {"003-utf8-translation-duplicate-times.lrc", "006-utf8-japanese-chinese-translation.lrc",
        "013-utf8-chinese-ms3-duplicate-times.lrc", "014-utf8-chinese-ms2-duplicate-times.lrc",
        "019-utf8-enhanced-word-tags-ms3.lrc", "025-ascii-nested-multitag.lrc"}) {
    SKIP_WITHOUT_CORPUS(name);
    LrcManager store;
    ASSERT_EQ(store.LoadText(ReadFile(CorpusPath(name))), 1) << name;
    for (std::size_t i = 0; i < store.lineCount(); ++i) {
      const auto position = static_cast<std::int32_t>(i + 1);
      const LyricLine line = store.lyricLine(i).second;
      std::string shown;
      for (std::int32_t j = 0; j < line.partCount; ++j) {
        shown += (j > 0 ? " " : "") + line.partText[static_cast<std::size_t>(j)];
      }
      EXPECT_EQ(store.TimeText(position, store.TextCount(position) - 1), shown)
          << name << ", line " << position;
    }
  }
}

TEST(TimeTexts, BilingualCorpusFilesGiveBothTexts) {
  const struct {
    const char* name;
    std::int32_t time;
    std::vector<std::string> texts;
  } cases[] = {
      {"003-utf8-translation-duplicate-times.lrc",
       28330,
       {"Line 4 with translation | 一般大家都这么打翻译", "可惜我更喜欢换行",
        "你说得对，但是《lrcparser》是由……"}},
      {"006-utf8-japanese-chinese-translation.lrc",
       6240,
       {"tic-tac-tic 遊んで", "叮咚铛咚叮 来玩耍吧"}},
      {"006-utf8-japanese-chinese-translation.lrc",
       9950,
       {"刻むの le montre de la vie", "  怀中流逝着的 生命之钟"}},
  };
  for (const auto& c : cases) {
    SKIP_WITHOUT_CORPUS(c.name);
    LrcManager store;
    ASSERT_EQ(store.LoadText(ReadFile(CorpusPath(c.name))), 1) << c.name;
    EXPECT_EQ(TextsAt(store, store.ShowLyric(c.time)), c.texts) << c.name << " at " << c.time;
  }
}

}  // namespace
