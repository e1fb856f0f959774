// The decoder, the encoding detector and the character weight of Text.h, and
// their C face in SonvexText.h.
#include "Text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "SonvexText.h"

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using sonvex::text::DecodeToUtf8;
using sonvex::text::DetectEncoding;
using sonvex::text::Evidence;
using sonvex::text::TextOf;

// U+FFFD as its three UTF-8 bytes, so one replaced input byte can grow to three bytes of output;
// the size tests below count on that ratio.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Appends by length, so a NUL inside the text is kept; a count of zero gives the empty string.
std::string Repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A file's text as a load in UTF-8 mode reads it: the mark removed, cut at the
// first NUL, decoded.
std::string FileText(std::string_view bytes, int codePage) {
  // TextOf needs the code page to know what ends the text: a zero byte does in GBK, but in UTF-16
  // only a whole code unit of 0 does. Thus FF FE 00 01 in 1200 loses its mark and decodes to
  // U+0100, not to an empty text.
  return DecodeToUtf8(TextOf(bytes, codePage), codePage);
}

// The rows hold bytes as sv literals, whose length includes embedded NULs; a plain char pointer
// would end at the first one and the NUL rows would test nothing.
TEST(TextDecoder, EachShapeOfInput) {
  // A std::string rather than the view, because the expected texts below are joined with +.
  const std::string fffd(kReplacement);
  struct Case {
    const char* name;
    std::string_view bytes;
    int codePage;
    std::string expected;
  };
  // The number of U+FFFD shows where decoding resumes. E0 80 AF gives three, since 80 cannot
  // follow E0 and the two bytes left are strays, while the cut E6 88 is a good beginning and gives
  // one. In GBK, 81 7F keeps the 7F, but 81 FF is consumed as one undefined pair. Literals are
  // split before letters such as a or b because a hex escape would take them in as further digits.
  const Case cases[] = {
      // byte-order marks are not text; a NUL ends the text
      {"UTF-8 mark only", "\xEF\xBB\xBF"sv, 65001, ""},
      {"UTF-16 LE mark only", "\xFF\xFE"sv, 1200, ""},
      {"UTF-16 BE mark only", "\xFE\xFF"sv, 1201, ""},
      {"UTF-8 mark before text", "\xEF\xBB\xBF[a]"sv, 65001, "[a]"},
      {"UTF-16 LE of only CR LF", "\xFF\xFE\r\0\n\0"sv, 1200, "\r\n"},
      {"UTF-16 BE text", "\xFE\xFF\0[\0a\0]"sv, 1201, "[a]"},
      {"NUL inside UTF-8 text", "[a]b\0c"sv, 65001, "[a]b"},
      {"NUL inside GBK text", "\xCE\xD2\0\xCE\xD2"sv, 936, "我"},
      {"code unit 0 ends UTF-16",
       "\xFF\xFE"
       "a\0\0\0b\0"sv,
       1200, "a"},
      {"a zero byte of a UTF-16 unit is no NUL", "\xFF\xFE\x00\x01"sv, 1200, "Ā"},
      // UTF-16: odd bytes and surrogates
      {"odd byte count in UTF-16",
       "\xFF\xFE"
       "a\0b"sv,
       1200, "a" + fffd},
      {"surrogate pair", "\x3C\xD8\xA4\xDF"sv, 1200, "\xF0\x9F\x8E\xA4"},
      {"unpaired high surrogate",
       "\x3C\xD8"
       "a\0"sv,
       1200, fffd + "a"},
      {"unpaired low surrogate", "a\0\xA4\xDF"sv, 1200, "a" + fffd},
      {"high surrogate at the end", "a\0\x3C\xD8"sv, 1200, "a" + fffd},
      // UTF-8: well-formed stays, each ill-formed start is one U+FFFD
      {"4-byte UTF-8 character", "\xF0\x9F\x8E\xA4"sv, 65001, "\xF0\x9F\x8E\xA4"},
      {"overlong 2-byte form", "\xC0\xAF"sv, 65001, fffd + fffd},
      {"overlong 3-byte form", "\xE0\x80\xAF"sv, 65001, fffd + fffd + fffd},
      {"surrogate in UTF-8", "\xED\xA0\x80"sv, 65001, fffd + fffd + fffd},
      {"past U+10FFFF", "\xF4\x90\x80\x80"sv, 65001, fffd + fffd + fffd + fffd},
      {"sequence cut at the end", "a\xE6\x88"sv, 65001, "a" + fffd},
      {"sequence cut by ASCII", "\xE6\x88]"sv, 65001, fffd + "]"},
      {"stray continuation byte",
       "a\x80"
       "b"sv,
       65001, "a" + fffd + "b"},
      // double-byte code pages
      {"GBK lone lead byte at the end", "\xCE\xD2\xCE"sv, 936, "我" + fffd},
      {"GBK lead before a byte no trail is keeps it", "\xCE\n\x81\x7F"sv, 936,
       fffd + "\n" + fffd + "\x7F"},
      {"GBK trail byte 0x5B", "\x81["sv, 936, "乕"},
      {"GBK undefined pair is one U+FFFD",
       "\x81\xFF"
       "a"sv,
       936, fffd + "a"},
      {"GBK 0x80 is the euro sign", "\x80"sv, 936, "€"},
      {"Big5 trail byte 0x5C", "\xB3\x5C\xA4\x5B"sv, 950, "許久"},
      {"Shift_JIS trail bytes 0x5C and 0x5D", "\x83\x5C\x83\x5D"sv, 932, "ソゾ"},
      {"Shift_JIS half-width katakana", "\xB1"sv, 932, "ｱ"},
      {"EUC-KR Hangul", "\xBB\xE7\xB6\xFB"sv, 949, "사랑"},
      // single-byte code pages
      {"CP1252 euro and unused 0x81", "\x80\x81"sv, 1252, "€\xC2\x81"},
      {"CP1251 Cyrillic", "\xDF"sv, 1251, "Я"},
      {"CP1250 Polish", "\xB3"sv, 1250, "ł"},
  };
  // EXPECT rather than ASSERT, so one failing row does not hide the rows after it; the name tells
  // which row failed.
  for (const Case& c : cases) {
    EXPECT_EQ(FileText(c.bytes, c.codePage), c.expected) << c.name;
  }
}

