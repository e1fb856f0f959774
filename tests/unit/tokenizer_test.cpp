// The line tag tokenizer: time tags, ID tags and the texts they carry.
#include "Tokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../common/store_builders.h"
#include "FlatStore.h"
#include "Lrcmanager.h"

namespace {

using store_builders::TokenizeLines;

using TimedTexts = LrcManager::TimedTextTable;
using IdTags = LrcManager::IdTagTable;

struct LineCase {
  std::string line;
  TimedTexts timed;
  IdTags ids;
};

const LineCase kLineCases[] = {
    // time tags and their texts
    {"[00:01.00]Hello", {{1000, "Hello"}}, {}},
    {"[00:01.00][00:20.00]Chorus", {{1000, "Chorus"}, {20000, "Chorus"}}, {}},
    {"[00:01.00]One[00:02.00]Two", {{1000, "One"}, {2000, "Two"}}, {}},
    {"[00:01.00]A[00:02.00]", {{1000, "A"}, {2000, ""}}, {}},
    {"[00:05.00]", {{5000, ""}}, {}},
    {"[00:01]a[00:01]b", {{1000, "b"}}, {}},    // the later text replaces the earlier
    {"abc[00:01.00]def", {{1000, "def"}}, {}},  // bytes before the first tag are dropped
    {"a line with no bracket at all", {}, {}},
    {"  [00:01.00]  spaced  ", {{1000, "  spaced  "}}, {}},  // nothing is trimmed
    // ID tags
    {"[ti:Title][ar:Artist]", {}, {{"ti", "Title"}, {"ar", "Artist"}}},
    {"[ti:a:b]", {}, {{"ti", "a:b"}}},
    {"[ti:]", {}, {}},         // empty value
    {"[:x]", {}, {}},          // empty name
    {"[ti]", {}, {}},          // no ':'
    {"[offset:500]", {}, {}},  // the ']' after a digit closes a time tag instead
    // Its ']' closes a time tag; the name read so far runs into the next tag's.
    {"[offset:500][ti:Song]", {}, {{"offsetti", "500Song"}}},
    {"[00:01.00][offset:5]abc", {{1000, "abc"}}, {}},
    {"[00:01.00]Hello[ar:Someone]World", {{1000, "Hello"}}, {{"ar", "Someone"}}},
    {"[ar:  The Lanterns ]", {}, {{"ar", "  The Lanterns "}}},  // values are not trimmed
    {"[ti:Song 2]", {}, {}},         // a value that ends in a digit: a time tag's ']'
    {"[ti:x]y", {}, {{"ti", "x"}}},  // what follows the tag goes nowhere
    // ordinary brackets
    {"[00:01.00]Hello [World]", {{1000, "Hello "}}, {}},
    {"[00:01.00]a[ b", {{1000, "a[ b"}}, {}},                 // '[' before a space is ordinary
    {"[00:01.00]Track 5] end", {{1000, "Track 5 end"}}, {}},  // ']' after a digit is dropped
    {"[ 00:01.00]Hello", {}, {}},
    // tags that never close
    {"[00:01.x][00:02.00]Hi", {{1000, "Hi"}}, {}},
    {"[00:xx]x", {}, {}},
    {"[ti:Song [2]]", {{2000, "]"}}, {}},
    {"[ti:Song [Live]]", {}, {}},  // "[Live" opens another tag, which the first ']' does not close
    // rule order: a '[' before a letter inside a time tag opens an ID tag
    {"[00:0[a1]x", {{0, "x"}}, {}},
    // line breaks are dropped in every state
    {"[00:01.00]a\rb\n", {{1000, "ab"}}, {}},
    // bytes of 0x80 and above are ordinary; a trailing byte 0x5B still counts as '['
    {"[00:01.00]\xA4\x40\xA6\x6E", {{1000, "\xA4\x40\xA6\x6E"}}, {}},
    {"\xB0[00:03.00]x", {{3000, "x"}}, {}},
    {"\xB0[ti:t]", {}, {{"ti", "t"}}},
    {"[ti:\xB0]", {}, {{"ti", "\xB0"}}},
    {"[00:01.00]\xB0]x", {{1000, "\xB0]x"}}, {}},  // ']' after a high byte is ordinary
    // times: negative, out of order
    {"[0:-5]x", {{-5000, "x"}}, {}},
    {"[00:02.00]b[00:01.00]a", {{1000, "a"}, {2000, "b"}}, {}},
};

TEST(Tokenizer, StoresWhatEachLineSays) {
  for (const LineCase& c : kLineCases) {
    FlatStore store;
    TokenizeLines(store, {c.line});
    EXPECT_EQ(TimedTextView(store), c.timed) << c.line;
    EXPECT_EQ(IdTagView(store), c.ids) << c.line;
  }
}

// A file's line says the same: the usual line is read on a path of its own,
// whose one scan of the text also finds where the line ends.
TEST(Tokenizer, EachLineOfAFileSaysWhatTheLineSays) {
  for (const LineCase& c : kLineCases) {
    if (c.line.find_first_of("\r\n") != std::string::npos) continue;
    for (const std::string before : {"", "\n", "x\r\n\r\n"}) {
      for (const std::string after : {"", "\n", "\r\n", "\r\nx"}) {
        const std::string bytes = before + c.line + after;
        FlatStore store;
        store.TakeBuffer(bytes.size());
        std::copy(bytes.begin(), bytes.end(), store.file.get());
        TokenizeFile(store, nullptr);
        store.Settle();
        EXPECT_EQ(TimedTextView(store), c.timed) << testing::PrintToString(bytes);
        EXPECT_EQ(IdTagView(store), c.ids) << testing::PrintToString(bytes);
      }
    }
  }
}

TEST(Tokenizer, LaterLinesReplaceEarlierTexts) {
  FlatStore store;
  TokenizeLines(store, {"[00:01.00]first[ti:one]", "[00:01.00]second[ti:two]"});
  EXPECT_EQ(TimedTextView(store), (TimedTexts{{1000, "second"}}));
  EXPECT_EQ(IdTagView(store), (IdTags{{"ti", "two"}}));
}

TEST(Tokenizer, NothingCarriesOverFromOneLineToTheNext) {
  FlatStore store;
  // An unclosed ID tag and pending state, then the next line.
  TokenizeLines(store, {"[00:01.00][offset:5", "[ti:x]"});
  EXPECT_EQ(TimedTextView(store), (TimedTexts{{1000, ""}}));
  EXPECT_EQ(IdTagView(store), (IdTags{{"ti", "x"}}));
}

TEST(Tokenizer, IdTagNamesOrderAsUnsignedBytes) {
  FlatStore store;
  TokenizeLines(store, {"[b:1x][a\xB0:2x][a:3x][ab:4x]"});
  std::string order;
  for (const auto& [name, value] : IdTagView(store)) order += std::string(name) + ",";
  EXPECT_EQ(order, "a,ab,a\xB0,b,");
}

}  // namespace
