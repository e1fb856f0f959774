// The skip over ordinary bytes: 16 bytes at a time where the processor has
// SSE2, a byte at a time elsewhere, the same end of the run either way.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "ByteScan.h"

namespace {

template <ByteClass byteClass>
void ExpectSameRunEnds(const std::string& text) {
  for (std::size_t from = 0; from <= text.size(); ++from) {
    ASSERT_EQ(SkipOrdinary<byteClass>(text, from), SkipOrdinaryBytewise<byteClass>(text, from))
        << "class " << int{byteClass} << " from " << from << " in \"" << text << '"';
  }
}

TEST(ByteScan, EverySkipEndsWhereTheByteByByteSkipEnds) {
  // Rule bytes now and then among ordinary ones (high bytes included, and
  // the bytes beside and between each pair's two), at every position of a
  // 16-byte block and across block ends.
  const std::string alphabet = "ab \x80\xff[]:{}<>\n\rZ\\^z|~;=?\t\v\f";
  std::mt19937 random(17);
  for (int round = 0; round < 2000; ++round) {
    std::string text(std::uniform_int_distribution<std::size_t>(0, 70)(random), 'x');
    for (char& c : text) {
      if (random() % 8 == 0) c = alphabet[random() % alphabet.size()];
    }
    ExpectSameRunEnds<kLineTagByte>(text);
    ExpectSameRunEnds<kBracketByte>(text);
    ExpectSameRunEnds<kMarkerByte>(text);
    ExpectSameRunEnds<kWordTagByte>(text);
    ExpectSameRunEnds<static_cast<ByteClass>(kMarkerByte | kWordTagByte)>(text);
  }
}

// The counts a load reserves from, as a plain walk over the bytes finds them;
// the ':' and ']' up to the ID tags' opens.
void ExpectBytewiseCounts(const std::string& text) {
  TextCounts expected;
  CountBytewise(text, 0, true, expected);
  const auto upToOpens = [&](char c) {
    return std::min(static_cast<std::size_t>(std::count(text.begin(), text.end(), c)),
                    expected.idTagOpens);
  };
  expected.colons = upToOpens(':');
  expected.closes = upToOpens(']');
  const TextCounts counts = CountText(text);
  ASSERT_EQ(counts.lines, expected.lines) << text;
  ASSERT_EQ(counts.timeTags, expected.timeTags) << text;
  ASSERT_EQ(counts.wordTags, expected.wordTags) << text;
  ASSERT_EQ(counts.markers, expected.markers) << text;
  ASSERT_EQ(counts.idTagOpens, expected.idTagOpens) << text;
  ASSERT_EQ(counts.colons, expected.colons) << text;
  ASSERT_EQ(counts.closes, expected.closes) << text;
}

TEST(ByteScan, CountsAreTheBytewiseCounts) {
  const std::string alphabet = "a[<{0912:]Az\x80\n\r\n";
  std::mt19937 random(20);
  for (int round = 0; round < 3000; ++round) {
    std::string text(std::uniform_int_distribution<std::size_t>(0, 80)(random), 'x');
    for (char& c : text) {
      if (random() % 3 == 0) c = alphabet[random() % alphabet.size()];
    }
    ExpectBytewiseCounts(text);
  }
  // Every byte of a kind counted, over thousands of blocks: no count wraps.
  for (const std::string pattern :
       {"[0", "<9", "[a", "{", ":", "]", "x\n", "\r\nx", "[a:]", "[z]:x", "[A:b"}) {
    std::string text;
    while (text.size() < 9000) text += pattern;
    ExpectBytewiseCounts(text);
  }
  // The ':' and ']' that reach the opens' count lie far apart, past runs of blocks.
  std::string sparse = "[a[b[c";
  for (const char c : {':', ']', ':', ']', ':', ']', ':'}) {
    sparse += std::string(3000, 'x');
    sparse += c;
  }
  ExpectBytewiseCounts(sparse);
  ExpectBytewiseCounts(sparse.substr(0, sparse.size() - 1));
  TextCounts some;
  CountBytewise("[1]a\r\n\n<2>b\rc[x<", 0, true, some);
  EXPECT_EQ(some.lines, 3u);
  EXPECT_EQ(some.timeTags, 1u);
  EXPECT_EQ(some.wordTags, 1u);
}

}  // namespace