// The return value is the size of the whole decoded text whatever the capacity, so a caller can
// measure with a null buffer, allocate, and call again. A result above the capacity means that the
// output was cut.
TEST(TextDecoder, MeasuresThenFillsWholeCharactersOnly) {
  const std::string_view gbk = "\xCE\xD2\xB0\xAE"sv;  // 我爱
  EXPECT_EQ(DecodeToUtf8(gbk, 936, nullptr, 0), 6u);
  // Filled with x so that bytes the decoder leaves alone can be told from bytes it wrote.
  char buffer[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  // With room for 5, the first character takes 3 bytes and the second would need 3 of the
  // remaining 2. It is left out whole, and no terminator is written after the first, as the x at
  // index 3 shows.
  EXPECT_EQ(DecodeToUtf8(gbk, 936, buffer, 5), 6u);
  EXPECT_EQ(std::string_view(buffer, 6), "我xxx");  // the second character did not fit
  EXPECT_EQ(DecodeToUtf8(gbk, 936, buffer, 6), 6u);
  EXPECT_EQ(std::string_view(buffer, 6), "我爱");
}

TEST(TextDecoder, DecodedSizeIsExactForALargeFile) {
  // 1 MiB of GBK and of CP1252's worst case: the string is the decoded size.
  const std::string gbk = Repeat("[00:01.00]\xCE\xD2\xB0\xAE\n", 1 << 16);
  // A line of 15 GBK bytes becomes 17, as each of its two pairs grows from 2 bytes to 3. Comparing
  // whole strings also catches spare bytes left at the end by an estimate of the size.
  const std::string decoded = DecodeToUtf8(gbk, 936);
  EXPECT_EQ(decoded, Repeat("[00:01.00]我爱\n", 1 << 16));
  const std::string euros(1 << 20, '\x80');
  // One byte 80 becomes the three bytes of the euro sign, so 1 MiB grows to exactly 3 MiB.
  EXPECT_EQ(DecodeToUtf8(euros, 1252).size(), 3u << 20);
}

// The UTF-8 check reads sixteen bytes at a time where it can: on texts of
// every kind of piece, at every offset, it answers as a reading character by
// character does.
TEST(TextDecoder, ChecksUtf8AsCharacterByCharacter) {
  // The first four pieces must stay well-formed, as the choice below takes them 97 times in 100.
  // Many of the others sit on both sides of a limit: E0 A0 80 is the lowest three-byte form and E0
  // 9F BF just under it is overlong; ED 9F BF is the last before the surrogates and ED A0 80 the
  // first of them. A cut piece may be completed by the next one, as C2 followed by 80, so validity
  // belongs to the joined text and not to its pieces.
  const std::string_view pieces[] = {"a",
                                     "[00:01.00]",
                                     "\xC3\xA9",
                                     "\xE4\xB8\x80",
                                     "\xE0\xA0\x80",
                                     "\xE0\x9F\xBF",
                                     "\xED\x9F\xBF",
                                     "\xED\xA0\x80",
                                     "\xEF\xBF\xBD",
                                     "\xF0\x90\x80\x80",
                                     "\xF0\x8F\xBF\xBF",
                                     "\xF4\x8F\xBF\xBF",
                                     "\xF4\x90\x80\x80",
                                     "\x80",
                                     "\xBF",
                                     "\xC0\x80",
                                     "\xC1\xBF",
                                     "\xC2",
                                     "\xE4\xB8",
                                     "\xF5\x80\x80\x80",
                                     "\xFF",
                                     "\xF0\x9F\x98"};
  // The plain reading used as reference. It steps by the length of a valid character and stops at
  // the first invalid one, so an empty text counts as valid.
  const auto byCharacter = [](std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
      const sonvex::text::Character character = sonvex::text::NextUtf8(text, at);
      if (!character.valid) return false;
      at += character.length;
    }
    return true;
  };
  // A fixed start value makes the same texts on every run and platform, so the round number in a
  // failure is enough to find its text again.
  std::uint32_t state = 7;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // Mostly well-formed pieces, as text is; now and then any other.
    while (text.size() < 40) {
      // Unsigned arithmetic wraps by definition here. The low bits of such a generator repeat
      // after short periods, so the choices are taken from bit 8 and from bit 20 upwards.
      state = state * 1664525u + 1013904223u;
      const std::size_t pick = (state >> 8) % 100;
      text += pieces[pick < 97 ? pick % 4 : (state >> 20) % std::size(pieces)];
    }
    ASSERT_EQ(sonvex::text::IsValidUtf8(text), byCharacter(text)) << round;
  }
}

