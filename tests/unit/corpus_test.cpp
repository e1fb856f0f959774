// Whole files, end to end: the road of one song and real files from the corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Lrcmanager.h"
#include "test_support.h"

namespace {

using testing_support::CorpusPath;
using testing_support::TempFile;

// Checks each stage of one load in turn: the raw line, the text filed under its time, the built
// parts, then the answers to display ticks. An ASSERT stands wherever a later step would read from
// a table that might be empty.
TEST(RoadOfOneSong, FromFileToLineAndTicks) {
  const std::string first = "[00:12.00]{M}<00:12.00>Ka<00:12.50>ra{W}<00:13.00>oke<00:14.00>";
  TempFile file(first + "\r\n");
  LrcManager store;
  ASSERT_EQ(store.LoadFile(file.path()), 1);
  // The CR LF written after the line is not kept, and it opens no second, empty line.
  EXPECT_EQ(store.sourceLines(), std::vector<std::string>{first});
  // Only the leading time tag is taken off here, as the key 12 * 1000 ms; markers and word tags
  // stay in the text until the line is built.
  EXPECT_EQ(store.timedTexts(),
            (LrcManager::TimedTextTable{
                {12000, "{M}<00:12.00>Ka<00:12.50>ra{W}<00:13.00>oke<00:14.00>"}}));
  const LrcManager::LineTable lines = store.lyricLines();
  ASSERT_EQ(lines.size(), 1u);
  const auto& [start, line] = lines[0];
  EXPECT_EQ(start, 12000);
  EXPECT_EQ(line.partCount, 2);
  EXPECT_EQ(line.partRole[0], RoleMale);
  EXPECT_EQ(line.partText[0], "Kara");
  EXPECT_EQ(line.partWords[0], (std::vector<LyricItem>{{12000, "Ka"}, {12500, "ra"}}));
  // The {W} marker follows "ra" with no closing tag, so the part ends where its last word starts,
  // not at 13000.
  EXPECT_EQ(line.partEnd[0], 12500);
  EXPECT_EQ(line.partRole[1], RoleFemale);
  EXPECT_EQ(line.partText[1], "oke");
  EXPECT_EQ(line.partWords[1], (std::vector<LyricItem>{{13000, "oke"}, {14000, ""}}));
  // The closing tag leaves an empty word at 14000, and its start is the part's end; "oke" thus has
  // a full second to fill.
  EXPECT_EQ(line.partEnd[1], 14000);
  // The player's ticks: the numbers name the parts whose texts GetLyric gives.
  EXPECT_EQ(store.ShowLyric2(12250), (KaraokePosition{1, 50, RoleMale, 2, 0, RoleFemale}));
  // Part 1 ended at 12500 and stays at 100 while part 2 runs: 500 of the 1000 ms of "oke" give 50.
  EXPECT_EQ(store.ShowLyric2(13500), (KaraokePosition{1, 100, RoleMale, 2, 50, RoleFemale}));
  EXPECT_EQ(store.ShowLyric2(14000), (KaraokePosition{1, 100, RoleMale, 2, 100, RoleFemale}));
  EXPECT_EQ(store.GetLyric(1), "Kara");
  EXPECT_EQ(store.GetLyric(2), "oke");
  // Index -1 asks for the whole song: a duet's parts each get a label in front and a space between
  // them, and no time tags remain.
  EXPECT_EQ(store.GetLyric(-1), "(\xA8\x6B)Kara (\xA4\x6B)oke");
}

TEST(Corpus, WordTimedFile) {
  const std::string name = "028-ascii-enhanced-word-tags-ms3.lrc";
  SKIP_WITHOUT_CORPUS(name);
  LrcManager store;
  ASSERT_EQ(store.LoadFile(CorpusPath(name)), 1);
  EXPECT_EQ(store.sourceLines().size(), 24u);
  const LrcManager::LineTable lines = store.lyricLines();
  ASSERT_EQ(lines.size(), store.timedTexts().size());
  const auto& [start, line] = lines.front();
  EXPECT_EQ(start, 47473);
  EXPECT_EQ(line.partCount, 1);
  EXPECT_EQ(line.partText[0], "So many times");
  // A word keeps its leading space, so " many" weighs 5 bytes in the percentage below.
  EXPECT_EQ(line.partWords[0],
            (std::vector<LyricItem>{{47473, "So"}, {47786, " many"}, {48796, " times"}}));
  EXPECT_EQ(line.partEnd[0], 48796);  // the start of the last word
  // Line numbers count from 1, and a tick exactly on a line's start already belongs to that line.
  EXPECT_EQ(store.ShowLyric(47473), 1);
  EXPECT_EQ(store.ShowLyric(50294), 2);
  // Halfway through " many": (2 + 5 / 2) of the 7 counted bytes.
  EXPECT_EQ(store.ShowLyric2(48291), (KaraokePosition{1, 64, RoleMale, 2, 0, RoleMale}));
}

TEST(Corpus, WordTagsAfterSpaces) {
  const std::string name = "019-utf8-enhanced-word-tags-ms3.lrc";
  SKIP_WITHOUT_CORPUS(name);
  LrcManager store;
  ASSERT_EQ(store.LoadFile(CorpusPath(name)), 1);
  EXPECT_EQ(store.sourceLines().front(),
            "[00:02.45] Earned It (Fifty Shades Of Grey)");  // blank first line skipped
  const auto& lines = store.lyricLines();
  // The line is looked up by its start in ms, so the test does not depend on its position in the
  // table.
  const auto at =
      std::find_if(lines.begin(), lines.end(), [](const auto& e) { return e.first == 13724; });
  ASSERT_NE(at, lines.end());
  const LyricLine& line = at->second;
  EXPECT_EQ(line.partText[0],
            " You  make  it  look  like  it's  magic");  // spaces kept as they stand
  // Guards the reads of words 0 and 6 below.
  ASSERT_EQ(line.partWords[0].size(), 7u);
  EXPECT_EQ(line.partWords[0][0], (LyricItem{13724, " You "}));
  EXPECT_EQ(line.partWords[0][6], (LyricItem{16760, " magic"}));
  // No empty closing word follows " magic", so its own start is also the part's end.
  EXPECT_EQ(line.partEnd[0], 16760);
}

TEST(Corpus, TimedTextsOfPlainFiles) {
  // The texts are a sample of the file's, while the tag names must be the complete list.
  struct FileCase {
    std::string name;
    std::vector<std::pair<std::int32_t, std::string>> someTexts;
    std::vector<std::string> idTagNames;
  };
  const FileCase cases[] = {
      // The translation shares its time with the line above: the later text stays.
      {"004-utf8-mixedcase-offset-invalid-seconds.lrc",
       {{20, "Line 1"},
        {280, "Line 2"},
        {2830, "Line 3"},
        {28330,
         "\xE8\xBF\x99\xE8\xA1\x8C\xE6\x9C\x89\xE7\xBF\xBB\xE8\xAF\x91\xEF\xBC\x81\xE7\x9C\x9F\xE4"
         "\xBB\x96\xE5\xA6\x88\xE7\x9A\x84\xE9\x85\xB7\xEF\xBC\x81\xEF\xBC\x81\xEF\xBC\x81"},
        // [02:83.37] is [03:23.37]: of the three texts at 203370 the last stays.
        {203370,
         "\xE6\x88\x91\xE5\x8F\xAA\xE6\x98\xAF\xE6\x9D\xA5\xE5\x87\x91\xE6\x95\xB0\xE7\x9A\x84"}},
       // [ar:283375], [by:283375] and [OFFset:250] end in a digit: not stored.
       {"ti", "al"}},
      // CR-only line ends.
      {"034-utf8-chinese-cr-only.lrc",
       {{18480,
         "\xE5\xA6\x82\xE6\x9E\x9C\xE9\x82\xA3\xE4\xB8\xA4\xE4\xB8\xAA\xE5\xAD\x97\xE6\xB2\xA1\xE6"
         "\x9C\x89\xE9\xA2\xA4\xE6\x8A\x96"},
        {25745, "\xE6\x80\x8E\xE4\xB9\x88\xE8\xAF\xB4\xE5\x87\xBA\xE5\x8F\xA3"}},
       {}},
  };
  // Only a missing folder skips the test; once it exists, a missing file is a failure.
  if (!std::filesystem::exists(SONVEX_CORPUS_DIR)) GTEST_SKIP() << "no corpus";
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(std::filesystem::exists(CorpusPath(c.name))) << "the corpus has no " << c.name;
    LrcManager store;
    ASSERT_EQ(store.LoadFile(CorpusPath(c.name)), 1);
    for (const auto& [time, text] : c.someTexts) {
      // Stops before at(), which would throw for a time that is not there.
      ASSERT_TRUE(store.timedTexts().contains(time)) << time;
      EXPECT_EQ(store.timedTexts().at(time), text) << time;
    }
    std::vector<std::string> names;
    for (const auto& [name, value] : store.idTags()) names.emplace_back(name);
    // Both name lists are sorted, so the order of the stored tags does not matter, but a missing,
    // extra or repeated name still fails.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = c.idTagNames;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(store.lyricLines().size(), store.timedTexts().size());
  }
}

