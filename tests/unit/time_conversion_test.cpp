// Time tag text to milliseconds: scanf-style reading, then the float step.
#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "TimeReader.h"

namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

struct TimeCase {
  const char* text;
  bool minutesAndSeconds;
  std::int32_t expected;
};

const TimeCase kTimeCases[] = {
    // line time tags
    {"1:02.5", true, 62500},
    {"12", false, 12000},     // no ':': seconds only
    {"00:00.29", true, 290},  // the float step rounds 289.99... up
    {"00:01.005", true, 1005},
    {"00:08.03", true, 8029},   // the nearest float lies below 8030
    {"01:02:03", true, 62000},  // reading stops at the second ':'
    {"0:-5", true, -5000},
    {"00:13.20", true, 13200},
    {"02:83.375", true, 203375},  // seconds over 59 are plain seconds
    {"28:33.75", true, 1713750},
    // what "%d:%f" and "%f" read
    {" 1: 2", true, 62000},      // leading white space of both fields
    {"\t+1:+2.5", true, 62500},  // signs
    {"-1:30", true, -30000},     // -60 s + 30 s
    {"1:5.", true, 65000},       // a point without digits after it
    {"1:.5", true, 60500},
    {"1:.", true, 60000},    // no digits: seconds stay 0
    {"1:2e1", true, 80000},  // an exponent
    {"1:2E-1", true, 60200},
    {"1:2e", true, 62000},  // 'e' without digits ends the number
    {"1:2e+", true, 62000},
    {"1 :30", true, 60000},   // ':' must follow the minutes directly
    {"1.5:30", true, 60000},  // %d stops at '.', which is not ':'
    {"x:30", true, 0},        // minutes cannot be read: nothing is read
    {":30", true, 0},
    {"", true, 0},
    {"", false, 0},
    {"abc", false, 0},
    {"5.5abc", false, 5500},  // the rest is ignored
    {"-", false, 0},
    // word tags are always read as minutes and seconds
    {"12.5", true, 720000},
    // texts that no real file holds, read the same on every host
    {"0:inf", true, 0},  // no infinity or NaN: not a number
    {"0:nan", true, 0},
    {"0:0x10", true, 0},   // no hexadecimal floats: 0, then 'x' stops
    {"0:1e-50", true, 0},  // below the float range: 0
    // times beyond the 32-bit range saturate at its nearer end
    {"35791:23.5", true, 2147483520},  // the float just below 2^31
    {"35791:23.59", true, kMax},       // rounds to 2^31 as a float
    {"35791:24", true, kMax},
    {"99999999999:00", true, kMax},  // minutes beyond 32 bits
    {"-35791:-24", true, kMin},
    {"0:1e39", true, kMax},  // seconds beyond the float range
    {"0:-1e39", true, kMin},
    {"1e30", false, kMax},
};

TEST(TimeConversion, ReadsLikeScanfAndRoundsThroughFloat) {
  for (const TimeCase& c : kTimeCases) {
    EXPECT_EQ(TimeTextToMs(c.text, c.minutesAndSeconds), c.expected)
        << '"' << c.text << "\" minutesAndSeconds=" << c.minutesAndSeconds;
  }
}

TEST(TimeConversion, IgnoresTheHostLocale) {
  // A host that sets a locale with a decimal comma reads the same times: the
  // German one that the build makes with localedef.
  ASSERT_EQ(::setenv("LOCPATH", SONVEX_LOCALE_DIR, 1), 0);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "no locale in " SONVEX_LOCALE_DIR;
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  for (const TimeCase& c : kTimeCases) {
    EXPECT_EQ(TimeTextToMs(c.text, c.minutesAndSeconds), c.expected) << c.text;
  }
  EXPECT_EQ(TimeTextToMs("1:02,5", true), 62000);  // a comma is never a decimal point
  std::setlocale(LC_ALL, "C");
}

TEST(TimeConversion, ReadsLongDigitRunsCorrectlyRounded) {
  const std::string manyDigits = "0:1." + std::string(400, '0') + "1";
  EXPECT_EQ(TimeTextToMs(manyDigits, true), 1000);
  const std::string manyMinutes = std::string(50, '9') + ":0";
  EXPECT_EQ(TimeTextToMs(manyMinutes, true), kMax);
}

// Short decimals take a path of their own; both must give the float that
// from_chars, correctly rounded, gives for the seconds.
TEST(TimeConversion, ShortSecondsAgreeWithFromChars) {
  std::mt19937 random(5150);
  const auto digits = [&](int count) {
    std::string out;
    for (int k = 0; k < count; ++k) {
      out += static_cast<char>('0' + std::uniform_int_distribution<int>(0, 9)(random));
    }
    return out;
  };
  for (int round = 0; round < 200000; ++round) {
    const int whole = std::uniform_int_distribution<int>(0, 5)(random);
    const int fraction = std::uniform_int_distribution<int>(0, 8)(random);
    const std::string seconds =
        (whole == 0 && fraction == 0 ? "0" : digits(whole)) + "." + digits(fraction);
    const std::int32_t minutes = round % 3 == 0
                                     ? std::uniform_int_distribution<int>(0, 35000)(random)
                                     : std::uniform_int_distribution<int>(-3, 40)(random);
    float parsed = 0.0f;
    std::from_chars(seconds.data(), seconds.data() + seconds.size(), parsed);
    const double total = (minutes * 60.0 + static_cast<double>(parsed)) * 1000.0;
    const double rounded = static_cast<float>(total);
    const std::int32_t want = rounded >= 2147483648.0    ? kMax
                              : rounded <= -2147483649.0 ? kMin
                                                         : static_cast<std::int32_t>(rounded);
    // Two-digit minutes, zero-padded or not, as most files write them.
    std::string text = minutes >= 0 && minutes < 10 && round % 2 == 0 ? "0" : "";
    text += std::to_string(minutes);
    text += ':';
    text += seconds;
    ASSERT_EQ(TimeTextToMs(text, true), want) << text;
  }
}

}  // namespace