// The decoder copies runs of ASCII bytes as they stand and looks a pair up in
// a table of lead bytes from 0x80 on.
TEST(TextDecoder, EveryTableReadsAsciiAsItselfAndLeadsFromHighBytes) {
  // Since ASCII runs bypass the tables, a table that gave 0x5C another character would make the
  // result depend on the path taken. The tables with segments are counted on the way and must
  // match the published constant.
  std::size_t doubleByte = 0;
  for (std::size_t i = 0; i < sonvex::kCodePageTableCount; ++i) {
    const sonvex::CodePageTable& table = sonvex::kCodePageTables[i];
    for (unsigned byte = 0; byte < 0x80; ++byte) {
      EXPECT_EQ(table.singles[byte], byte) << table.number << " " << byte;
    }
    // PairsOf must answer null exactly for the tables without segments; a single-byte page has no
    // pairs to look up.
    EXPECT_EQ(sonvex::PairsOf(table) != nullptr, table.segments != nullptr) << table.number;
    doubleByte += table.segments != nullptr ? 1 : 0;
  }
  EXPECT_EQ(doubleByte, sonvex::kDoubleByteTableCount);
}

// UTF-8 and both byte orders of UTF-16 count as decodable beside the table pages.
TEST(TextDecoder, KnowsTheCodePagesOfItsTables) {
  for (const int page :
       {65001, 1200, 1201, 936, 950, 932, 949, 874, 1250, 1251, 1252, 1258, 866, 20866, 28605}) {
    EXPECT_TRUE(sonvex::text::IsDecodable(page)) << page;
  }
  // Being near a known page is not enough: 54936 is refused although 936 is taken. 0, which a
  // store answers while nothing is loaded, is refused too.
  for (const int page : {0, 437, 54936, 51932, 65000}) {
    EXPECT_FALSE(sonvex::text::IsDecodable(page)) << page;
  }
}

