// Small files whose whole lyric is far longer than the file (long_texts.h):
// CopyLyric and GetLyric answer without allocating anything, the text
// measured and its first bytes copied straight into the host's buffer, and
// the core measures the text past what an int holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "../common/case_name.h"
#include "../common/long_texts.h"
#include "../common/temp_folder.h"
#include "Lrcmanager.h"
#include "Sonvex.h"
#include "alloc_hook.h"

void PrintTo(const LongTextCase& c, std::ostream* out) { *out << c.name; }

namespace {

class LongText : public ::testing::TestWithParam<LongTextCase> {};

TEST_P(LongText, IsMeasuredAndCopiedWithoutAllocating) {
  const LongTextCase& c = GetParam();
  const TempFolder folder;
  const std::string path = folder.Write("long.lrc", "");
  ASSERT_EQ(WriteLongTextFile(&c, path.c_str()), 1);
  ASSERT_EQ(LoadLrcFile(path.c_str()), 1);
  // Every allocation fails from here on: a query that made one would answer
  // as an empty store.
  alloc_hook::Arm(1, alloc_hook::Mode::FromThere);
  const char* wrong = CheckLongTextAnswers(&c);
  EXPECT_FALSE(alloc_hook::Disarm()) << "a query allocated";
  EXPECT_EQ(wrong, nullptr) << wrong;

  LrcManager store;
  ASSERT_EQ(store.LoadFile(path), 1);
  EXPECT_EQ(store.LyricLength(-1, UINT64_MAX), static_cast<std::uint64_t>(c.whole));
  EXPECT_EQ(store.LyricLength(-1, 4095), 4095u);
  // The store holds the file and one line for each tag, and no text of its own
  // for the lines.
  EXPECT_LE(store.MemoryInUse(), 4 * 400'000 + 64 * static_cast<std::size_t>(c.tags));
}

INSTANTIATE_TEST_SUITE_P(Files, LongText,
                         ::testing::ValuesIn(kLongTextCases, kLongTextCases + kLongTextCaseCount),
                         CaseName<LongTextCase>);

}  // namespace
