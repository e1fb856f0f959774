// Rules the README states about failed loads and bilingual files, each as it reads there.
#include <gtest/gtest.h>

#include <cstdint>

#include "Lrcmanager.h"

namespace {

TEST(DocumentedRules, ALoadStoppedByAThirdPartKeepsWhatItReadBefore) {
  LrcManager store;
  ASSERT_EQ(store.LoadText("[ti:Song]\n[00:01.00]a\n[00:02.00]{M}b{W}c{C}d\n[00:03.00]e"), 0);
  // Every line was read; the lines before the third part were built.
  EXPECT_EQ(store.ShowLyric(INT32_MAX), 3);
  EXPECT_EQ(store.GetLyric(1), "a");
  EXPECT_EQ(store.GetLyric(-1), "a\r\n");
  EXPECT_EQ(store.lineCount(), 2u);
  EXPECT_EQ(store.idTags(), (LrcManager::IdTagTable{{"ti", "Song"}}));
}

// The two-row display of a bilingual file, with its offset.
TEST(DocumentedRules, ABilingualLineAndItsOffset) {
  LrcManager store;
  store.SetTextEncoding(65001);
  ASSERT_EQ(store.LoadText("[offset:250]\n[00:20.00]Line 3\n[00:28.33]Line 4\n"
                           "[00:28.33]\xE7\xAC\xAC\xE5\x9B\x9B\xE8\xA1\x8C\n[00:30.00]Line 5"),
            1);
  const std::int32_t index = store.ShowLyric(28080 + store.timeOffset());
  ASSERT_EQ(store.TextCount(index), 2);
  EXPECT_EQ(store.TimeText(index, 0), "Line 4");
  EXPECT_EQ(store.TimeText(index, 1), "\xE7\xAC\xAC\xE5\x9B\x9B\xE8\xA1\x8C");  // 第四行
  EXPECT_EQ(store.GetLyric(2), store.TimeText(index, 1));
  EXPECT_EQ(store.ShowLyric(28079 + store.timeOffset()), 1);
}

}  // namespace
