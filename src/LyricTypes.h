// The values the core hands out: who sings a part, a built line as a value,
// and what ShowLyric2 reports. Every stage and every tool shares them.
#ifndef SONVEX_LYRICTYPES_H
#define SONVEX_LYRICTYPES_H

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Role codes: who sings a part. Unmarked text is sung by RoleMale.
constexpr std::int32_t RoleMale = 0;
constexpr std::int32_t RoleFemale = 1;
constexpr std::int32_t RoleChorus = 2;

// The end time the builder gives the last line.
constexpr std::int32_t LastLineEnd = 9999999;

// One timed piece of a part: a word or a group of words.
struct LyricItem {
  std::int32_t time = 0;  // ms at which the text starts to be sung
  std::string text;       // may be empty (the item that closes a part)

  friend bool operator==(const LyricItem&, const LyricItem&) = default;
};

// One timed lyric line of at most two sung parts. Only the first partCount
// slots carry meaning.
struct LyricLine {
  std::int32_t partCount = 0;
  std::array<std::int32_t, 2> partRole{RoleMale, RoleMale};
  std::array<std::int32_t, 2> partEnd{0, 0};
  std::array<std::string, 2> partText;
  std::array<std::vector<LyricItem>, 2> partWords;

  friend bool operator==(const LyricLine&, const LyricLine&) = default;
};

// The built lines as values, each under its start: for tests and tools that
// want a copy that owns its texts.
using LineTable = std::vector<std::pair<std::int32_t, LyricLine>>;

// What ShowLyric2 reports for one playback time.
struct KaraokePosition {
  std::int32_t currentPart = 0;
  std::int32_t currentPercent = 0;
  std::int32_t currentRole = 0;
  std::int32_t nextPart = 0;
  std::int32_t nextPercent = 0;
  std::int32_t nextRole = 0;

  friend bool operator==(const KaraokePosition&, const KaraokePosition&) = default;
};

#endif