// The bound is computed from the content and not as a fixed multiple of the length: in 936, twelve
// ASCII bytes are bounded by 12, but the two bytes 81 0A by 4, three for U+FFFD and one for the
// line end.
TEST(TextDecoder, TheBoundHoldsTheDecodedText) {
  struct Case {
    const char* name;
    std::string bytes;
    int codePage;
    bool reached;  // the text takes all of it
  };
  // Rows with false have slack: 100 GBK pairs decode to 300 bytes and stay under their bound.
  // Whoever changes the formula has to work this column out again.
  const Case cases[] = {
      {"ASCII", "[00:01.00]la", 936, true},
      {"GBK pairs", Repeat("\xCE\xD2", 100), 936, false},
      {"a lead byte before a line end: U+FFFD and the line end", "\x81\n", 936, true},
      {"CP1252's euro signs", std::string(1000, '\x80'), 1252, true},
      {"stray UTF-8 continuations", std::string(1000, '\x80'), 65001, true},
      {"valid UTF-8 beside invalid", "\xE6\x88\x91\xFF", 65001, false},
      {"UTF-16 units below U+0800", "a\0b\0"s, 1200, false},
      {"a last odd byte of UTF-16", "a", 1201, true},
      {"a surrogate pair", "\x3D\xD8\x00\xDE"s, 1200, false},
  };
  for (const Case& c : cases) {
    const std::size_t bound = sonvex::text::DecodedSizeBound(c.bytes, c.codePage);
    const std::size_t size = DecodeToUtf8(c.bytes, c.codePage, nullptr, 0);
    EXPECT_LE(size, bound) << c.name;
    // Tested for equality in both directions, so a bound that becomes looser or tighter shows up
    // here even while it still holds the text.
    EXPECT_EQ(size == bound, c.reached) << c.name;
  }
}

// AsciiRunAt and IsValidUtf8 read several bytes at a time: a character at
// every offset around those steps, and every form the fast paths must refuse.
TEST(TextDecoder, ReadsRunsAndValidityAtEveryOffset) {
  struct Case {
    std::string_view character;
    bool valid;
  };
  // The refused forms fail at different places: E4 41 80 in its middle byte, E4 B8 C0 in its last,
  // E4 B8 by its length. The texts put after them never begin with a continuation byte, which
  // would complete the short one and make it valid.
  const Case cases[] = {
      {"\xC3\xA9", true},      {"\xE4\xB8\x80", true},      {"\xE1\x80\x80", true},
      {"\xEF\xBF\xBF", true},  {"\xED\x9F\xBF", true},      {"\xF0\x9F\x98\x80", true},
      {"\xE0\x80\x80", false}, {"\xED\xA0\x80", false},     {"\xE4\xB8", false},
      {"\xE4\x41\x80", false}, {"\xE4\xB8\xC0", false},     {"\x80", false},
      {"\xC0\xAF", false},     {"\xF4\x90\x80\x80", false}, {"\xFF", false},
  };
  for (const Case& c : cases) {
    // Up to 20 bytes before the character move it through every position of a sixteen-byte step
    // and on into the next.
    for (std::size_t before = 0; before <= 20; ++before) {
      for (const std::string_view after : {""sv, "a"sv, "\xE4\xB8\x80"sv}) {
        const std::string text = std::string(before, 'a') + std::string(c.character) +
                                 std::string(after) + std::string(before, 'b');
        for (std::size_t at = 0; at <= before; ++at) {
          // Every character in the table starts with a byte of 0x80 or more, so the run ends right
          // there: with 20 bytes before it, a start at 3 gives 17, and a start at 20 gives 0.
          EXPECT_EQ(sonvex::text::AsciiRunAt(text, at), before - at) << before << " " << at;
        }
        // Through unsigned char first, because a signed char would turn E4 into a huge number in
        // the message.
        const unsigned lead = static_cast<unsigned char>(c.character[0]);
        EXPECT_EQ(sonvex::text::IsValidUtf8(text), c.valid) << before << " " << lead;
        // Cut before its last byte, a character of two bytes or more is no UTF-8.
        EXPECT_EQ(sonvex::text::IsValidUtf8(text.substr(0, before + c.character.size() - 1)),
                  c.character.size() == 1)
            << "cut, " << before << " " << lead;
      }
    }
  }
}

