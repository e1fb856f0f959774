// Loading a file: one read, lines split at runs of CR and LF, the outcomes of a load.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Lrcmanager.h"
#include "test_support.h"

namespace {

using testing_support::TempFile;
using Lines = std::vector<std::string>;

struct SplitCase {
  const char* name;
  std::string bytes;
  Lines lines;
};

const SplitCase kSplitCases[] = {
    {"LF", "a\n\nb", {"a", "b"}},
    {"CR LF", "a\r\n\r\nb\r\n", {"a", "b"}},
    {"CR alone", "a\r\rb\r", {"a", "b"}},
    {"mixed runs", "\n\r\n\ra\r\n\n\r\rb\n\r", {"a", "b"}},
    {"CR ends, then LF ends", "a\rb\rc\nd\ne", {"a", "b", "c", "d", "e"}},
    {"LF ends, then CR ends", "a\nb\nc\rd\re\n", {"a", "b", "c", "d", "e"}},
    {"leading blank lines", "\n\n\r\nfirst\nsecond", {"first", "second"}},
    {"no final line break", "one\ntwo", {"one", "two"}},
    {"white space only", "a\n   \n\t\nb", {"a", "   ", "\t", "b"}},
    {"NUL ends the text", std::string("a\nb\0c\nd", 7), {"a", "b"}},
    {"NUL first", std::string("\0abc", 4), {}},
    {"byte-order mark kept", "\xEF\xBB\xBF[ti:x]\nb", {"\xEF\xBB\xBF[ti:x]", "b"}},
    {"UTF-16 stops at the first NUL", std::string("\xFF\xFE[\0a\0", 6), {"\xFF\xFE["}},
    {"line breaks only", "\r\n\n\r", {}},
    {"empty", "", {}},
};

TEST(Loader, SplitsIntoNumberedNonEmptyLines) {
  for (const SplitCase& c : kSplitCases) {
    TempFile file(c.bytes);
    LrcManager store;
    EXPECT_EQ(store.LoadFile(file.path()), 1) << c.name;
    EXPECT_EQ(store.sourceLines(), c.lines) << c.name;
    EXPECT_EQ(store.filePath(), file.path()) << c.name;
  }
}

TEST(Loader, TokenizesAndBuildsEveryLine) {
  TempFile file("[ti:Song]\n[00:01.00]one\n[00:02.00]{M}a{W}b\nplain\n");
  LrcManager store;
  ASSERT_EQ(store.LoadFile(file.path()), 1);
  EXPECT_EQ(store.sourceLines().size(), 4u);
  EXPECT_EQ(store.idTags().at("ti"), "Song");
  EXPECT_EQ(store.timedTexts().size(), 2u);
  ASSERT_EQ(store.lyricLines().size(), 2u);
  EXPECT_EQ(store.lyricLines()[1].second.partCount, 2);
}

TEST(Loader, AFailedBuildKeepsEveryTableAsFarAsItGot) {
  TempFile file("[00:01.00]a\n[00:02.00]{M}a{W}b{C}c\n[00:03.00]c\n[ti:after]\n");
  LrcManager store;
  EXPECT_EQ(store.LoadFile(file.path()), 0);
  EXPECT_EQ(store.sourceLines().size(), 4u);  // every line of the file
  EXPECT_EQ(store.timedTexts().size(), 3u);
  EXPECT_EQ(store.idTags().size(), 1u);
  EXPECT_EQ(store.lyricLines().size(), 2u);  // up to the failing line
  EXPECT_EQ(store.filePath(), file.path());
  EXPECT_EQ(store.Reload(), 0);  // the same file fails the same way
}

// ID tags out of order are sorted by their names' bytes as unsigned values,
// the last of each name kept: names alike in their first 8 bytes in a bucket
// too big for the sort's buffer and in one that fits it, names of every
// length up to 8, UTF-8 names among them, each name stored up to three times.
TEST(Loader, IdTagsOutOfOrderKeepTheLastOfEachNameInByteOrder) {
  std::vector<std::string> names;
  for (int i = 0; i < 20000; ++i)
    names.push_back(std::string("sharedprefix").append(std::to_string(i * 7919 % 20000)));
  for (int i = 0; i < 3000; ++i) names.push_back(std::string("abcdefgh").append(std::to_string(i)));
  for (int i = 0; i < 5000; ++i) {
    std::string name = "k";
    for (int rest = i; rest > 0; rest /= 7) name += static_cast<char>('a' + rest % 7);
    names.push_back(name);
  }
  for (int i = 0; i < 300; ++i) names.push_back(std::string("k\xC3\xA9").append(std::to_string(i)));
  std::mt19937 random(20);
  std::vector<std::pair<std::string, std::string>> tags;
  for (const std::string& name : names) {
    for (auto copy = random() % 3; copy < 3; ++copy) tags.emplace_back(name, "");
  }
  std::shuffle(tags.begin(), tags.end(), random);
  std::string bytes;
  std::map<std::string, std::string> lastOfEach;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    // A value that ends in a digit would make the tag a time tag.
    const std::string value = std::to_string(i).append("v");
    bytes.append("[").append(tags[i].first).append(":").append(value).append("]\n");
    lastOfEach[tags[i].first] = value;
  }
  TempFile file(bytes);
  LrcManager store;
  ASSERT_EQ(store.LoadFile(file.path()), 1);
  ASSERT_EQ(store.idTags().size(), lastOfEach.size());
  EXPECT_TRUE(store.idTags() == lastOfEach);
}

