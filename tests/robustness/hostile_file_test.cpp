// Hostile file contents: huge lines, huge line and tag counts, floods of one
// tag byte, lines of three parts. Each has one clear outcome, the store keeps
// its rules and answers every query as the plain walks over its tables do, the exports
// give the same answers with the 4095-byte limit, and the next load of an
// ordinary file succeeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "../common/case_name.h"
#include "../common/store_builders.h"
#include "../common/temp_folder.h"
#include "../common/time_tag.h"
#include "Lrcmanager.h"
#include "Sonvex.h"
#include "alloc_hook.h"
#include "reference_load.h"
#include "store_checks.h"

namespace {

const std::string kDuet = SONVEX_SOURCE_DIR "/tests/robustness/fixtures/duet-words.lrc";
constexpr std::size_t kMillion = 1000000;

// before, `count` times the byte, after. (Built by appends: GCC 12 warns
// wrongly about "literal" + std::string.)
std::string Around(const char* before, std::size_t count, char byte, const char* after = "") {
  std::string bytes = before;
  bytes.append(count, byte);
  return bytes += after;
}

// What a load may take for a file, whatever is in it, at its peak as well as
// once it is done: four times its bytes and 64 bytes for each time tag (each
// opens with a '[' before a digit), and a little more.
std::size_t MemoryBound(std::string_view bytes) {
  std::size_t tags = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    tags += static_cast<std::size_t>(bytes[i] == '[' && bytes[i + 1] >= '0' && bytes[i + 1] <= '9');
  }
  return 4 * bytes.size() + 64 * tags + 4096;
}
// What a store holds after loading a small file, whatever it held before.
constexpr std::size_t kSmallFileMemory = std::size_t{1} << 20;

std::string OneHugeLine() { return Around("[00:01.00]", 64u << 20, 'a'); }

std::string MillionTagsOnOneLine() {
  std::string bytes;
  for (std::size_t i = 0; i < kMillion; ++i) bytes += TimeTag(i * 10);
  return bytes + "la";
}

std::string MillionWordTags() {
  std::string bytes = "[00:01.00]";
  for (std::size_t i = 0; i < kMillion; ++i) bytes += TimeTag(1000 + i * 10, '<', '>') + "w";
  return bytes;
}

std::string MillionLines() {
  std::string bytes;
  for (std::size_t i = 0; i < kMillion; ++i) bytes += TimeTag(i * 10) + "la\n";
  return bytes;
}

std::string ThreePartsEveryLine() {
  std::string bytes;
  for (std::size_t i = 0; i < kMillion / 10; ++i) bytes += TimeTag(i * 10) + "{M}a{W}b{C}c\r\n";
  return bytes;
}

std::string MillionMarkers() {
  std::string bytes = "[00:01.00]";
  for (std::size_t i = 0; i < kMillion; ++i) bytes += "{W}";
  return bytes + "x";
}

std::string Flood(char byte) { return std::string(16u << 20, byte); }

// count lines, each the line followed by a line break.
std::string Lines(std::size_t count, std::string_view line, std::string_view lineBreak = "\n") {
  std::string bytes;
  bytes.reserve(count * (line.size() + lineBreak.size()));
  for (std::size_t i = 0; i < count; ++i) (bytes += line) += lineBreak;
  return bytes;
}

std::string DuetLines() {
  std::string bytes;
  for (std::size_t i = 0; i < 100000; ++i) ((bytes += '[') += std::to_string(i)) += "]a{W}b\n";
  return bytes;
}

// 950,272 ID tags of distinct names, one a line: in the order of their names,
// or shuffled, which the table must sort.
constexpr std::size_t kIdTags = 950272;
std::vector<std::string> IdTagLines() {
  std::vector<std::string> lines;
  lines.reserve(kIdTags);
  for (std::size_t i = 0; i < kIdTags; ++i) {
    // "[k" and five letters a to p, the digits of i in base 16, then ":v]".
    std::string line = "[k";
    for (int digit = 4; digit >= 0; --digit)
      line += static_cast<char>('a' + (i >> (4 * digit)) % 16);
    lines.push_back(line += ":v]");
  }
  return lines;
}
std::string Joined(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) (bytes += line) += '\n';
  return bytes;
}
std::string IdTagsInOrder() { return Joined(IdTagLines()); }
std::string IdTagsShuffled() {
  std::vector<std::string> lines = IdTagLines();
  std::mt19937 random(950272);
  std::shuffle(lines.begin(), lines.end(), random);
  return Joined(lines);
}
std::string FirstShuffledIdTag() { return IdTagsShuffled().substr(0, 10); }

