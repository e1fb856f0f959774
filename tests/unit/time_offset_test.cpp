// The file's time offset: "[offset:N]" read from the stored lines by its own rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Lrcmanager.h"
#include "test_support.h"

namespace {

// One file's bytes and the offset expected once they are loaded.
struct OffsetCase {
  const char* name;
  // A std::string rather than a char pointer, because one case holds a NUL in the middle of its
  // bytes.
  std::string bytes;
  // In milliseconds. 0 stands for a missing tag, a malformed one and a real "[offset:0]" alike, so
  // the answer cannot tell them apart.
  std::int32_t offset;
};

// The limit is one day either way: 24 * 60 * 60 * 1000 = 86400000 is kept, and 86400001 counts as
// malformed, giving 0 rather than the nearest limit.
const OffsetCase kOffsetCases[] = {
    {"none", "[ti:Song]\n[00:01.00]a", 0},
    {"positive", "[offset:250]\n[00:01.00]a", 250},
    {"negative", "[offset:-1500]\n[00:01.00]a", -1500},
    {"plus sign", "[offset:+40]", 40},
    {"name in any ASCII case", "[OFFset:250]", 250},
    {"spaces around the number", "[offset: 250 ]", 250},
    {"tab and space after the sign", "[offset:-\t 7]", -7},
    {"zero", "[offset:0]", 0},
    {"the last well-formed one counts", "[offset:100]\n[offset:200]", 200},
    {"two on one line", "[offset:100][offset:300]", 300},
    {"a malformed later one does not undo it", "[offset:100]\n[offset:abc]", 100},
    {"after another tag on its line", "[ti:Song][offset:-20]", -20},
    {"before another tag, whose name it runs into", "[offset:500][ti:Song]", 500},
    {"a full day is kept", "[offset:86400000]", 86400000},
    {"a full day back is kept", "[offset:-86400000]", -86400000},
    {"leading zeros", "[offset:0000000000000012]", 12},
    // malformed: no offset
    {"letters", "[offset:abc]", 0},
    {"a fraction", "[offset:1.5]", 0},
    {"beyond a day", "[offset:86400001]", 0},
    {"beyond int", "[offset:99999999999999999999]", 0},
    {"unclosed", "[offset:250", 0},
    {"unclosed before another tag", "[offset:250[ti:x]", 0},
    {"empty", "[offset:]", 0},
    {"sign only", "[offset:-]", 0},
    {"two signs", "[offset:+-5]", 0},
    {"space inside the name", "[off set:5]", 0},
    {"space before the colon", "[offset :5]", 0},
    {"other name", "[offsets:5]", 0},
    {"after the first NUL", std::string("[ti:a]\n\0[offset:9]", 19), 0},
};

TEST(TimeOffset, ReadFromTheStoredLines) {
  testing_support::ExpectAnswerOfEachLoad(
      kOffsetCases, &OffsetCase::offset,
      [](const LrcManager& store) { return store.timeOffset(); });
}

// One store takes all three loads, so a value left over from the load before would show.
TEST(TimeOffset, ChangesNoOtherAnswerAndGoesWithTheNextLoad) {
  LrcManager store;
  store.LoadText("[00:01.00]a\n[00:02.00]b");
  const std::string before = store.GetLyric(-1);
  store.LoadText("[offset:700]\n[00:01.00]a\n[00:02.00]b");
  EXPECT_EQ(store.timeOffset(), 700);
  EXPECT_EQ(store.GetLyric(-1), before);
  EXPECT_EQ(store.ShowLyric(1500), 1);
  store.LoadText("[00:01.00]a");
  EXPECT_EQ(store.timeOffset(), 0);
}

TEST(TimeOffset, KeptByALoadThatStopsAtAThirdPart) {
  LrcManager store;
  // The third part makes the load return 0, yet the offset read from the line above must remain.
  EXPECT_EQ(store.LoadText("[offset:30]\n[00:01.00]{M}a{W}b{C}c"), 0);
  EXPECT_EQ(store.timeOffset(), 30);
}

}  // namespace
