// Running out of memory, tested as SQLite tests it: the nth allocation fails,
// for n = 1, 2, 3, ... until a load of a word-timed duet gets through. At
// every n the load answers 0, the store holds only what the new file stored
// before the failure and answers every query as the plain walks over its tables do, the
// next load and a reload succeed, and nothing leaks. Each n is run twice:
// with only the nth allocation failing, and with every allocation from the
// nth on failing (memory has run out). Through the exports the same, and no
// failure of a query escapes: it answers as it does with memory, or as an
// empty store.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "../common/temp_folder.h"
#include "../common/time_tag.h"
#include "Lrcmanager.h"
#include "Sonvex.h"
#include "alloc_hook.h"
#include "input_check.h"
#include "store_checks.h"

namespace {

using alloc_hook::Mode;

const std::string kDuet = SONVEX_SOURCE_DIR "/tests/robustness/fixtures/duet-words.lrc";
const std::string kGbkDuet = SONVEX_SOURCE_DIR "/tests/robustness/fixtures/duet-words-gbk.lrc";
const std::string kPrevious = SONVEX_SOURCE_DIR "/tests/fixtures/four-voices.lrc";
const std::string kPreviousText = "harbour bell";  // in kPrevious, in no other file loaded here

const char* ModeName(Mode mode) {
  return mode == Mode::Once ? "one allocation fails" : "memory runs out";
}

// Word-timed files: our duet, and a corpus file with word tags (Apache-2.0).
std::vector<std::string> WordTimedFiles() {
  std::vector<std::string> files{kDuet};
  const std::string corpus = SONVEX_CORPUS_DIR "/019-utf8-enhanced-word-tags-ms3.lrc";
  if (std::filesystem::exists(corpus)) files.push_back(corpus);
  return files;
}

// Two parts of 80 words whose times go back and forth, for the query index:
// its minima are memory of the load too. The first part's tags are of one
// length, so its words stay apart in the file; the second's are of two and
// three fraction digits in turn, so its words are joined in the arena.
std::string UnorderedWords() {
  std::string bytes = "[00:01.00]";
  for (std::int64_t k = 0; k < 80; ++k) {
    bytes += TimeTag((2 + k * 37 % 50) * 1000 + k % 10 * 100, '<', '>') + "w";
  }
  bytes += "\n[01:00.00]";
  for (std::int64_t k = 0; k < 80; ++k) {
    const std::string tag = TimeTag((61 + k * 37 % 50) * 1000 + k % 10 * 100, '<', '>');
    bytes += (k % 2 == 0 ? tag : tag.substr(0, tag.size() - 1) + "0>") + "w";
  }
  return bytes;
}

// The failures recorded so far in this test: allocations of gtest's own that
// stay alive, so the leak check counts only where nothing failed.
int RecordedFailures() {
  return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

// Every value each key can hold at some moment of a load: what the tokenizer
// stores for each line on its own.
struct PossibleValues {
  std::map<std::int32_t, std::set<std::string>> timed;
  std::map<std::string, std::set<std::string>> ids;
};

PossibleValues ValuesOf(const LrcManager& loaded) {
  PossibleValues values;
  for (const std::string_view line : loaded.sourceLines()) {
    LrcManager single;
    single.LoadText(line);  // a line of a file: no line breaks, no NUL
    for (const auto& [time, text] : single.timedTexts())
      values.timed[time].insert(std::string(text));
    for (const auto& [name, value] : single.idTags()) {
      values.ids[std::string(name)].insert(std::string(value));
    }
  }
  return values;
}

// What a load that failed may leave: a leading part of the file's lines, tags
// that its lines store, and a leading part of its built lines, the last of
// which may be half built. Nothing of the file loaded before.
std::string CheckPartOf(const LrcManager& partial, const LrcManager& full,
                        const PossibleValues& values) {
  const auto& lines = partial.sourceLines();
  if (lines.size() > full.sourceLines().size() ||
      !std::equal(lines.begin(), lines.end(), full.sourceLines().begin())) {
    return "sourceLines is not a leading part of the file's lines";
  }
  for (const auto& [time, text] : partial.timedTexts()) {
    const auto found = values.timed.find(time);
    if (found == values.timed.end() || found->second.count(std::string(text)) == 0) {
      return "timedTexts holds " + std::to_string(time) + " -> " + std::string(text) +
             ", which no line stores";
    }
  }
  for (const auto& [name, value] : partial.idTags()) {
    const auto found = values.ids.find(std::string(name));
    if (found == values.ids.end() || found->second.count(std::string(value)) == 0) {
      return "idTags holds " + std::string(name) + ", which no line stores";
    }
  }
  const auto& built = partial.lyricLines();
  if (!built.empty() && partial.timedTexts() != full.timedTexts()) {
    return "lines were built before every line was read";
  }
  const LrcManager::LineTable fullLines = full.lyricLines();
  for (std::size_t i = 0; i + 1 < built.size(); ++i) {
    if (built[i] != fullLines[i]) return "a line before the failing one differs";
  }
  return {};
}

// How a sweep of n = 1, 2, ... went: at how many n the load failed cleanly,
// and at how many only a nothrow allocation failed, which the load did
// without (it then succeeds in full).
struct Sweep {
  long failed = 0;
  long absorbed = 0;
};

// Loads `path` with the nth allocation failing, n = 1, 2, ..., into a store
// that held another file, until no allocation of the load fails. With
// fromBytes, the file's bytes go through LoadText, which keeps filePath.
// Both stores have the text encoding textEncoding.
Sweep SweepCoreLoad(const std::string& path, Mode mode, bool fromBytes = false,
                    std::int32_t textEncoding = 0) {
  LrcManager reference;
  reference.SetTextEncoding(textEncoding);
  EXPECT_EQ(reference.LoadFile(path), 1);
  const PossibleValues values = ValuesOf(reference);
  Sweep sweep;
  for (long n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails (" + ModeName(mode) + "), file " +
                 path);
    const int failuresBefore = RecordedFailures();
    const long liveBefore = alloc_hook::Live();
    bool done = false;
    {
      LrcManager store;
      store.SetTextEncoding(textEncoding);
      EXPECT_EQ(store.LoadFile(kPrevious), 1);
      // Made before arming: the caller's copy is not the load's.
      std::string argument = fromBytes ? input_check::BytesOf(path) : path;
      alloc_hook::Arm(n, mode);
      const std::int32_t result =
          fromBytes ? store.LoadText(argument) : store.LoadFile(std::move(argument));
      const bool failed = alloc_hook::Disarm();
      if (!failed) {
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(store_checks::SameTables(store, reference));
        EXPECT_EQ(store_checks::Check(store, result), "");
        done = !alloc_hook::NothrowFailed();
        if (!done) ++sweep.absorbed;
      } else {
        ++sweep.failed;
        EXPECT_EQ(result, 0);
        EXPECT_EQ(store.filePath(), fromBytes ? kPrevious : path);
        EXPECT_EQ(CheckPartOf(store, reference, values), "");
        EXPECT_EQ(store_checks::Check(store, result), "");
        // The next load, and a reload, succeed in full.
        EXPECT_EQ(store.LoadFile(path), 1);
        EXPECT_TRUE(store_checks::SameTables(store, reference));
        EXPECT_EQ(store.Reload(), 1);
        EXPECT_TRUE(store_checks::SameTables(store, reference));
      }
    }
    // Everything the load obtained went back, with the store.
    if (RecordedFailures() == failuresBefore) {
      EXPECT_EQ(alloc_hook::Live(), liveBefore);
    }
    if (done) return sweep;
    if (n > 100000) {
      ADD_FAILURE() << "the load never got through";
      return sweep;
    }
  }
}

TEST(AllocationFailure, EveryFailingAllocationFailsTheLoadAndNothingElse) {
  const TempFolder folder;
  std::vector<std::string> files = WordTimedFiles();
  files.push_back(folder.Write("unordered-words.lrc", UnorderedWords()));
  for (const std::string& path : files) {
    for (const Mode mode : {Mode::Once, Mode::FromThere}) {
      const Sweep sweep = SweepCoreLoad(path, mode);
      // The sweep got past the read: a word-timed load allocates the file's
      // buffer, the tokenizer's tables, the parts, words, lines and index.
      EXPECT_GE(sweep.failed, 8);
      std::printf("%s, %s: the load failed cleanly at each of %ld allocations%s\n",
                  std::filesystem::path(path).filename().c_str(), ModeName(mode), sweep.failed,
                  sweep.absorbed == 0 ? ""
                                      : (" and succeeded without " +
                                         std::to_string(sweep.absorbed) + " nothrow allocations")
                                            .c_str());
    }
  }
}

TEST(AllocationFailure, EveryFailingAllocationFailsALoadOfBytesAndNothingElse) {
  // LoadText, as the tools, the fuzzer and the tests load bytes.
  for (const Mode mode : {Mode::Once, Mode::FromThere}) {
    EXPECT_GT(SweepCoreLoad(kDuet, mode, true).failed, 10);
  }
}

TEST(AllocationFailure, EveryFailingAllocationFailsADecodingLoadAndNothingElse) {
  // A GBK file in UTF-8 text: its decoded copy is one more allocation.
  for (const Mode mode : {Mode::Once, Mode::FromThere}) {
    EXPECT_GT(SweepCoreLoad(kGbkDuet, mode, false, 65001).failed, 10);
  }
}

TEST(AllocationFailure, AReloadWithoutMemoryForThePathEmptiesTheStore) {
  LrcManager store;
  ASSERT_EQ(store.LoadFile(kDuet), 1);
  alloc_hook::Arm(1);  // the copy of filePath
  EXPECT_EQ(store.Reload(), 0);
  EXPECT_TRUE(alloc_hook::Disarm());
  EXPECT_TRUE(store.sourceLines().empty() && store.timedTexts().empty() && store.idTags().empty() &&
              store.lyricLines().empty());
  EXPECT_EQ(store.filePath(), kDuet);
  EXPECT_EQ(store_checks::Check(store, 0), "");
  EXPECT_EQ(store.Reload(), 1);
}

TEST(AllocationFailure, ALoadWithoutMemoryForThePathEmptiesTheStore) {
  ASSERT_EQ(LoadLrcFile(kPrevious.c_str()), 1);
  alloc_hook::Arm(1);  // the export's copy of the path
  EXPECT_EQ(LoadLrcFile(kDuet.c_str()), 0);
  EXPECT_TRUE(alloc_hook::Disarm());
  EXPECT_EQ(ShowLyric(INT32_MAX, nullptr), 0);
  EXPECT_EQ(std::string(GetLyric(-1)), "");
  EXPECT_EQ(ReloadLrc(), 1);  // the path of the load before it stays
  EXPECT_NE(std::string(GetLyric(-1)).find(kPreviousText), std::string::npos);
}

// ---- through the exports ----

// The ID tags asked: one of the duet's, and a name longer than a string
// holds without allocating, which no file has.
const char* const kTagNames[] = {"ti", "a name longer than a short string"};

struct ExportAnswers {
  int line = 0;
  int index = -1;
  int karaoke[6] = {};
  std::string text;
  int copied = 0;
  std::string whole;
  int tagLength[2] = {};
  std::string tag[2];
};

// CopyLyric's and GetIdTag's buffer: the duet's texts fit.
using HostBuffer = std::array<char, 1 << 16>;

ExportAnswers AskExports(int timeMs, int n) {
  ExportAnswers answers;
  answers.line = ShowLyric(timeMs, &answers.index);
  ShowLyric2(timeMs, &answers.karaoke[0], &answers.karaoke[1], &answers.karaoke[2],
             &answers.karaoke[3], &answers.karaoke[4], &answers.karaoke[5]);
  answers.text = GetLyric(n);
  HostBuffer buffer{};
  answers.copied = CopyLyric(n, buffer.data(), static_cast<int>(buffer.size()));
  answers.whole = buffer.data();
  for (int k = 0; k < 2; ++k) {
    buffer[0] = '\0';
    answers.tagLength[k] = GetIdTag(kTagNames[k], buffer.data(), static_cast<int>(buffer.size()));
    answers.tag[k] = buffer.data();
  }
  return answers;
}

// Each query with memory failing from its first allocation on: it answers
// either as it does with memory, or as an empty store does.
void ExpectQueriesAnswerWithoutMemory(const std::vector<std::int32_t>& times, int lastNumber) {
  for (const int t : times) {
    for (int n = -2; n <= lastNumber; ++n) {
      SCOPED_TRACE("time " + std::to_string(t) + ", GetLyric(" + std::to_string(n) + ")");
      const ExportAnswers withMemory = AskExports(t, n);

      alloc_hook::Arm(1, Mode::FromThere);
      int index = -1;
      const int line = ShowLyric(t, &index);
      const bool lineFailed = alloc_hook::Disarm();
      EXPECT_EQ(index, line);
      EXPECT_EQ(line, lineFailed ? 0 : withMemory.line);

      int karaoke[6] = {-7, -7, -7, -7, -7, -7};
      alloc_hook::Arm(1, Mode::FromThere);
      ShowLyric2(t, &karaoke[0], &karaoke[1], &karaoke[2], &karaoke[3], &karaoke[4], &karaoke[5]);
      const bool karaokeFailed = alloc_hook::Disarm();
      const int empty[6] = {1, 0, 0, 0, 0, 0};
      for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(karaoke[k], karaokeFailed ? empty[k] : withMemory.karaoke[k]) << "result " << k;
      }

      alloc_hook::Arm(1, Mode::FromThere);
      const char* text = GetLyric(n);
      const bool textFailed = alloc_hook::Disarm();
      EXPECT_EQ(std::string(text), textFailed ? std::string() : withMemory.text);

      // Into the host's buffer: the text, or the empty one; a tag, or none.
      static HostBuffer buffer;
      buffer.fill('x');
      alloc_hook::Arm(1, Mode::FromThere);
      const int copied = CopyLyric(n, buffer.data(), static_cast<int>(buffer.size()));
      const bool copyFailed = alloc_hook::Disarm();
      EXPECT_EQ(copied, copyFailed ? 0 : withMemory.copied);
      EXPECT_EQ(std::string(buffer.data()), copyFailed ? std::string() : withMemory.whole);
      for (int k = 0; k < 2; ++k) {
        buffer[0] = '\0';
        alloc_hook::Arm(1, Mode::FromThere);
        const int tagLength =
            GetIdTag(kTagNames[k], buffer.data(), static_cast<int>(buffer.size()));
        const bool tagFailed = alloc_hook::Disarm();
        EXPECT_EQ(tagLength, tagFailed ? -1 : withMemory.tagLength[k]) << kTagNames[k];
        if (tagLength >= 0) {
          EXPECT_EQ(std::string(buffer.data()), withMemory.tag[k]);
        }
      }
    }
  }
}