struct HostileCase {
  const char* name;
  std::string (*bytes)();
  std::int32_t result;
  std::size_t sourceLines;
  std::size_t timedTexts;
  std::size_t lyricLines;
  std::string part1;  // what GetLyric(1) hands the host: at most 4095 bytes
  // Too big a file for the byte-at-a-time reference and the walks to keep in
  // memory: its counts and the bound are checked, and the exports' answers.
  bool checkedByCounts = false;
};

const HostileCase kCases[] = {
    // ---- size ----
    // One part of 64 MiB; the host gets its first 4095 bytes.
    {"one line of 64 MiB", OneHugeLine, 1, 1, 1, 1, std::string(4095, 'a')},
    // Every tag gets the text, every time its own line.
    {"a line of a million time tags", MillionTagsOnOneLine, 1, 1, kMillion, kMillion, "la"},
    // One part of a million timed words.
    {"a line of a million word tags", MillionWordTags, 1, 1, 1, 1, std::string(4095, 'w')},
    {"a million lines", MillionLines, 1, kMillion, kMillion, kMillion, "la"},
    {"two million line breaks", [] { return std::string(2 * kMillion, '\n'); }, 1, 0, 0, 0, ""},
    {"16 MiB of NUL bytes", [] { return std::string(16u << 20, '\0'); }, 1, 0, 0, 0, ""},
    // ---- tag floods (16 MiB each) ----
    // No tag opens: one untimed line, served as it stands.
    {"only open brackets", [] { return Flood('['); }, 1, 1, 0, 0, std::string(4095, '[')},
    {"only close brackets", [] { return Flood(']'); }, 1, 1, 0, 0, std::string(4095, ']')},
    {"only less-than signs", [] { return Flood('<'); }, 1, 1, 0, 0, std::string(4095, '<')},
    {"only open braces", [] { return Flood('{'); }, 1, 1, 0, 0, std::string(4095, '{')},
    // After a time tag: '{' is ordinary text (no marker letter follows it);
    // a '<' that no digit follows is dropped before the first word, so the
    // part is empty (one space); '[' before '[' opens an ID tag that takes
    // the rest, so the part is empty too.
    {"a time tag, then only less-than signs", [] { return Around("[00:01.00]", 16u << 20, '<'); },
     1, 1, 1, 1, " "},
    {"a time tag, then only open braces", [] { return Around("[00:01.00]", 16u << 20, '{'); }, 1, 1,
     1, 1, std::string(4095, '{')},
    {"a time tag, then only open brackets", [] { return Around("[00:01.00]", 16u << 20, '['); }, 1,
     1, 1, 1, " "},
    // A marker that never closes takes the rest: no part.
    {"a time tag, then a marker that never closes",
     [] { return Around("[00:01.00]{W", 16u << 20, 'x'); }, 1, 1, 1, 1, ""},
    // ---- parts ----
    // The build stops at the first line: it stays, without parts; the load fails.
    {"three parts on each of 100000 lines", ThreePartsEveryLine, 0, kMillion / 10, kMillion / 10, 1,
     ""},
    // Markers in a row are one marker: one part, female.
    {"a million markers in a row", MillionMarkers, 1, 1, 1, 1, "x"},
    // ---- numbers ----
    // A million digits of minutes saturate: the time is INT32_MAX.
    {"a time tag of a million digits", [] { return Around("[", kMillion, '9', ":00]x"); }, 1, 1, 1,
     1, "x"},
    {"a word tag of a million digits",
     [] { return Around("[00:01.00]a<", kMillion, '7', ":00>b"); }, 1, 1, 1, 1, "ab"},
    {"a second field of a million digits", [] { return Around("[00:", kMillion, '1', "]x"); }, 1, 1,
     1, 1, "x"},
    // ---- reservations: from the bytes read, within the bound before the tables fill ----
    // Nothing after the first NUL is read, or counted.
    {"one NUL, then 56 MiB of less-than signs",
     [] { return std::string(1, '\0') + Flood('<').append(40u << 20, '<'); }, 1, 0, 0, 0, "", true},
    {"100 MiB of lines of an open bracket", [] { return Lines(50u << 20, "["); }, 1, 50u << 20, 0,
     0, "[", true},
    {"lines between alternating CR and LF", [] { return Lines(5 * kMillion / 2, "a\rb", "\n"); }, 1,
     5 * kMillion, 0, 0, "a", true},
    {"five million lines of one byte", [] { return Lines(5 * kMillion, "a"); }, 1, 5 * kMillion, 0,
     0, "a", true},
    // Two parts of one word each on a line of 13 bytes: 87 bytes a line at
    // the load's peak (the file and its records), within 116.
    {"100000 duet lines", DuetLines, 1, 100000, 100000, 100000, "a"},
    {"950272 ID tags in order, one a line", IdTagsInOrder, 1, kIdTags, 0, 0, "[kaaaaa:v]", true},
    {"950272 ID tags shuffled, one a line", IdTagsShuffled, 1, kIdTags, 0, 0, FirstShuffledIdTag(),
     true},
};

