// The time reader: the text of a time tag or a word tag to milliseconds, with
// locale-free number scans, so that every host and both builds read the same
// bytes the same way. Nothing here touches a store.
#ifndef SONVEX_TIMEREADER_H
#define SONVEX_TIMEREADER_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "ByteScan.h"

// Reads time tag text as C's "%d:%f" (minutesAndSeconds true) or "%f" would, and
// converts it to milliseconds; see the definition for the exact arithmetic.
std::int32_t TimeTextToMs(std::string_view text, bool minutesAndSeconds);

// The time of a short tag's digits as TimeTextToMs gives it, by its float
// step: the minutes, and the seconds as a whole number of thousandths. The
// seconds of two fraction digits are read as thousandths too: n / 100 and
// 10n / 1000, each correctly rounded, are one double, and so one float.
std::int32_t ShortTagMsByFloat(std::int64_t minutes, std::int64_t secondsMs);

// "dd:dd.dd" as one word, the first byte lowest.
inline constexpr std::uint64_t kShortTagPattern = 0x30302E30303A3030;

// The 8 bytes at `at` as their differences from "dd:dd.dd", the first byte
// lowest: each digit of the pattern's places becomes its digit, each separator 0.
inline std::uint64_t ShortTagDifferences(const char* at) {
  std::uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, at, sizeof word);
  } else {
    for (std::size_t i = 0; i < 8; ++i) {
      word |= std::uint64_t{static_cast<unsigned char>(at[i])} << (8 * i);
    }
  }
  return word ^ kShortTagPattern;
}

// Whether the differences are those of "dd:dd.dd": for each byte, what added
// to its difference sets the byte's top bit once the byte is wrong (a digit
// differs by 0 to 9, a separator by nothing).
constexpr bool IsShortTagWord(std::uint64_t differences) {
  constexpr std::uint64_t kShortTagSlack = 0x76767F76767F7676;
  constexpr std::uint64_t kTopBits = 0x8080808080808080;
  return (((differences + kShortTagSlack) | differences) & kTopBits) == 0;
}

// The rest of a short tag once "mm:ss.xx" lies at tag[at], its differences
// given, with leadingMinutes the minutes' digits before its "mm", and room
// bytes from tag on: the third fraction digit, the closing byte and the time.
// Returns the closing byte's position from tag, or 0.
[[gnu::always_inline]] inline std::size_t FinishShortTimeTag(const char* tag, std::size_t room,
                                                             std::size_t at,
                                                             std::int64_t leadingMinutes,
                                                             std::uint64_t differences,
                                                             char closing, std::int32_t& time) {
  // Each byte becomes its digit and the one after it as a two-digit number:
  // the minutes' at byte 0, the seconds' at 3, the hundredths' at 6.
  const std::uint64_t pairs = differences * 10 + (differences >> 8);
  const std::int64_t minutes = leadingMinutes * 100 + static_cast<std::int64_t>(pairs & 0xFF);
  // The seconds s and hundredths h, s + h * 2^24 once shifted, times
  // 10 + 1000 * 2^24: 10s + (1000s + 10h) * 2^24 + 1000h * 2^48, the middle
  // term below 2^17, the product's bits past 64 dropped.
  const std::uint64_t secondsAndHundredths = (pairs >> 24) & 0xFF0000FF;
  auto secondsMs = static_cast<std::int64_t>(
      (secondsAndHundredths * (10 + (std::uint64_t{1000} << 24)) >> 24) & 0x1FFFF);
  // Two fraction digits and the closing byte first: most tags have two.
  std::size_t close = at + 8;
  if (tag[close] != closing) {
    const auto third = static_cast<unsigned>(tag[close] - '0');
    if (third > 9 || room - at < 10 || tag[close + 1] != closing) return 0;
    secondsMs += third;
    ++close;
  }
  // Milliseconds below 2^24 from minute 1 on are what the float step gives
  // for the same digits: the seconds as a float lie within 2^-19 s (1.9 µs)
  // of their decimal value, and from 60,000 ms up the floats lie at least
  // 2^-8 ms apart, so the nearest float to the total is the whole number.
  if (const std::int64_t exactMs = minutes * 60000 + secondsMs;
      minutes >= 1 && exactMs < (std::int64_t{1} << 24)) {
    time = static_cast<std::int32_t>(exactMs);
  } else if (minutes == 0) {
    // The float step under a minute: the seconds' float times 1000, rounded
    // to a float and truncated, with no minutes to add and no range to leave.
    const auto seconds = static_cast<float>(static_cast<double>(secondsMs) / 1000.0);
    time = static_cast<std::int32_t>(static_cast<float>(static_cast<double>(seconds) * 1000.0));
  } else {
    time = ShortTagMsByFloat(minutes, secondsMs);
  }
  return close;
}

// ReadShortTimeTag for any bytes, such as minutes of four to nine digits.
std::size_t ReadLongMinutesTag(std::string_view text, std::size_t pos, char closing,
                               std::int32_t& time);

// The usual tag read by position: "mm:ss.xx" or "mm:ss.xxx" at text[pos] and
// the closing byte after it, the minutes of two to nine digits; pos is at
// most the text's size, as the position after a byte of it. Returns the
// position of the closing byte, with time set to what TimeTextToMs gives for
// the same bytes, or 0 when the bytes are not such a tag. Always inline: the
// tokenizer and the word pass read most tags here, and a call would cost a
// fifth of the reading.
[[gnu::always_inline]] inline std::size_t ReadShortTimeTag(std::string_view text, std::size_t pos,
                                                           char closing, std::int32_t& time) {
  // "mm:ss.xx" and the closing byte are 9 bytes, "mm:ss.xxx" and it 10.
  if (text.size() - pos < 9) return 0;
  const char* const tag = text.data() + pos;
  const std::size_t room = text.size() - pos;
  std::uint64_t differences = ShortTagDifferences(tag);
  std::size_t close = 0;
  if (IsShortTagWord(differences)) {
    close = FinishShortTimeTag(tag, room, 0, 0, differences, closing, time);
  } else {
    // Minutes of three digits: the first read here, the last two with the
    // rest of "mm:ss.xx" as one word. More digits are read out of line.
    if (room < 10 || !IsDigit(tag[0])) return 0;
    differences = ShortTagDifferences(tag + 1);
    if (!IsShortTagWord(differences)) {
      // Through a time of its own, so that the caller's can stay in a register.
      std::int32_t longTagTime = 0;
      const std::size_t longTagClose = ReadLongMinutesTag(text, pos, closing, longTagTime);
      if (longTagClose != 0) time = longTagTime;
      return longTagClose;
    }
    close = FinishShortTimeTag(tag, room, 1, tag[0] - '0', differences, closing, time);
  }
  return close == 0 ? 0 : pos + close;
}

#endif