TEST(AllocationFailure, TheExportsCatchEveryFailureOfALoad) {
  LrcManager reference;
  ASSERT_EQ(reference.LoadFile(kDuet), 1);
  const std::vector<std::int32_t> times = store_checks::QueryTimes(reference, 12);
  const int lastNumber = store_checks::LastNumberToAsk(reference);

  for (const Mode mode : {Mode::Once, Mode::FromThere}) {
    long failed = 0;
    long absorbed = 0;
    for (long n = 1;; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n) + " fails (" + ModeName(mode) + ")");
      const int failuresBefore = RecordedFailures();
      // The store holds another file, which the failing load must empty away.
      ASSERT_EQ(LoadLrcFile(kPrevious.c_str()), 1);
      const long liveBefore = alloc_hook::Live();
      alloc_hook::Arm(n, mode);
      const int result = LoadLrcFile(kDuet.c_str());
      if (!alloc_hook::Disarm()) {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(std::string(GetLyric(-1)), reference.GetLyric(-1).substr(0, 4095));
        if (!alloc_hook::NothrowFailed()) break;
        ++absorbed;
        continue;
      }
      ++failed;
      EXPECT_EQ(result, 0);
      EXPECT_EQ(std::string(GetLyric(-1)).find(kPreviousText), std::string::npos)
          << "the file loaded before survived the failed load";
      if (n == 1) {
        // The path's copy failed: the store was emptied all the same.
        EXPECT_EQ(ShowLyric(0, nullptr), 0);
        EXPECT_EQ(std::string(GetLyric(-1)), "");
      }
      // Whatever the failed load left, every query answers, also when it
      // runs out of memory itself.
      ExpectQueriesAnswerWithoutMemory(times, lastNumber);
      // The reload runs out of memory at the same place, or gets through.
      alloc_hook::Arm(n, mode);
      const int reloaded = ReloadLrc();
      EXPECT_EQ(reloaded, alloc_hook::Disarm() ? 0 : 1);
      // Then the reload and the next load succeed.
      EXPECT_EQ(ReloadLrc(), 1);
      EXPECT_EQ(LoadLrcFile(kDuet.c_str()), 1);
      EXPECT_EQ(std::string(GetLyric(-1)), reference.GetLyric(-1).substr(0, 4095));
      ASSERT_EQ(LoadLrcFile(kPrevious.c_str()), 1);
      if (RecordedFailures() == failuresBefore) {
        EXPECT_EQ(alloc_hook::Live(), liveBefore);
      }
      ASSERT_LT(n, 100000) << "the load never got through";
    }
    std::printf(
        "exports, %s: LoadLrcFile failed cleanly at each of %ld allocations, succeeded "
        "without %ld nothrow ones\n",
        ModeName(mode), failed, absorbed);
  }
}