// Shown by name in the test list, not as bytes.
void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileFile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFile, HasItsOutcomeAndTheStoreKeepsItsRules) {
  const HostileCase& c = GetParam();
  TempFolder folder;
  const auto begin = std::chrono::steady_clock::now();
  const std::string bytes = c.bytes();
  const std::string path = folder.Write("hostile.lrc", bytes);
  {
    LrcManager store;
    // The bound holds at the load's peak, not only once the tables are filled.
    alloc_hook::ResetPeak();
    const std::size_t before = alloc_hook::LiveBytes();
    ASSERT_EQ(store.LoadFile(path), c.result);
    // Within 4x the file and 64 bytes a time tag, at the peak of its load too.
    EXPECT_LE(alloc_hook::PeakBytes() - before, MemoryBound(bytes));
    EXPECT_LE(store.MemoryInUse(), MemoryBound(bytes));
    if (!c.checkedByCounts) {
      EXPECT_EQ(reference_load::Compare(store, c.result, reference_load::Load(bytes)), "");
      EXPECT_EQ(store_checks::Check(store, c.result, 2000), "");
    }
    EXPECT_EQ(store.sourceLines().size(), c.sourceLines);
    EXPECT_EQ(store.timedTexts().size(), c.timedTexts);
    EXPECT_EQ(store.lineCount(), c.lyricLines);
    // The same through the exports, with the 4095-byte limit.
    EXPECT_EQ(LoadLrcFile(path.c_str()), c.result);
    EXPECT_EQ(std::string(GetLyric(1)), c.part1);
    EXPECT_EQ(std::string(GetLyric(-1)), store.GetLyric(-1).substr(0, 4095));
    EXPECT_EQ(ReloadLrc(), c.result);
    EXPECT_EQ(std::string(GetLyric(1)), c.part1);
    // Nothing of it is left over for the next file.
    EXPECT_EQ(store.LoadFile(kDuet), 1);
    EXPECT_EQ(store_checks::Check(store, 1), "");
    EXPECT_LE(store.MemoryInUse(), kSmallFileMemory);
  }
  ASSERT_EQ(LoadLrcFile(kDuet.c_str()), 1);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - begin)
                      .count();
  std::printf("%s: load %d, checked in %lld ms\n", c.name, c.result, static_cast<long long>(ms));
}

INSTANTIATE_TEST_SUITE_P(Contents, HostileFile, ::testing::ValuesIn(kCases), CaseName<HostileCase>);

// ---- texts shared by many time tags ----

// Many time tags before one long text: every line built from it shares its
// parts and words, so the store stays within its bound, and each line is the
// one the builder makes of that text under its own times.
struct SharedCase {
  const char* name;
  std::size_t tags;
  std::size_t textBytes;
  bool wordTags;
};

const SharedCase kSharedCases[] = {
    {"ten thousand tags before a 64 KiB text", 10000, 64 << 10, false},
    {"ten thousand tags before 64 KiB of word tags", 10000, 64 << 10, true},
    {"a million tags on one line before a 1 KiB text", kMillion, 1 << 10, false},
};

class SharedText : public ::testing::TestWithParam<SharedCase> {};

