// The queries as their rules read, step by step: plain walks over the store's
// tables, with the core's answers to the cases the rules leave open. The tests
// and the fuzzer compare the core's fast answers with these.
#ifndef SONVEX_REFERENCE_WALKS_H
#define SONVEX_REFERENCE_WALKS_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "FlatStore.h"
#include "Lrcmanager.h"
#include "Text.h"

namespace reference_walks {

using Limits = std::numeric_limits<std::int32_t>;

// ShowLyric: the cursor walk over timedTexts.
inline std::int32_t WalkShowLyric(const TimedTextView& timed, std::int32_t t) {
  std::int32_t position = 1;
  for (auto cursor = timed.begin(); cursor != timed.end();) {
    ++cursor;
    if (cursor != timed.end() && cursor->first > t) return position;
    ++position;
  }
  return position - 1;
}

// What a word weighs: its bytes; in UTF-8 text (well-formed), 2 for each
// wide character and 1 for any other.
inline std::int64_t WalkWeight(std::string_view text, bool utf8Text) {
  if (!utf8Text) return static_cast<std::int64_t>(text.size());
  std::int64_t weight = 0;
  for (std::size_t at = 0; at < text.size();) {
    const sonvex::text::Character c = sonvex::text::NextUtf8(text, at);
    weight += sonvex::text::CharacterWeight(c.codePoint);
    at += c.length;
  }
  return weight;
}

// The highlight of part j at t, with the core's answers to the cases the
// rules leave open: a part of no length is fully sung, an item of no duration counts
// as sung at its time, and no counted bytes give 0.
inline std::int32_t WalkPercent(const LyricLine& line, std::size_t j, std::int64_t start,
                                std::int64_t t, bool utf8Text = false) {
  const std::vector<LyricItem>& items = line.partWords[j];
  if (items.size() <= 1) {
    const std::int64_t divisor = std::int64_t{line.partEnd[j]} - start;
    if (divisor == 0) return 100;
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>((t - start) * 100 / divisor, Limits::min(), Limits::max()));
  }
  if (items[0].time >= t) return 0;
  double a = 0;
  std::int64_t b = 0;
  for (std::size_t k = 0; k + 1 < items.size(); ++k) {
    const std::int64_t sk = items[k].time;
    const std::int64_t sk1 = items[k + 1].time;
    const auto len = static_cast<double>(WalkWeight(items[k].text, utf8Text));
    if (sk <= t && t <= sk1) {
      const double share =
          sk1 == sk ? len * 100.0
                    : len * 100.0 * static_cast<double>(t - sk) / static_cast<double>(sk1 - sk);
      a = std::trunc(share + (static_cast<double>(b * 100) + 0.5));
    }
    b += WalkWeight(items[k].text, utf8Text);
  }
  if (t > items.back().time) return 100;
  if (b == 0) return 0;
  const double percent = std::trunc(a / static_cast<double>(b) + 0.5);
  return percent >= 2147483647.0 ? Limits::max() : static_cast<std::int32_t>(percent);
}

