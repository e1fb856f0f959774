// The flat tables behind timedTexts and idTags: key order, one entry per key,
// the value stored last kept, also for keys that come out of order.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "Lrcmanager.h"
#include "test_support.h"

namespace {

using Table = SortedTable<std::int32_t, std::string>;

std::vector<std::pair<std::int32_t, std::string>> Entries(const Table& table) {
  return {table.begin(), table.end()};
}

TEST(SortedTable, AgreesWithAnOrderedMapOnRandomStores) {
  std::mt19937 random(424242);
  for (int round = 0; round < 2000; ++round) {
    Table table;
    std::map<std::int32_t, std::string> want;
    // A few entries out of order sort in place, more through a buffer.
    const int stores = std::uniform_int_distribution<int>(0, round % 4 == 0 ? 600 : 40)(random);
    // Mostly ascending keys with now and then a step back or a repeat.
    std::int32_t key = std::uniform_int_distribution<int>(-5, 5)(random);
    for (int k = 0; k < stores; ++k) {
      key += std::uniform_int_distribution<int>(-3, 4)(random);
      const std::string value = std::to_string(round) + "." + std::to_string(k);
      table.Store(key, value);
      want.insert_or_assign(key, value);
      if (std::uniform_int_distribution<int>(0, 9)(random) == 0) table.Settle();
    }
    table.Settle();
    ASSERT_EQ(Entries(table),
              (std::vector<std::pair<std::int32_t, std::string>>(want.begin(), want.end())))
        << "round " << round;
    for (std::int32_t probe = key - 50; probe <= key + 50; ++probe) {
      const auto found = want.find(probe);
      ASSERT_EQ(table.contains(probe), found != want.end()) << "round " << round;
      if (found != want.end()) {
        ASSERT_EQ(table.at(probe), found->second);
      }
    }
  }
}

TEST(SortedTable, AtThrowsForAnAbsentKeyAndFindLeavesTheTable) {
  const Table table{{2, "b"}, {1, "a"}};
  EXPECT_THROW(table.at(3), std::out_of_range);
  EXPECT_EQ(table.find(3), table.end());
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table.front().second, "a");
}

// A file whose time tags run backwards, with repeats, loads as the ordered map would.
TEST(SortedTable, FileInReverseOrderLoadsInKeyOrderWithTheLastTextKept) {
  std::string text;
  for (int second = 59; second >= 0; --second) {
    text += "[00:" + std::string(second < 10 ? "0" : "") + std::to_string(second) + ".00]t" +
            std::to_string(second) + "\r\n";
  }
  text += "[00:30.00]again\r\n[00:59.00]last\r\n[ti:b]\r\n[ar:x]\r\n[ti:a]\r\n";
  testing_support::TempFile file(text);
  LrcManager store;
  ASSERT_EQ(store.LoadFile(file.path()), 1);
  ASSERT_EQ(store.timedTexts().size(), 60u);
  std::int32_t expected = 0;
  for (const auto& [time, value] : store.timedTexts()) {
    EXPECT_EQ(time, expected);
    expected += 1000;
  }
  EXPECT_EQ(store.timedTexts().at(30000), "again");
  EXPECT_EQ(store.timedTexts().at(59000), "last");
  EXPECT_EQ(store.timedTexts().at(0), "t0");
  EXPECT_EQ(store.idTags(), (LrcManager::IdTagTable{{"ar", "x"}, {"ti", "a"}}));
  EXPECT_EQ(store.lyricLines().size(), 60u);
  EXPECT_EQ(store.lyricLines().back().second.partText[0], "last");
}

}  // namespace