// The rows follow the order of the evidence: a mark wins over everything, then the pattern of
// NULs, then well-formed UTF-8, and only what is left is scored.
TEST(EncodingDetector, FindsEachEncoding) {
  struct Case {
    const char* name;
    std::string bytes;
    int codePage;
    Evidence evidence;
  };
  // The tag takes exactly ten bytes; the row with many tags cuts it off with substr(10), so the
  // two must change together.
  const std::string gbkLine = "[00:01.00]\xCE\xD2\x90\xDB\xC4\xE3\xD3\xD0\x8E\xD7\xB7\xD6";
  // The same six characters as in the GBK line, so that the bytes and not the wording must tell
  // the two pages apart.
  const std::string big5Line = "[00:01.00]\xA7\xDA\xB7\x52\xA7\x41\xA6\xB3\xB4\x58\xA4\xC0";
  const std::string sjisLine = "[00:01.00]\x96\xED\x90\xB6\x82\xCC\x8B\xF3\x82\xCD";
  const std::string eucKrLine = "[00:01.00]\xBB\xE7\xB6\xFB\xC7\xD8\xBF\xE4";
  const std::string gbkLines =
      "[00:05.00]\xCE\xD2\xB5\xC4\xD0\xC4\xD6\xBB\xD3\xD0\xC4\xE3\n"
      "[00:07.00]\xBD\xF1\xCC\xEC\xCD\xED\xC9\xCF\xB5\xC4\xD4\xC2\xB9\xE2\n";
  const std::string big5Lines =
      "[00:05.00]\xA7\xDA\xAA\xBA\xA4\xDF\xA5\x75\xA6\xB3\xA7\x41\n"
      "[00:07.00]\xA4\xB5\xA4\xD1\xB1\xDF\xA4\x57\xAA\xBA\xA4\xEB\xA5\xFA\n";
  const std::string sjisLines =
      "[00:05.00]\x8C\x4E\x82\xCC\x8F\xCE\x8A\xE7\x82\xAA\x8D\x44\x82\xAB\x82\xBE\x82\xE6\n"
      "[00:07.00]\x96\xE9\x8B\xF3\x82\xC9\x8C\xF5\x82\xE9\x90\xAF\n";
  const std::string eucKrLines =
      "[00:05.00]\xB3\xAA\xB4\xC2\x20\xB3\xCA\xB8\xA6\x20\xBB\xE7\xB6\xFB\xC7\xD8\n"
      "[00:07.00]\xBF\xC0\xB4\xC3\x20\xB9\xE3\x20\xBA\xB0\xC0\xCC\x20\xBA\xFB\xB3\xAA\n";
  const std::string latin1 =
      "[00:01.00]\xC7\x61\x20\x76\x61\x20\x74\x72\xE8\x73\x20\x62\x69\x65\x6E\x2C\x20\x63\x61\x66"
      "\xE9";
  const std::string cyrillic = "[00:01.00]\xDF\x20\xF2\xE5\xE1\xFF\x20\xEB\xFE\xE1\xEB\xFE";
  // Split before the digits, because \0 followed by 0 would be read as one octal escape and lose
  // the digit. The s suffix keeps the NULs in the string.
  const std::string utf16 =
      "[\0"
      "0\0"
      "0\0:\0"
      "0\0"
      "1\0.\0"
      "0\0"
      "0\0]\0\x60\x4F\x7D\x59\r\0\n\0"s;
  std::string utf16Be;
  // Swaps the bytes of each unit, so 5B 00 becomes 00 5B, and both byte orders are tested on the
  // same text.
  for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) utf16Be += {utf16[i + 1], utf16[i]};
  const Case cases[] = {
      // a byte-order mark decides, whatever follows
      {"UTF-8 mark", "\xEF\xBB\xBF" + gbkLine, 65001, Evidence::ByteOrderMark},
      {"UTF-16 LE mark", "\xFF\xFE" + utf16, 1200, Evidence::ByteOrderMark},
      {"UTF-16 BE mark", "\xFE\xFF" + utf16Be, 1201, Evidence::ByteOrderMark},
      {"UTF-8 mark only", "\xEF\xBB\xBF", 65001, Evidence::ByteOrderMark},
      // UTF-16 without a mark, by where its NULs fall
      {"UTF-16 LE without a mark", utf16, 1200, Evidence::Utf16Pattern},
      {"UTF-16 BE without a mark", utf16Be, 1201, Evidence::Utf16Pattern},
      {"only CR LF in UTF-16 LE", "\r\0\n\0"s, 1200, Evidence::Utf16Pattern},
      {"ASCII lines, then NUL-spaced bytes", "[00:01.00]Before\n[00:02.00]A\0f\0t\0e\0r\0\n"s,
       65001, Evidence::ValidUtf8},
      // well-formed UTF-8, ASCII included, up to the first NUL
      {"empty file", "", 65001, Evidence::ValidUtf8},
      {"ASCII", "[00:01.00]Hello\n", 65001, Evidence::ValidUtf8},
      {"UTF-8", "[00:01.00]我愛你有幾分\n", 65001, Evidence::ValidUtf8},
      {"a NUL inside UTF-8 text", "[00:01.00]我\0\xCE\xD2"s, 65001, Evidence::ValidUtf8},
      // one short line of each code page
      {"GBK, one line", gbkLine, 936, Evidence::Scored},
      {"Big5, one line", big5Line, 950, Evidence::Scored},
      {"Shift_JIS, one line", sjisLine, 932, Evidence::Scored},
      {"EUC-KR, one line", eucKrLine, 949, Evidence::Scored},
      {"CP1252, one line", latin1, 1252, Evidence::Scored},
      {"CP1251, one line", cyrillic, 1251, Evidence::Scored},
      {"an overlong UTF-8 form is no UTF-8", "[00:01.00]\xC0\xAF" + gbkLine, 936, Evidence::Scored},
      {"GBK with a lone lead byte at its end", gbkLines + "\xCE", 936, Evidence::Scored},
      // two lines, and long files
      {"GBK, two lines", gbkLines, 936, Evidence::Scored},
      {"Big5, two lines", big5Lines, 950, Evidence::Scored},
      {"Shift_JIS, two lines", sjisLines, 932, Evidence::Scored},
      {"EUC-KR, two lines", eucKrLines, 949, Evidence::Scored},
      {"GBK, long", Repeat(gbkLines, 500), 936, Evidence::Scored},
      {"Big5, long", Repeat(big5Lines, 500), 950, Evidence::Scored},
      {"Shift_JIS, long", Repeat(sjisLines, 500), 932, Evidence::Scored},
      {"EUC-KR, long", Repeat(eucKrLines, 500), 949, Evidence::Scored},
      {"CP1251, long", Repeat(cyrillic + "\n", 500), 1251, Evidence::Scored},
      // the tags are skipped, also where a trail byte is a bracket
      {"Big5 with word tags", "[00:01.00]<00:01.00>\xB3\x5C\xA5\x5C\xBB\x5C<00:02.00>", 950,
       Evidence::Scored},
      {"GBK under many tags",
       "[ti:x][ar:y]\n[00:01.00][00:02.00][00:03.00]{M}" + gbkLine.substr(10), 936,
       Evidence::Scored},
  };
  for (const Case& c : cases) {
    const sonvex::text::Detection found = DetectEncoding(c.bytes);
    // The page alone would not do: 65001 can come from a mark or from well-formed bytes, and only
    // the evidence tells the two apart.
    EXPECT_EQ(found.codePage, c.codePage) << c.name;
    EXPECT_EQ(found.evidence, c.evidence) << c.name;
  }
}

