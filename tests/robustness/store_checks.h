// Rules that hold for every store, whatever file it was loaded from and
// whether the load succeeded or stopped half-way, and a pass that asks every
// query at the times that matter and compares each answer with a plain walk
// over the tables, step by step as the rules of each query read. Shared by the
// robustness tests and the fuzzer: each check returns the first rule broken,
// or the empty text.
#ifndef SONVEX_STORE_CHECKS_H
#define SONVEX_STORE_CHECKS_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "../common/reference_walks.h"
#include "Lrcmanager.h"

namespace store_checks {

using Limits = std::numeric_limits<std::int32_t>;

using reference_walks::WalkGetLyric;
using reference_walks::WalkShowLyric;

inline KaraokePosition WalkShowLyric2(const LrcManager& store, std::int32_t t) {
  return reference_walks::WalkShowLyric2(store.lyricLines(), t, store.utf8Text());
}

// ---- what to ask ----

inline std::int32_t PartCount(const LrcManager& store) {
  std::int32_t parts = 0;
  for (const auto& entry : store.lyricLines()) parts += std::clamp(entry.second.partCount, 0, 2);
  return parts;
}

// The numbers worth giving GetLyric: -2 up to one past the last part or line.
inline std::int32_t LastNumberToAsk(const LrcManager& store) {
  const std::int32_t lines = static_cast<std::int32_t>(
      std::min<std::size_t>(store.sourceLines().size(), Limits::max() - 1));
  return std::max(PartCount(store), lines) + 1;
}

// The times worth asking about: every key, word time and part end with its
// neighbours, and INT_MIN, -1, 0, INT_MAX. When there are more than `limit`,
// an even sample of them (the four fixed ones always stay).
inline std::vector<std::int32_t> QueryTimes(
    const LrcManager& store, std::size_t limit = std::numeric_limits<std::size_t>::max()) {
  std::vector<std::int32_t> times;
  const auto addAround = [&times](std::int32_t t) {
    times.push_back(t);
    if (t > Limits::min()) times.push_back(t - 1);
    if (t < Limits::max()) times.push_back(t + 1);
  };
  for (const auto& entry : store.timedTexts()) addAround(entry.first);
  for (const auto& [start, line] : store.lyricLines()) {
    for (std::size_t k = 0; k < 2; ++k) {
      addAround(line.partEnd[k]);
      for (const LyricItem& item : line.partWords[k]) addAround(item.time);
    }
  }
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  if (times.size() > limit && limit > 0) {
    std::vector<std::int32_t> sample;
    const std::size_t step = times.size() / limit + 1;
    for (std::size_t i = 0; i < times.size(); i += step) sample.push_back(times[i]);
    times = std::move(sample);
  }
  for (const std::int32_t t : {Limits::min(), -1, 0, Limits::max()}) times.push_back(t);
  return times;
}

// ---- the rules ----

inline bool HasBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

inline bool IsRole(std::int32_t role) { return role >= RoleMale && role <= RoleChorus; }

// The tables: what the loader, the tokenizer and the builder may leave, also
// when a load stopped half-way. `complete` is true after a load that returned 1.
inline std::string CheckTables(const LrcManager& store, bool complete) {
  for (const std::string_view line : store.sourceLines()) {
    if (line.empty() || HasBreakOrNul(line)) return "a source line is empty or holds a line break";
  }
  for (const auto& [name, value] : store.idTags()) {
    if (name.empty() || value.empty()) return "an ID tag with an empty name or value";
    if (HasBreakOrNul(name) || HasBreakOrNul(value)) return "an ID tag holds a line break";
  }
  for (const auto& entry : store.timedTexts()) {
    if (HasBreakOrNul(entry.second)) return "a timed text holds a line break";
  }
  // The builder goes through timedTexts in order: the lines are built for a
  // leading run of its keys, all of them when the load succeeded.
  const LrcManager::LineTable& lines = store.lyricLines();
  if (lines.size() > store.timedTexts().size()) return "more lines than timed texts";
  if (complete && lines.size() != store.timedTexts().size()) return "a line was not built";
  auto key = store.timedTexts().begin();
  for (const auto& [start, line] : lines) {
    if (start != key->first) return "a line's start time is not the next timed text's";
    ++key;
    if (line.partCount < 0 || line.partCount > 2) return "a line of more than two parts";
    if (!IsRole(line.partRole[0]) || !IsRole(line.partRole[1])) return "a role out of range";
    for (std::size_t k = 0; k < 2; ++k) {
      if (HasBreakOrNul(line.partText[k])) return "a part text holds a line break";
      if (line.partEnd[k] == -1) return "a part end of -1";
      std::string joined;
      for (const LyricItem& item : line.partWords[k]) joined += item.text;
      // A part whose last word tag read as a negative time, or whose end would
      // be -1, keeps an empty text beside its items (the builder stops the part
      // there): only a text that was set is checked.
      if (static_cast<std::int32_t>(k) < line.partCount && !line.partText[k].empty() &&
          joined != line.partText[k]) {
        return "a part text is not its items' texts joined";
      }
    }
  }
  return {};
}

inline std::string Show(const KaraokePosition& p) {
  return std::to_string(p.currentPart) + "," + std::to_string(p.currentPercent) + "," +
         std::to_string(p.currentRole) + "," + std::to_string(p.nextPart) + "," +
         std::to_string(p.nextPercent) + "," + std::to_string(p.nextRole);
}

// Every query at every time in `times`, and GetLyric for -2 to one past the
// last part or line, each compared with the plain walk. A walk costs a
// pass over the lines and their items: the walks are compared at as many of
// the times as `walkBudget` visits pay for, evenly spread (the fixed times
// always, and never fewer than 8).
inline std::string CheckQueries(const LrcManager& store, const std::vector<std::int32_t>& times,
                                std::size_t walkBudget = 20000000) {
  const LrcManager::LineTable lines = store.lyricLines();
  std::size_t walkCost = lines.size() + store.timedTexts().size() + 1;
  for (const auto& entry : lines) {
    walkCost += entry.second.partWords[0].size() + entry.second.partWords[1].size();
  }
  const std::size_t walks = std::max<std::size_t>(8, walkBudget / walkCost);
  const std::size_t walkStep = times.size() / walks + 1;
  for (std::size_t i = 0; i < times.size(); ++i) {
    const std::int32_t t = times[i];
    const bool walk = i % walkStep == 0 || i + 4 >= times.size();
    const std::int32_t line = store.ShowLyric(t);
    if (walk && line != WalkShowLyric(store, t)) {
      return "ShowLyric(" + std::to_string(t) + ") = " + std::to_string(line) +
             ", the walk gives " + std::to_string(WalkShowLyric(store, t));
    }
    const KaraokePosition position = store.ShowLyric2(t);
    if (walk) {
      const KaraokePosition expected = reference_walks::WalkShowLyric2(lines, t, store.utf8Text());
      if (position != expected) {
        return "ShowLyric2(" + std::to_string(t) + ") = " + Show(position) + ", the walk gives " +
               Show(expected);
      }
    }
  }
  // GetLyric(-1), and every part or line number, against one walk over the lines.
  if (store.GetLyric(-1) != WalkGetLyric(store, -1)) return "GetLyric(-1)";
  std::vector<std::string_view> pieces;
  if (store.timedTexts().empty()) {
    for (const std::string_view line : store.sourceLines()) pieces.push_back(line);
  } else {
    for (const auto& entry : lines) {
      const LyricLine& line = entry.second;
      for (std::size_t k = 0; k < static_cast<std::size_t>(std::clamp(line.partCount, 0, 2)); ++k) {
        pieces.push_back(line.partText[k].empty() ? std::string_view(" ") : line.partText[k]);
      }
    }
  }
  const std::int32_t last = LastNumberToAsk(store);
  for (std::int32_t n = -2; n <= last; ++n) {
    if (n == -1) continue;
    const std::string_view expected = n >= 1 && static_cast<std::size_t>(n) <= pieces.size()
                                          ? pieces[static_cast<std::size_t>(n) - 1]
                                          : std::string_view();
    if (store.GetLyric(n) != expected) return "GetLyric(" + std::to_string(n) + ")";
  }
  for (const std::int32_t n : {Limits::min(), -3, Limits::max()}) {
    if (!store.GetLyric(n).empty()) return "GetLyric(" + std::to_string(n) + ") is not empty";
  }
  return {};
}

inline std::string Check(const LrcManager& store, std::int32_t loadResult,
                         std::size_t timeLimit = std::numeric_limits<std::size_t>::max(),
                         std::size_t walkBudget = 20000000) {
  if (loadResult != 0 && loadResult != 1) return "a load returned neither 0 nor 1";
  std::string problem = CheckTables(store, loadResult == 1);
  if (problem.empty()) problem = CheckQueries(store, QueryTimes(store, timeLimit), walkBudget);
  return problem;
}

inline bool SameTables(const LrcManager& a, const LrcManager& b) {
  return a.sourceLines() == b.sourceLines() && a.idTags() == b.idTags() &&
         a.timedTexts() == b.timedTexts() && a.lyricLines() == b.lyricLines();
}

}  // namespace store_checks

#endif