TEST(Loader, MissingFilesAndDirectoriesLeaveAnEmptyStoreAndTheOldPath) {
  const std::string goodBytes = "[ti:t]\n[00:01.00]x<00:01.50>y\n[00:02.00][00:03.00]line\n";
  TempFile good(goodBytes);
  LrcManager store;
  ASSERT_EQ(store.LoadFile(good.path()), 1);
  const std::vector<std::string> unusable = {good.folder() + "/missing.lrc", good.folder(), ""};
  for (const std::string& path : unusable) {
    EXPECT_EQ(store.LoadFile(path), 0) << path;
    EXPECT_TRUE(store.sourceLines().empty()) << path;
    EXPECT_TRUE(store.timedTexts().empty()) << path;
    EXPECT_TRUE(store.lyricLines().empty()) << path;
    EXPECT_TRUE(store.idTags().empty()) << path;
    EXPECT_EQ(store.filePath(), good.path()) << path;
    EXPECT_EQ(store.ShowLyric(5000), 0);
    EXPECT_EQ(store.GetLyric(-1), "");
    // No table keeps memory: only the read buffer, the file's bytes and a NUL, stays.
    EXPECT_LE(store.MemoryInUse(), goodBytes.size() + 1) << path;
  }
  // Reload goes back to the file of the last load that opened one.
  EXPECT_EQ(store.Reload(), 1);
  EXPECT_EQ(store.sourceLines(),
            (Lines{"[ti:t]", "[00:01.00]x<00:01.50>y", "[00:02.00][00:03.00]line"}));
}

TEST(Loader, ReloadBeforeAnyLoadFails) {
  LrcManager store;
  EXPECT_EQ(store.Reload(), 0);
  EXPECT_EQ(store.filePath(), "");
}

TEST(Loader, ReloadReadsTheFileAsItIsNow) {
  TempFile file("[00:01.00]old\n");
  LrcManager store;
  ASSERT_EQ(store.LoadFile(file.path()), 1);
  file.Write("[00:02.00]new\n[00:03.00]more\n");
  EXPECT_EQ(store.Reload(), 1);
  EXPECT_EQ(store.timedTexts().size(), 2u);
  EXPECT_EQ(store.timedTexts().begin()->second, "new");
}

TEST(Loader, NothingOfAnEarlierFileSurvives) {
  TempFile first("[ti:one]\n[00:01.00]a\n[00:05.00]b\n");
  TempFile second("just text\n");
  LrcManager store;
  ASSERT_EQ(store.LoadFile(first.path()), 1);
  ASSERT_EQ(store.LoadFile(second.path()), 1);
  EXPECT_TRUE(store.idTags().empty());
  EXPECT_TRUE(store.timedTexts().empty());
  EXPECT_TRUE(store.lyricLines().empty());
  EXPECT_EQ(store.sourceLines(), (Lines{"just text"}));
}

// The destructor sends its one message before the tables go.
std::vector<std::string> g_debugMessages;
void RecordDebugMessage(const char* message) { g_debugMessages.emplace_back(message); }

TEST(Lifecycle, DestructionSendsOneDebugMessage) {
  g_debugMessages.clear();
  {
    LrcManager store(&RecordDebugMessage);
    EXPECT_TRUE(g_debugMessages.empty());
  }
  EXPECT_EQ(g_debugMessages, (std::vector<std::string>{"~LrcManager()!!"}));
}

}  // namespace