TEST(EncodingDetector, LooksOnlyAtTheFirstWindow) {
  // Bytes that are no UTF-8 past the window do not count: the file is UTF-8.
  std::string file = Repeat("[00:01.00]ascii text\n", 4000);
  // Guards the premise: 4000 lines of 21 bytes are 84000 bytes. Should the window grow past that,
  // the bytes added next would fall inside it and the expectation below would no longer fit.
  ASSERT_GT(file.size(), sonvex::text::kDetectorWindow);
  file += "[00:02.00]\xCE\xD2\n";
  EXPECT_EQ(DetectEncoding(file).codePage, 65001);
  // A GBK file cut inside a character by the window is still GBK.
  const std::string gbk =
      Repeat("[00:05.00]\xCE\xD2\xB5\xC4\xD0\xC4\xD6\xBB\xD3\xD0\xC4\xE3\n", 7000);
  EXPECT_EQ(DetectEncoding(gbk).codePage, 936);
}

TEST(CharacterWeight, WideAndFullwidthWeighTwo) {
  struct Case {
    char32_t c;
    int weight;
  };
  // Width decides, not script: the half-width ｱ weighs 1 and the full-width ア 2, the Latin a 1 and
  // its full-width form 2. A combining accent still weighs 1, not 0.
  const Case cases[] = {
      {U'a', 1},      {U'é', 1},          {U'\u0301', 1}, {U'我', 2},     {U'ア', 2},
      {U'ｱ', 1},      {U'Ａ', 2},         {U'사', 2},     {U'、', 2},     {U'\U0001F3A4', 2},
      {U'\u3400', 2}, {U'\U00020000', 2}, {U'\u2E80', 2}, {U'\u00A0', 1}, {U'\U0010FFFF', 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sonvex::text::CharacterWeight(c.c), c.weight) << static_cast<unsigned>(c.c);
  }
}