// ShowLyric2: the walk over every part of every line, from the first. A last
// line without parts ends the lyrics at its own start (the core's choice).
inline KaraokePosition WalkShowLyric2(const LineTable& lines, std::int32_t t,
                                      bool utf8Text = false) {
  KaraokePosition p;
  if (lines.empty() || lines.front().first >= t) {
    p.currentPart = 1;
    p.currentRole =
        lines.empty() || lines.front().second.partCount <= 0 ? 0 : lines.front().second.partRole[0];
    return p;
  }
  std::vector<std::int32_t> roles;
  for (const auto& entry : lines) {
    for (std::int32_t j = 0; j < std::clamp(entry.second.partCount, 0, 2); ++j) {
      roles.push_back(entry.second.partRole[static_cast<std::size_t>(j)]);
    }
  }
  const auto roleOf = [&roles](std::int32_t number) {
    return number >= 1 && static_cast<std::size_t>(number) <= roles.size()
               ? roles[static_cast<std::size_t>(number) - 1]
               : 0;
  };
  const auto total = static_cast<std::int32_t>(roles.size());
  const auto& [lastStart, last] = lines.back();
  const std::int32_t lyricsEnd = last.partCount <= 0   ? lastStart
                                 : last.partCount == 1 ? last.partEnd[0]
                                                       : std::max(last.partEnd[0], last.partEnd[1]);
  if (total == 0) return {0, 0, 0, 0, 0, 0};  // no part to name
  if (t >= lyricsEnd) return {total - 1, 100, roleOf(total - 1), total, 100, roleOf(total)};
  bool haveCurrent = false;
  std::int32_t number = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& [start, line] = lines[i];
    std::int32_t windowEnd = i + 1 < lines.size() ? lines[i + 1].first : Limits::min();
    for (std::size_t j = 0; j < static_cast<std::size_t>(std::clamp(line.partCount, 0, 2)); ++j) {
      ++number;
      windowEnd = std::max(windowEnd, line.partEnd[j]);
      if (t < start) {
        p.nextPart = number;
        p.nextPercent = 0;
        p.nextRole = line.partRole[j];
        return p;
      }
      if (t <= windowEnd) {
        const std::int32_t percent = WalkPercent(line, j, start, t, utf8Text);
        if (!haveCurrent) {
          p.currentPart = number;
          p.currentPercent = percent;
          p.currentRole = line.partRole[j];
          haveCurrent = true;
        } else {
          p.nextPart = number;
          p.nextPercent = percent;
          p.nextRole = line.partRole[j];
          return p;
        }
      }
    }
  }
  if (haveCurrent) {
    p.nextPart = p.currentPart;
    p.nextPercent = p.currentPercent;
    p.nextRole = p.currentRole;
    p.currentPart = p.nextPart - 1;
    p.currentPercent = 100;
    p.currentRole = roleOf(p.currentPart);
  }
  return p;
}

// 男 女 合 in Big5, or in UTF-8.
inline std::string_view WalkRoleLabel(std::int32_t role, bool utf8Text = false) {
  if (utf8Text) {
    return role == RoleFemale   ? "\xE5\xA5\xB3"
           : role == RoleChorus ? "\xE5\x90\x88"
                                : "\xE7\x94\xB7";
  }
  return role == RoleFemale ? "\xA4\x6B" : role == RoleChorus ? "\xA6\x58" : "\xA8\x6B";
}

// GetLyric: the whole text, a part, or an untimed line.
inline std::string WalkGetLyric(const SourceLineView& source, const TimedTextView& timed,
                                const LineTable& lines, std::int32_t n, bool utf8Text = false) {
  std::string text;
  if (n == 0) return text;
  if (timed.empty()) {
    if (n == -1) {
      for (const std::string_view line : source) {
        text += line;
        text += "\r\n";
      }
    } else if (n >= 1 && static_cast<std::size_t>(n) <= source.size()) {
      text = source[static_cast<std::size_t>(n) - 1];
    }
    return text;
  }
  std::int32_t number = 0;
  for (const auto& entry : lines) {
    const LyricLine& line = entry.second;
    const auto parts = static_cast<std::size_t>(std::clamp(line.partCount, 0, 2));
    if (n == -1) {
      if (!text.empty()) text += "\r\n";
      for (std::size_t k = 0; k < parts; ++k) {
        if (k > 0) text += ' ';
        if (parts > 1 || line.partRole[k] != RoleMale) {
          text += '(';
          text += WalkRoleLabel(line.partRole[k], utf8Text);
          text += ')';
        }
        text += line.partText[k];
      }
      continue;
    }
    for (std::size_t k = 0; k < parts; ++k) {
      if (++number == n) return line.partText[k].empty() ? " " : line.partText[k];
    }
  }
  return text;
}

// The walks over a loaded store, or over a flat store a test made.
inline std::int32_t WalkShowLyric(const LrcManager& store, std::int32_t t) {
  return WalkShowLyric(store.timedTexts(), t);
}
inline std::int32_t WalkShowLyric(const FlatStore& store, std::int32_t t) {
  return WalkShowLyric(TimedTextView(store), t);
}
inline std::string WalkGetLyric(const LrcManager& store, std::int32_t n) {
  return WalkGetLyric(store.sourceLines(), store.timedTexts(), store.lyricLines(), n,
                      store.utf8Text());
}
inline std::string WalkGetLyric(const FlatStore& store, std::int32_t n) {
  return WalkGetLyric(SourceLineView(store), TimedTextView(store), LineValues(store), n,
                      store.utf8Text);
}

}  // namespace reference_walks

#endif