TEST(Corpus, EveryFileLoadsAndAnswers) {
  const std::filesystem::path folder(SONVEX_CORPUS_DIR);
  if (!std::filesystem::exists(folder)) GTEST_SKIP() << "no corpus";
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // The comparison is case-sensitive: a file ending in ".LRC" is passed over.
    if (entry.path().extension() != ".lrc") continue;
    ++files;
    LrcManager store;
    SCOPED_TRACE(entry.path().string());
    // EXPECT rather than ASSERT lets the walk go on to the remaining files after a failure, with
    // the trace naming the file.
    EXPECT_EQ(store.LoadFile(entry.path().string()), 1);
    EXPECT_FALSE(store.sourceLines().empty());
    // The whole text of a timed file has one separator fewer than lines.
    if (!store.timedTexts().empty()) {
      const std::string whole = store.GetLyric(-1);
      std::size_t breaks = 0;
      for (std::size_t at = whole.find("\r\n"); at != std::string::npos;
           at = whole.find("\r\n", at + 2))
        ++breaks;
      // An upper bound: 3 lines allow at most 2 breaks, and fewer also pass. With no lines at all,
      // 0 + 1 would exceed 0, hence the condition around this block.
      EXPECT_LE(breaks + 1, store.lyricLines().size());
    }
  }
  // Without this count, a folder holding no matching file would pass with nothing checked.
  EXPECT_GT(files, 0);
}

}  // namespace
