// Texts in UTF-8: the setting, the code page a load finds, the file decoded
// before its tags are read, the labels, and percentages by character weight.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "../common/time_tag.h"
#include "Lrcmanager.h"
#include "Text.h"
#include "test_support.h"

namespace {

using namespace std::string_literals;
using testing_support::TempFile;

constexpr std::int32_t kUtf8 = 65001;

TEST(TextEncoding, TheSettingTakesZeroOrUtf8) {
  LrcManager store;
  EXPECT_EQ(store.SetTextEncoding(0), 0);
  EXPECT_EQ(store.SetTextEncoding(kUtf8), 0);
  EXPECT_EQ(store.SetTextEncoding(kUtf8), kUtf8);
  for (const std::int32_t other : {-1, 1, 936, 1200, 1252, 65000, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(store.SetTextEncoding(other), -1) << other;
  }
  EXPECT_EQ(store.SetTextEncoding(0), kUtf8);
  EXPECT_EQ(store.SetTextEncoding(0), 0);
}

struct DecodedCase {
  const char* name;
  std::string bytes;
  std::int32_t codePage;  // as the load finds it
  std::string lyric;      // GetLyric(-1) in UTF-8
};

const DecodedCase kDecodedCases[] = {
    {"ASCII", "[00:01.00]a\n[00:02.00]b", kUtf8, "a\r\nb"},
    {"UTF-8", "[00:01.00]\xE6\x84\x9B", kUtf8, "\xE6\x84\x9B"},
    {"UTF-8 after its byte-order mark", "\xEF\xBB\xBF[00:01.00]a", kUtf8, "a"},
    {"UTF-16 LE", "\xFF\xFE[\0000\0000\000:\0000\0001\000.\0000\0000\000]\000\x1B\x61"s, 1200,
     "\xE6\x84\x9B"},
    {"UTF-16 BE", "\xFE\xFF\000[\0000\0000\000:\0000\0001\000.\0000\0000\000]\x61\x1B"s, 1201,
     "\xE6\x84\x9B"},
    {"GBK, one short line", "[00:01.00]\xCE\xD2\x90\xDB\xC4\xE3\xD3\xD0\x8E\xD7\xB7\xD6", 936,
     "\xE6\x88\x91\xE6\x84\x9B\xE4\xBD\xA0\xE6\x9C\x89\xE5\xB9\xBE\xE5\x88\x86"},
    {"Shift_JIS, one short line", "[00:01.00]\x96\xED\x90\xB6\x82\xCC\x8B\xF3\x82\xCD", 932,
     "\xE5\xBC\xA5\xE7\x94\x9F\xE3\x81\xAE\xE7\xA9\xBA\xE3\x81\xAF"},
    // 久 is A4 5B: a byte-wise reader opens an ID tag at its trail byte.
    {"Big5 with a trail byte that is a bracket",
     "[00:01.00]\xA4\xD1\xAA\xF8\xA6\x61\xA4[Love\xA7\x41", 950,
     "\xE5\xA4\xA9\xE9\x95\xB7\xE5\x9C\xB0\xE4\xB9\x85Love\xE4\xBD\xA0"},
    // ---- bad input: each loads, and nothing outside the text appears ----
    {"only a byte-order mark", "\xEF\xBB\xBF", kUtf8, ""},
    {"only a UTF-16 byte-order mark", "\xFF\xFE", 1200, ""},
    {"only CR LF in UTF-16", "\xFF\xFE\r\000\n\000\r\000\n\000"s, 1200, ""},
    {"an odd byte count in UTF-16", "\xFF\xFE[\0000\000]\000a\000b"s, 1200, "a\xEF\xBF\xBD"},
    {"a code unit 0 ends UTF-16 text", "\xFF\xFE[\0000\000]\000a\000\000\000b\000"s, 1200, "a"},
    {"an unpaired surrogate in UTF-16", "\xFF\xFE[\0000\000]\000\x00\xD8\x61\000"s, 1200,
     "\xEF\xBF\xBD\x61"},
    {"a NUL ends UTF-8 text", "[00:01.00]a\0[00:02.00]b"s, kUtf8, "a"},
    {"a 4-byte UTF-8 character", "[00:01.00]\xF0\x9F\x8E\xA4", kUtf8, "\xF0\x9F\x8E\xA4"},
    {"a GBK lone lead byte at the end",
     "[00:01.00]\xCE\xD2\x90\xDB\xC4\xE3\xD3\xD0\x8E\xD7\xB7\xD6\xCE", 936,
     "\xE6\x88\x91\xE6\x84\x9B\xE4\xBD\xA0\xE6\x9C\x89\xE5\xB9\xBE\xE5\x88\x86\xEF\xBF\xBD"},
};

TEST(TextEncoding, EachLoadDecodesItsFileBeforeItsTagsAreRead) {
  for (const DecodedCase& c : kDecodedCases) {
    LrcManager store;
    store.SetTextEncoding(kUtf8);
    EXPECT_EQ(store.LoadText(c.bytes), 1) << c.name;
    EXPECT_EQ(store.TextEncoding(), c.codePage) << c.name;
    EXPECT_EQ(store.GetLyric(-1), c.lyric) << c.name;
  }
}

// Overlong and surrogate forms are no UTF-8: the detector decides, and every
// answer is well-formed UTF-8 without a NUL.
TEST(TextEncoding, InvalidUtf8IsDecodedByTheDetectorsCodePage) {
  for (const std::string& bytes : {"[00:01.00]\xC0\xAF"s, "[00:01.00]\xED\xA0\x80"s,
                                   "[00:01.00]a\xFF\xFE\x80z"s, "\xEF\xBB\xBF[00:01.00]\xC0z"s}) {
    LrcManager store;
    store.SetTextEncoding(kUtf8);
    EXPECT_EQ(store.LoadText(bytes), 1);
    const std::string lyric = store.GetLyric(-1);
    EXPECT_TRUE(sonvex::text::IsValidUtf8(lyric)) << lyric;
    EXPECT_EQ(lyric.find('\0'), std::string::npos);
    EXPECT_NE(store.TextEncoding(), 0);
  }
}

TEST(TextEncoding, TheDefaultKeepsTheFilesBytesAndFindsItsCodePage) {
  LrcManager store;
  EXPECT_EQ(store.TextEncoding(), 0);  // nothing loaded
  const std::string big5 = "[00:01.00]\xA4\xD1\xAA\xF8\xA6\x61\xA4[Love\xA7\x41";
  ASSERT_EQ(store.LoadText(big5), 1);
  EXPECT_EQ(store.GetLyric(-1), "\xA4\xD1\xAA\xF8\xA6\x61\xA4");  // the trail byte opened a tag
  EXPECT_EQ(store.TextEncoding(), 950);
  EXPECT_EQ(store.LoadText("\xEF\xBB\xBF"
                           "a"),
            1);
  EXPECT_EQ(store.GetLyric(-1),
            "\xEF\xBB\xBF"
            "a\r\n");  // the mark is text
  EXPECT_EQ(store.TextEncoding(), kUtf8);
  EXPECT_EQ(store.LoadFile("/nonexistent-sonvex/missing.lrc"), 0);
  EXPECT_EQ(store.TextEncoding(), 0);
}

// How the code page was found, for the inspector.
TEST(TextEncoding, TellsHowTheCodePageWasFound) {
  using sonvex::text::Evidence;
  const struct {
    std::string bytes;
    Evidence evidence;
  } cases[] = {
      {"\xEF\xBB\xBF[00:01.00]a", Evidence::ByteOrderMark},
      {"[\0000\000]\000a\000"s, Evidence::Utf16Pattern},
      {"[00:01.00]\xE6\x84\x9B", Evidence::ValidUtf8},
      {"[00:01.00]\xCE\xD2\x90\xDB\xC4\xE3\xD3\xD0\x8E\xD7\xB7\xD6", Evidence::Scored},
  };
  for (const std::int32_t setting : {0, kUtf8}) {
    for (const auto& c : cases) {
      LrcManager store;
      store.SetTextEncoding(setting);
      store.LoadText(c.bytes);
      EXPECT_EQ(store.FoundEncoding().evidence, c.evidence) << c.bytes << ", setting " << setting;
    }
  }
}

TEST(TextEncoding, TheLabelsAreUtf8) {
  LrcManager store;
  store.SetTextEncoding(kUtf8);
  ASSERT_EQ(store.LoadText("[00:01.00]{W}a{C}b\n[00:02.00]{M}c{W}d"), 1);
  EXPECT_EQ(store.GetLyric(-1),
            "(\xE5\xA5\xB3)a (\xE5\x90\x88)b\r\n(\xE7\x94\xB7)c (\xE5\xA5\xB3)d");  // 女 合 男 女
}

// The setting counts at each load: the text loaded answers as it was loaded.
TEST(TextEncoding, TheReloadDecodesByTheSettingAtTheReload) {
  TempFile file("[00:01.00]\xCE\xD2\x90\xDB\xC4\xE3\xD3\xD0\x8E\xD7\xB7\xD6");
  LrcManager store;
  ASSERT_EQ(store.LoadFile(file.path()), 1);
  store.SetTextEncoding(kUtf8);
  EXPECT_EQ(store.GetLyric(1), "\xCE\xD2\x90\xDB\xC4\xE3\xD3\xD0\x8E\xD7\xB7\xD6");
  ASSERT_EQ(store.Reload(), 1);
  EXPECT_EQ(store.GetLyric(1),
            "\xE6\x88\x91\xE6\x84\x9B\xE4\xBD\xA0\xE6\x9C\x89\xE5\xB9\xBE\xE5\x88\x86");
  store.SetTextEncoding(0);
  ASSERT_EQ(store.Reload(), 1);
  EXPECT_EQ(store.GetLyric(1), "\xCE\xD2\x90\xDB\xC4\xE3\xD3\xD0\x8E\xD7\xB7\xD6");
}

// 我 weighs 2 as its two GBK bytes do, "ab" 2: the same percentages in both
// settings; in UTF-8 bytes 我 would weigh 3.
TEST(TextEncoding, PercentagesWeighCharacters) {
  const std::string gbk = "[00:01.00]<00:01.00>\xCE\xD2<00:02.00>ab<00:03.00>c\n[00:05.00]x";
  const std::string utf8 = "[00:01.00]<00:01.00>\xE6\x88\x91<00:02.00>ab<00:03.00>c\n[00:05.00]x";
  LrcManager bytes;
  LrcManager decoded;
  decoded.SetTextEncoding(kUtf8);
  ASSERT_EQ(bytes.LoadText(gbk), 1);
  ASSERT_EQ(decoded.LoadText(utf8), 1);
  for (std::int32_t t = 900; t <= 3100; t += 50) {
    EXPECT_EQ(decoded.ShowLyric2(t), bytes.ShowLyric2(t)) << t;
  }
  EXPECT_EQ(decoded.ShowLyric2(2000).currentPercent, 50);
  LrcManager utf8Bytes;
  ASSERT_EQ(utf8Bytes.LoadText(utf8), 1);
  EXPECT_EQ(utf8Bytes.ShowLyric2(2000).currentPercent, 60);
}

// The weights of a part's words are read from the text, or for a long part
// from an index of them: either way as the GBK bytes weigh them (我 2, a 1).
TEST(TextEncoding, PercentagesWeighCharactersInPartsOfAnyLength) {
  for (const int words : {3, 200, 256, 400}) {
    std::string gbk = "[00:01.00]";
    for (int k = 0; k < words; ++k) {
      const int ms = 1000 + 10 * k;
      gbk += TimeTag(ms, '<', '>') + "\xCE\xD2" + "a";
    }
    LrcManager bytes;
    LrcManager decoded;
    decoded.SetTextEncoding(kUtf8);
    ASSERT_EQ(bytes.LoadText(gbk), 1);
    ASSERT_EQ(decoded.LoadText(gbk), 1);
    for (std::int32_t t = 990; t <= 1010 + 10 * words; t += 3) {
      EXPECT_EQ(decoded.ShowLyric2(t), bytes.ShowLyric2(t)) << words << " words, " << t;
    }
  }
}

}  // namespace