TEST(SonvexTextC, DetectsDecodesAndWeighs) {
  // Twelve bytes: the mark, three units of text, a unit 0 and a z that must not be read. The calls
  // pass sizeof file - 1 to leave out the literal's own terminator.
  const char file[] = "\xFF\xFE[\0a\0]\0\0\0z\0";
  // Set to a value other than the expected one, so the check proves that the call wrote it; start
  // below begins at 99 for the same reason.
  SonvexTextEvidence evidence = SonvexTextScored;
  EXPECT_EQ(SonvexTextDetect(file, sizeof file - 1, &evidence), 1200);
  EXPECT_EQ(evidence, SonvexTextByteOrderMark);
  // No bytes count as an empty file, which is UTF-8, and the evidence may be left out by passing
  // null.
  EXPECT_EQ(SonvexTextDetect(nullptr, 0, nullptr), 65001);

  std::size_t start = 99;
  const std::size_t length = SonvexTextOf(file, sizeof file - 1, 1200, &start);
  EXPECT_EQ(start, 2u);
  EXPECT_EQ(length, 6u);
  // A null buffer only measures, even with a capacity that is not zero.
  const std::size_t size = SonvexTextToUtf8(file + start, length, 1200, nullptr, 8);
  ASSERT_EQ(size, 3u);
  // Exactly as large as the text: no room is needed for a terminator, as none is written.
  char out[3];
  EXPECT_EQ(SonvexTextToUtf8(file + start, length, 1200, out, sizeof out), 3u);
  EXPECT_EQ(std::string_view(out, 3), "[a]");

  unsigned long codePoint = 0;
  int valid = 0;
  // Returns the bytes consumed, so a caller advances by it. A lone lead byte consumes 1 and gives
  // U+FFFD with valid at 0, which keeps such a loop moving; 0 comes back only at the end of the
  // text.
  EXPECT_EQ(SonvexTextNext(936, "\xCE\xD2", 2, 0, &codePoint, &valid), 2u);
  EXPECT_EQ(codePoint, 0x6211u);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(SonvexTextNext(936, "\xCE", 1, 0, &codePoint, &valid), 1u);
  EXPECT_EQ(codePoint, 0xFFFDu);
  EXPECT_EQ(valid, 0);
  EXPECT_EQ(SonvexTextNext(936, "\xCE", 1, 1, &codePoint, &valid), 0u);

  EXPECT_EQ(SonvexTextWeight(0x6211), 2);
  EXPECT_EQ(SonvexTextWeight('a'), 1);
  // Values past the last Unicode code point get the narrow weight.
  EXPECT_EQ(SonvexTextWeight(0x7FFFFFFF), 1);
  EXPECT_EQ(SonvexTextIsDecodable(936), 1);
  EXPECT_EQ(SonvexTextIsDecodable(54936), 0);
}

}  // namespace
