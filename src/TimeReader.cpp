#include "TimeReader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "ByteScan.h"
#include "Int32Conversions.h"

namespace {

// ---- scanf-style number reading ----
// Locale-free, so every host and both builds read the same bytes the same way.

constexpr std::array<double, 7> kPowersOfTen = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
constexpr std::array<std::int64_t, 10> kPowersOfTenInt = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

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

namespace {

// The eight bytes from p as one word, the first byte lowest.
std::uint64_t Word8(const char* p) {
  std::uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, p, sizeof word);
  } else {
    for (std::size_t i = 0; i < 8; ++i) {
      word |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    }
  }
  return word;
}

// "dd:dd.dd" as one word, the first byte lowest, and for each byte what added
// to the byte's difference from it sets the byte's top bit once the byte is
// wrong: a digit differs by 0 to 9, a separator by nothing.
constexpr std::uint64_t kShortTagPattern = 0x30302E30303A3030;
constexpr std::uint64_t kShortTagSlack = 0x76767F76767F7676;
constexpr std::uint64_t kTopBits = 0x8080808080808080;

// Milliseconds below 2^24 from minute 1 on are what the float step gives for
// the same digits: the seconds as a float lie within 2^-19 s (1.9 µs) of
// their decimal value, and from 60,000 ms up the floats lie at least 2^-8 ms
// apart, so the nearest float to the total is the whole number itself.
constexpr std::int64_t kExactMsLimit = std::int64_t{1} << 24;

}  // namespace

// The seconds go through the same float as in the scanf-style reader and the
// same conversion to milliseconds, where the whole number of milliseconds is
// not known to be that answer.
std::size_t ReadShortTimeTag(std::string_view text, std::size_t pos, char closing,
                             std::int32_t& time) {
  if (pos > text.size()) return 0;
  const char* const tag = text.data() + pos;
  const std::size_t room = text.size() - pos;
  // Two to nine digits of minutes; the usual two are checked with the rest of
  // "mm:ss.xx" as one word.
  std::size_t minuteDigits = 2;
  if (room >= 3 && IsDigit(tag[2])) {
    if (!IsDigit(tag[0]) || !IsDigit(tag[1])) return 0;
    while (minuteDigits < 10 && minuteDigits < room && IsDigit(tag[minuteDigits])) ++minuteDigits;
    if (minuteDigits > 9) return 0;
  }
  const std::size_t at = minuteDigits - 2;  // where "mm:ss.xx" begins
  // "mm:ss.xx" and the closing byte are 9 bytes, "mm:ss.xxx" and it 10.
  if (room < at + 9) return 0;
  const std::uint64_t differences = Word8(tag + at) ^ kShortTagPattern;
  if ((((differences + kShortTagSlack) | differences) & kTopBits) != 0) return 0;
  // Each byte becomes its digit and the one after it as a two-digit number.
  const std::uint64_t pairs = differences * 10 + (differences >> 8);
  const auto pair = [pairs](int byte) {
    return static_cast<std::int64_t>((pairs >> (8 * byte)) & 0xFF);
  };
  std::int64_t minutes = pair(0);
  for (std::size_t i = 0; i < at; ++i) {
    minutes += (tag[i] - '0') * kPowersOfTenInt[at + 1 - i];
  }
  std::size_t fractionDigits = 2;
  std::int64_t fraction = pair(6);  // in hundredths, or thousandths with a third digit
  const auto third = static_cast<unsigned>(tag[at + 8] - '0');
  if (third <= 9) {
    if (room - at < 10) return 0;
    fractionDigits = 3;
    fraction = fraction * 10 + third;
  }
  const std::size_t close = at + 6 + fractionDigits;
  if (tag[close] != closing) return 0;
  const std::int64_t scale = fractionDigits == 2 ? 100 : 1000;
  const std::int64_t mantissa = pair(3) * scale + fraction;
  const std::int64_t exactMs = minutes * 60000 + mantissa * (1000 / scale);
  if (minutes >= 1 && exactMs < kExactMsLimit) {
    time = static_cast<std::int32_t>(exactMs);
  } else {
    const auto seconds =
        static_cast<float>(static_cast<double>(mantissa) / kPowersOfTen[fractionDigits]);
    time = MinutesAndSecondsToMs(static_cast<std::int32_t>(minutes), seconds);
  }
  return pos + close;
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