TEST(AllocationFailure, TextsOfALoadedStoreNeedNoMemory) {
  LrcManager reference;
  ASSERT_EQ(reference.LoadFile(kDuet), 1);
  ASSERT_EQ(LoadLrcFile(kDuet.c_str()), 1);
  const int lastNumber = store_checks::LastNumberToAsk(reference);
  // GetLyric and CopyLyric write the text where it goes without building it:
  // with every allocation failing they answer in full.
  for (int n = -2; n <= lastNumber; ++n) {
    SCOPED_TRACE("GetLyric(" + std::to_string(n) + ")");
    const std::string whole = reference.GetLyric(n);
    static HostBuffer buffer;
    alloc_hook::Arm(1, Mode::FromThere);
    const char* text = GetLyric(n);
    const int copied = CopyLyric(n, buffer.data(), static_cast<int>(buffer.size()));
    EXPECT_FALSE(alloc_hook::Disarm());
    EXPECT_EQ(std::string(text), whole.substr(0, 4095));
    EXPECT_EQ(copied, static_cast<int>(whole.size()));
    EXPECT_EQ(std::string(buffer.data()), whole);
  }
  ExpectQueriesAnswerWithoutMemory(store_checks::QueryTimes(reference, 12), lastNumber);
}

}  // namespace