TEST_P(SharedText, CostsNoCopyPerTag) {
  const SharedCase& c = GetParam();
  std::string text;
  while (text.size() < c.textBytes) {
    if (c.wordTags) text += TimeTag(text.size() * 10, '<', '>');
    text += "la ";
  }
  std::string bytes;
  for (std::size_t i = 0; i < c.tags; ++i) bytes += TimeTag(i * 10);
  bytes += text;
  LrcManager store;
  ASSERT_EQ(store.LoadText(bytes), 1);
  EXPECT_LE(store.MemoryInUse(), MemoryBound(bytes));
  ASSERT_EQ(store.lineCount(), c.tags);
  // Lines at the start, in the middle and at the end, as the builder makes them.
  for (const std::size_t i : {std::size_t{0}, c.tags / 2, c.tags - 1}) {
    const auto [start, line] = store.lyricLine(i);
    const std::int32_t end =
        i + 1 < c.tags ? store.lyricLine(i + 1).first : static_cast<std::int32_t>(LastLineEnd);
    LyricLine expected;
    ASSERT_EQ(store_builders::BuildOneLine(start, end, text, expected), BuildResult::kBuilt);
    EXPECT_EQ(line, expected) << "line " << i;
  }
  EXPECT_EQ(store.GetLyric(static_cast<std::int32_t>(c.tags)).size(), store.GetLyric(1).size());
  EXPECT_EQ(store.GetLyric(-1, 4095).size(), 4095u);
  EXPECT_EQ(store.GetLyric(-1, 4095), store.GetLyric(-1, 8191).substr(0, 4095));
  // A small file after it gives the memory back.
  ASSERT_EQ(store.LoadFile(kDuet), 1);
  EXPECT_LE(store.MemoryInUse(), kSmallFileMemory);
}

INSTANTIATE_TEST_SUITE_P(Texts, SharedText, ::testing::ValuesIn(kSharedCases),
                         CaseName<SharedCase>);

// ---- huge files in UTF-8 text ----

// Decoded, a file is bigger (GBK's two bytes are three in UTF-8, UTF-16's
// ASCII half): the store's bound holds for the decoded text.
struct DecodedCase {
  const char* name;
  std::string (*bytes)();
  std::size_t timedTexts;
};

// 我 in GBK, and the line "[00:00.00]我" of a million GBK lines.
constexpr char kGbkCharacter[] = "\xCE\xD2";

std::string Utf16(std::string_view ascii) {
  std::string bytes = "\xFF\xFE";
  for (const char c : ascii) bytes += {c, '\0'};
  return bytes;
}

const DecodedCase kDecodedCases[] = {
    {"a GBK line of 32 MiB",
     [] {
       std::string bytes = "[00:01.00]";
       for (std::size_t i = 0; i < (16u << 20); ++i) bytes += kGbkCharacter;
       return bytes;
     },
     1},
    {"a million GBK lines",
     [] {
       std::string bytes;
       for (std::size_t i = 0; i < kMillion; ++i) bytes += TimeTag(i * 10) + kGbkCharacter + "\n";
       return bytes;
     },
     kMillion},
    {"a million UTF-16 lines", [] { return Utf16(MillionLines()); }, kMillion},
    {"a million GBK word tags",
     [] {
       std::string bytes = "[00:01.00]";
       for (std::size_t i = 0; i < kMillion; ++i) {
         bytes += TimeTag(1000 + i * 10, '<', '>') + kGbkCharacter;
       }
       return bytes;
     },
     1},
};

void PrintTo(const DecodedCase& c, std::ostream* out) { *out << c.name; }

class DecodedFile : public ::testing::TestWithParam<DecodedCase> {};

TEST_P(DecodedFile, KeepsTheBoundOfItsDecodedText) {
  const DecodedCase& c = GetParam();
  const std::string bytes = c.bytes();
  LrcManager store;
  store.SetTextEncoding(65001);
  ASSERT_EQ(store.LoadText(bytes), 1);
  EXPECT_EQ(store.timedTexts().size(), c.timedTexts);
  std::string decoded;
  for (const std::string_view line : store.sourceLines()) (decoded += line) += '\n';
  EXPECT_LE(store.MemoryInUse(), MemoryBound(decoded));
  EXPECT_EQ(store_checks::Check(store, 1, 2000), "");
}

INSTANTIATE_TEST_SUITE_P(Utf8Text, DecodedFile, ::testing::ValuesIn(kDecodedCases),
                         CaseName<DecodedCase>);

}  // namespace
