// The queries answer without walking the lines. These tests keep the plain
// walks over the tables as reference implementations and compare the two on
// many random stores and times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../common/reference_walks.h"
#include "../common/store_builders.h"
#include "Builder.h"
#include "FlatStore.h"
#include "Queries.h"

namespace {

using store_builders::StoreLines;
using store_builders::TokenizeLines;

using reference_walks::WalkGetLyric;
using reference_walks::WalkShowLyric;
using reference_walks::WalkShowLyric2;

LineTable RandomLines(std::mt19937& random, int maxLines = 12) {
  const auto pick = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(random);
  };
  LineTable lines;
  std::int32_t start = pick(-3, 3) * 10;
  const int count = pick(0, maxLines);
  for (int i = 0; i < count; ++i) {
    start += pick(1, 4) * 10;
    LyricLine line;
    line.partCount = pick(0, 4) == 0 ? 0 : pick(1, 2);
    for (std::size_t j = 0; j < static_cast<std::size_t>(line.partCount); ++j) {
      line.partRole[j] = pick(0, 2);
      const int items = pick(0, 4);
      std::int32_t time = start + pick(-1, 2) * 5;
      for (int k = 0; k < items; ++k) {
        line.partWords[j].push_back(
            LyricItem{time, std::string(static_cast<std::size_t>(pick(0, 3)), 'w')});
        // The text is the words joined, as a load makes it.
        line.partText[j] += line.partWords[j].back().text;
        time += pick(-1, 3) * 5;  // sometimes equal, sometimes backwards
      }
      line.partEnd[j] = pick(0, 5) == 0 ? start : start + pick(-2, 8) * 5;
    }
    lines.emplace_back(start, line);
  }
  return lines;
}

TEST(ReferenceWalk, ShowLyric2AgreesOnRandomStores) {
  std::mt19937 random(20261222);
  for (int round = 0; round < 3000; ++round) {
    const LineTable lines = RandomLines(random);
    FlatStore store;
    StoreLines(store, lines);
    queries::FollowHint follow;
    std::set<std::int32_t> times = {INT32_MIN, -1, 0, INT32_MAX};
    for (const auto& [start, line] : lines) {
      for (const std::int32_t t : {start, line.partEnd[0], line.partEnd[1]}) {
        times.insert({t - 1, t, t + 1});
      }
      for (const auto& items : line.partWords) {
        for (const LyricItem& item : items)
          times.insert({item.time - 1, item.time, item.time + 1, item.time + 2});
      }
    }
    for (const std::int32_t t : times) {
      const KaraokePosition want = WalkShowLyric2(lines, t);
      const KaraokePosition got = queries::ShowLyric2(store, t, follow);
      ASSERT_EQ(got, want) << "round " << round << " t=" << t << " got " << got.currentPart << ","
                           << got.currentPercent << "," << got.currentRole << "," << got.nextPart
                           << "," << got.nextPercent << "," << got.nextRole << " want "
                           << want.currentPart << "," << want.currentPercent << ","
                           << want.currentRole << "," << want.nextPart << "," << want.nextPercent
                           << "," << want.nextRole;
    }
  }
}

// Stores of hundreds of parts, so that searches cross many blocks of the index.
TEST(ReferenceWalk, ShowLyric2AgreesOnLargeRandomStores) {
  std::mt19937 random(31337);
  for (int round = 0; round < 150; ++round) {
    LineTable lines = RandomLines(random, 400);
    // Now and then a part held long, so that the part current at a time may
    // lie many blocks before the line that has begun last.
    for (auto& [start, line] : lines) {
      if (std::uniform_int_distribution<int>(0, 40)(random) == 0) {
        line.partEnd[0] = start + std::uniform_int_distribution<std::int32_t>(0, 8000)(random);
      }
    }
    FlatStore store;
    StoreLines(store, lines);
    queries::FollowHint follow;
    if (lines.empty()) continue;
    const std::int32_t first = lines.front().first - 20;
    const std::int32_t last = lines.back().first + 60;
    for (int k = 0; k < 300; ++k) {
      const std::int32_t t = std::uniform_int_distribution<std::int32_t>(first, last)(random);
      const KaraokePosition want = WalkShowLyric2(lines, t);
      const KaraokePosition got = queries::ShowLyric2(store, t, follow);
      ASSERT_EQ(got, want) << "round " << round << " t=" << t;
    }
  }
}