namespace {

// The usual tag is read by position in the tokenizer and the word pass; its
// time must be the general reader's, bit for bit.
TEST(ShortTimeTag, EveryTwoDigitFieldGivesTheGeneralReadersTime) {
  std::string tag = "00:00.00]";
  for (int minutes = 0; minutes < 100; ++minutes) {
    for (int seconds = 0; seconds < 100; ++seconds) {
      for (int hundredths = 0; hundredths < 100; ++hundredths) {
        const int fields[3] = {minutes, seconds, hundredths};
        for (int f = 0; f < 3; ++f) {
          tag[static_cast<std::size_t>(f) * 3] = static_cast<char>('0' + fields[f] / 10);
          tag[static_cast<std::size_t>(f) * 3 + 1] = static_cast<char>('0' + fields[f] % 10);
        }
        std::int32_t time = -1;
        ASSERT_EQ(ReadShortTimeTag(tag, 0, ']', time), 8u) << tag;
        ASSERT_EQ(time, TimeTextToMs(std::string_view(tag).substr(0, 8), true)) << tag;
      }
    }
  }
}

// Every "ss.xx" and "ss.xxx" under the minutes given: the whole-millisecond
// reading must be the float step's, where the floats near the total lie far
// apart (minute 0), and where they stop holding every whole millisecond (2^24 ms).
void ExpectEverySecondsField(const std::string& minutes) {
  for (const std::size_t fractionDigits : {2u, 3u}) {
    const int values = fractionDigits == 2 ? 10000 : 100000;
    std::string tag = minutes + ":00.000";
    tag.resize(minutes.size() + 4 + fractionDigits);
    tag += '>';
    for (int value = 0; value < values; ++value) {
      int rest = value;
      for (std::size_t i = tag.size() - 2; i > minutes.size(); --i) {
        if (tag[i] == '.' || tag[i] == ':') continue;
        tag[i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
      }
      std::int32_t time = -1;
      ASSERT_EQ(ReadShortTimeTag(tag, 0, '>', time), tag.size() - 1) << tag;
      ASSERT_EQ(time, TimeTextToMs(std::string_view(tag).substr(0, tag.size() - 1), true)) << tag;
    }
  }
}

TEST(ShortTimeTag, EverySecondsFieldGivesTheGeneralReadersTime) {
  for (const char* minutes : {"00", "01", "02", "59", "99", "100", "277", "278", "279", "280",
                              "999", "0000", "35791", "35792", "999999999"}) {
    ExpectEverySecondsField(minutes);
  }
  for (int minutes = 100; minutes < 300; ++minutes) {
    std::string tag = std::to_string(minutes) + ":00.00]";
    for (int value = 0; value < 10000; value += 7) {
      tag[4] = static_cast<char>('0' + value / 1000);
      tag[5] = static_cast<char>('0' + value / 100 % 10);
      tag[7] = static_cast<char>('0' + value / 10 % 10);
      tag[8] = static_cast<char>('0' + value % 10);
      std::int32_t time = -1;
      ASSERT_EQ(ReadShortTimeTag(tag, 0, ']', time), 9u) << tag;
      ASSERT_EQ(time, TimeTextToMs(std::string_view(tag).substr(0, 9), true)) << tag;
    }
  }
}

TEST(ShortTimeTag, RandomThreeDigitTagsGiveTheGeneralReadersTime) {
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> digit(0, 9);
  for (int round = 0; round < 200000; ++round) {
    std::string tag = "dd:dd.ddd>";
    for (char& c : tag) {
      if (c == 'd') c = static_cast<char>('0' + digit(random));
    }
    std::int32_t time = -1;
    ASSERT_EQ(ReadShortTimeTag(tag, 0, '>', time), 9u) << tag;
    ASSERT_EQ(time, TimeTextToMs(std::string_view(tag).substr(0, 9), true)) << tag;
  }
}

TEST(ShortTimeTag, OtherShapesAreLeftToTheGeneralReader) {
  for (const char* text :
       {"0:00.00]", "00:0.00]", "00:00.0]", "00:00.0000]", "00:00.00", "00:00.00>", "00-00.00]",
        "00:00,00]", " 00:00.00]", "+0:00.00]", "1234567890:00.00]", "001:0.00]", "100:00.0",
        "12:34.5x]", "1x23:00.00]", "12x4:00.00]"}) {
    std::int32_t time = -1;
    EXPECT_EQ(ReadShortTimeTag(text, 0, ']', time), 0u) << text;
  }
  std::int32_t time = -1;
  EXPECT_EQ(ReadShortTimeTag("[01:02.50]x", 1, ']', time), 9u);  // read from inside a line
  EXPECT_EQ(time, 62500);
}

}  // namespace
