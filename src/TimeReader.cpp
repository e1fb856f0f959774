#include "TimeReader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "ByteScan.h"
#include "Int32Conversions.h"

namespace {

// ---- scanf-style number reading ----
// Locale-free, so every host and both builds read the same bytes the same way.

constexpr std::array<double, 7> kPowersOfTen = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};

// Reads what "%d" reads at pos: leading white space, a sign, digits. Returns
// false, leaving pos, when no digit follows. A count beyond the 32-bit range
// saturates (C libraries disagree there).
bool ScanInt(std::string_view text, std::size_t& pos, std::int32_t& value) {
  std::size_t i = pos;
  while (i < text.size() && IsScanSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !IsDigit(text[i])) return false;
  std::int64_t magnitude = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    magnitude = std::min<std::int64_t>(magnitude * 10 + (text[i] - '0'), std::int64_t{1} << 32);
  }
  value = SaturateToInt32(negative ? -magnitude : magnitude);
  pos = i;
  return true;
}

// Reads what "%f" reads of a decimal number at pos: leading white space, a
// sign, digits with an optional point (digits on at least one side of it),
// and an exponent when digits follow the 'e'. The value is the nearest float.
// "inf", "nan" and hexadecimal floats are not numbers here: "inf" reads as no
// field and "0x1p3" as 0 followed by text that does not fit. A magnitude
// beyond the float range becomes infinity, one below it zero, as strtof gives.
bool ScanFloat(std::string_view text, std::size_t pos, float& value) {
  std::size_t i = pos;
  while (i < text.size() && IsScanSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t begin = i;
  std::size_t digits = 0;
  std::int64_t leadingExponent = 0;  // decimal position of the first non-zero digit
  bool seenNonZero = false;
  bool seenPoint = false;
  std::size_t fractionDigits = 0;
  std::int64_t mantissa = 0;  // the digits as one number while there are at most nine
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      ++digits;
      if (seenPoint) ++fractionDigits;
      if (digits <= 9) mantissa = mantissa * 10 + (c - '0');
      if (c != '0' && !seenNonZero) seenNonZero = true;
      if (!seenPoint && seenNonZero) ++leadingExponent;
      if (seenPoint && !seenNonZero) --leadingExponent;
    } else if (c == '.' && !seenPoint) {
      seenPoint = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  std::int64_t exponent = 0;
  if (i + 1 < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    bool exponentNegative = false;
    if (text[j] == '+' || text[j] == '-') exponentNegative = text[j++] == '-';
    if (j < text.size() && IsDigit(text[j])) {
      for (; j < text.size() && IsDigit(text[j]); ++j) {
        exponent = std::min<std::int64_t>(exponent * 10 + (text[j] - '0'), 100000);
      }
      if (exponentNegative) exponent = -exponent;
      i = j;
    }
  }
  // Nine digits or fewer, at most six of them after the point, no exponent:
  // every time tag in practice. N / 10^k of two exact doubles, correctly
  // rounded, lies too far from any midpoint between two floats for the second
  // rounding to differ from the nearest float, so from_chars is not needed.
  float magnitude = 0.0f;
  if (digits <= 9 && fractionDigits <= 6 && exponent == 0) {
    magnitude = static_cast<float>(static_cast<double>(mantissa) / kPowersOfTen[fractionDigits]);
  } else {
    const auto result = std::from_chars(text.data() + begin, text.data() + i, magnitude,
                                        std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
      magnitude = seenNonZero && leadingExponent + exponent > 0
                      ? std::numeric_limits<float>::infinity()
                      : 0.0f;
    } else if (result.ec != std::errc()) {
      magnitude = 0.0f;
    }
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

// ---- time conversion ----

// (minutes * 60 + seconds) * 1000, formed in double, rounded to the nearest
// float and truncated toward zero. minutes * 60 is formed wide, so a time
// beyond the 32-bit range of milliseconds saturates at its nearer end.
std::int32_t MinutesAndSecondsToMs(std::int32_t minutes, float seconds) {
  const double total =
      (static_cast<double>(std::int64_t{minutes} * 60) + static_cast<double>(seconds)) * 1000.0;
  // Beyond the float range the time lies far outside the 32-bit range anyway.
  if (!(std::fabs(total) <= static_cast<double>(std::numeric_limits<float>::max()))) {
    return std::isnan(total) ? 0 : total > 0 ? Int32Limits::max() : Int32Limits::min();
  }
  // The float step changes results: 00:00.29 gives 290, not 289.
  return TruncateToInt32(static_cast<double>(static_cast<float>(total)));
}

}  // namespace

// The seconds go through the same float as in the scanf-style reader and the
// same conversion to milliseconds.
std::int32_t ShortTagMsByFloat(std::int64_t minutes, std::int64_t secondsMs) {
  const auto seconds = static_cast<float>(static_cast<double>(secondsMs) / 1000.0);
  return MinutesAndSecondsToMs(static_cast<std::int32_t>(minutes), seconds);
}

std::int32_t TimeTextToMs(std::string_view text, bool minutesAndSeconds) {
  std::int32_t minutes = 0;
  float seconds = 0.0f;
  std::size_t pos = 0;
  if (minutesAndSeconds) {
    if (ScanInt(text, pos, minutes) && pos < text.size() && text[pos] == ':') {
      ScanFloat(text, pos + 1, seconds);
    }
  } else {
    ScanFloat(text, pos, seconds);
  }
  return MinutesAndSecondsToMs(minutes, seconds);
}

std::size_t ReadLongMinutesTag(std::string_view text, std::size_t pos, char closing,
                               std::int32_t& time) {
  if (pos > text.size() || text.size() - pos < 10) return 0;
  const char* const tag = text.data() + pos;
  const std::size_t room = text.size() - pos;
  // The digits before the last two are read here, the last two with the
  // rest of "mm:ss.xx" as one word, which holds a ':' where the minutes
  // would have a tenth digit.
  std::size_t at = 0;  // where "mm:ss.xx" begins
  std::int64_t leadingMinutes = 0;
  while (at < 7 && IsDigit(tag[at + 2]) && IsDigit(tag[at])) {
    leadingMinutes = leadingMinutes * 10 + (tag[at] - '0');
    ++at;
  }
  if (at == 0 || room < at + 9) return 0;
  const std::uint64_t differences = ShortTagDifferences(tag + at);
  if (!IsShortTagWord(differences)) return 0;
  const std::size_t close =
      FinishShortTimeTag(tag, room, at, leadingMinutes, differences, closing, time);
  return close == 0 ? 0 : pos + close;
}