// Display ticks in order, a few milliseconds apart, now and then a jump ahead
// or back, over stores where lines without parts come in runs: the follow
// hint reads the lines near the last tick and turns to the index past them.
TEST(ReferenceWalk, ShowLyric2FollowsTicksInOrder) {
  std::mt19937 random(4242);
  const auto pick = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(random);
  };
  for (int round = 0; round < 60; ++round) {
    LineTable lines = RandomLines(random, 300);
    if (lines.empty()) continue;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (pick(0, 12) != 0) continue;
      for (std::size_t k = i, run = static_cast<std::size_t>(pick(1, 12));
           k < lines.size() && run > 0; ++k, --run) {
        lines[k].second = LyricLine{};
      }
    }
    FlatStore store;
    StoreLines(store, lines);
    queries::FollowHint follow;
    std::int32_t t = lines.front().first - 20;
    const std::int32_t last = lines.back().first + 60;
    while (t < last) {
      const KaraokePosition want = WalkShowLyric2(lines, t);
      const KaraokePosition got = queries::ShowLyric2(store, t, follow);
      ASSERT_EQ(got, want) << "round " << round << " t=" << t;
      const int move = pick(0, 40);
      t += move == 0 ? -pick(1, 200) : move == 1 ? pick(50, 2000) : pick(1, 15);
    }
  }
}

TEST(ReferenceWalk, GetLyricPartsAgreeOnRandomStores) {
  std::mt19937 random(7);
  for (int round = 0; round < 500; ++round) {
    const LineTable lines = RandomLines(random);
    FlatStore store;
    TokenizeLines(store, {"[00:00.00]timed"});  // serve parts, not source lines
    StoreLines(store, lines);
    for (std::int32_t n = -3; n < 30; ++n) {
      if (n == -1) continue;
      ASSERT_EQ(queries::GetLyric(store, n), WalkGetLyric(store, n))
          << "round " << round << " n=" << n;
    }
  }
}

TEST(ReferenceWalk, ShowLyricAgreesWithTheWalkOverTimedTexts) {
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    FlatStore store;
    const int tags = std::uniform_int_distribution<int>(0, 8)(random);
    std::vector<std::string> lines;
    for (int k = 0; k < tags; ++k) {
      lines.push_back("[0:" + std::to_string(std::uniform_int_distribution<int>(-5, 20)(random)) +
                      "]x");
    }
    TokenizeLines(store, lines);
    BuildLines(store, nullptr);
    for (std::int32_t t = -7000; t <= 22000; t += 500) {
      ASSERT_EQ(queries::ShowLyric(store, t), WalkShowLyric(store, t))
          << "round " << round << " t=" << t;
    }
  }
}

// Hundreds of time tags, so that the search crosses many runs of its fence;
// before the build and after it.
TEST(ReferenceWalk, ShowLyricAgreesOnManyTimeTags) {
  std::mt19937 random(12);
  const auto pick = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(random);
  };
  for (int round = 0; round < 60; ++round) {
    FlatStore store;
    const int tags = pick(0, 700);
    std::vector<std::string> lines;
    for (int k = 0; k < tags; ++k) {
      // Built piece by piece: GCC 12 warns wrongly about a chain of + here.
      std::string line = "[";
      line += std::to_string(pick(-1, 9));
      line += ':';
      line += std::to_string(pick(0, 59));
      line += "]x";
      lines.push_back(line);
    }
    TokenizeLines(store, lines);
    for (const bool built : {false, true}) {
      if (built) BuildLines(store, nullptr);
      for (std::int32_t t = -70000; t <= 620000; t += 997) {
        ASSERT_EQ(queries::ShowLyric(store, t), WalkShowLyric(store, t))
            << "round " << round << " built=" << built << " t=" << t;
      }
    }
  }
}

}  // namespace
