#include "songs.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

namespace bench {

namespace {

constexpr std::array<std::string_view, 24> kWords = {
    "lantern", "river",   "morning", "paper",  "silver", "window", "harbour", "quiet",
    "ember",   "orchard", "meadow",  "echo",   "candle", "thread", "winter",  "garden",
    "compass", "velvet",  "hollow",  "signal", "amber",  "tide",   "feather", "north"};

// A small fixed-seed generator, so every run writes the same files.
struct Picker {
  std::uint32_t state = 12345;
  std::uint32_t Next() { return state = state * 1664525u + 1013904223u; }
  std::string_view Word() { return kWords[(Next() >> 16) % kWords.size()]; }
};

void AppendTime(std::string& out, char open, std::int64_t ms, char close) {
  char buffer[32];
  const std::int64_t centis = ms / 10;
  const int length = std::snprintf(buffer, sizeof buffer, "%c%02lld:%02lld.%02lld%c", open,
                                   static_cast<long long>(centis / 6000),
                                   static_cast<long long>(centis / 100 % 60),
                                   static_cast<long long>(centis % 100), close);
  out.append(buffer, static_cast<std::size_t>(length));
}

}  // namespace

std::string MakeSong(std::int64_t lines, std::int32_t stepMs) {
  std::string out = "[ti:Lanterns on the River]\r\n[ar:The Bench Duo]\r\n[al:Generated]\r\n";
  out.reserve(static_cast<std::size_t>(lines) * 56 + out.size());
  Picker pick;
  for (std::int64_t i = 0; i < lines; ++i) {
    const std::int64_t t = 1000 + i * stepMs;
    AppendTime(out, '[', t, ']');
    if (i % 12 == 5) {
      // A duet line: a male part, then a female one.
      out += "{M}";
      out += pick.Word();
      out += ' ';
      AppendTime(out, '<', t + stepMs / 4, '>');
      out += pick.Word();
      out += "{W}";
      AppendTime(out, '<', t + stepMs / 2, '>');
      out += pick.Word();
      out += ' ';
      out += pick.Word();
    } else {
      // The first word starts with the line; two more word tags follow.
      out += pick.Word();
      out += ' ';
      AppendTime(out, '<', t + stepMs / 4, '>');
      out += pick.Word();
      out += ' ';
      out += pick.Word();
    }
    AppendTime(out, '<', t + stepMs * 3 / 4, '>');
    out += "\r\n";
  }
  return out;
}

}  // namespace bench

namespace bench {

std::string SharedText(std::int64_t tags, std::size_t textBytes) {
  std::string out;
  for (std::int64_t i = 0; i < tags; ++i) AppendTime(out, '[', i * 10, ']');
  while (out.size() < static_cast<std::size_t>(tags) * 10 + textBytes) out += "la ";
  out += "\r\n";
  return out;
}

namespace {

// One part of word tags after lead, one every 10 ms from 1 s on; the times of
// words `swapped` and the one after it change places (none for -1).
std::string PartOfWords(std::int64_t words, const char* lead, std::int64_t swapped) {
  std::string out = "[00:01.00]";
  out += lead;
  for (std::int64_t i = 0; i < words; ++i) {
    const std::int64_t k = i == swapped ? i + 1 : i == swapped + 1 ? i - 1 : i;
    AppendTime(out, '<', 1000 + k * 10, '>');
    out += "la ";
  }
  AppendTime(out, '<', 1000 + words * 10, '>');
  out += "\r\n";
  return out;
}

}  // namespace

std::string OnePartOfWords(std::int64_t words) { return PartOfWords(words, "", -1); }

std::string OnePartOfWordsSwapped(std::int64_t words) { return PartOfWords(words, "", words / 2); }

std::string OnePartOfWordsEarly(std::int64_t words) { return PartOfWords(words, "la <0", -1); }

std::string BlankLinesThenText(std::int64_t lines) {
  std::string out;
  for (std::int64_t i = 0; i < lines; ++i) {
    AppendTime(out, '[', i * 10, ']');
    out += "\r\n";
  }
  AppendTime(out, '[', lines * 10, ']');
  return out += "la\r\n";
}

namespace {

// The lines joined, in their order or shuffled by a fixed-seed generator.
std::string Joined(std::vector<std::string> lines, bool shuffled) {
  if (shuffled) {
    Picker pick;
    for (std::size_t i = lines.size(); i > 1; --i) {
      std::swap(lines[i - 1], lines[(pick.Next() >> 8) % i]);
    }
  }
  std::string out;
  for (const std::string& line : lines) out += line;
  return out;
}

}  // namespace

std::string TimedLines(std::int64_t count, bool shuffled) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    std::string line;
    AppendTime(line, '[', i * 10, ']');
    lines.push_back(line += "la la la\n");
  }
  return Joined(std::move(lines), shuffled);
}

std::string IdTagLines(std::int64_t count, bool shuffled) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    // "[k" and five letters a to p, the digits of i in base 16, then ":v]".
    std::string line = "[k";
    for (int digit = 4; digit >= 0; --digit)
      line += static_cast<char>('a' + (i >> (4 * digit)) % 16);
    lines.push_back(line += ":v]\n");
  }
  return Joined(std::move(lines), shuffled);
}

std::string MakeGbkSong(std::int64_t lines, bool wordTags) {
  std::string out = "[ti:Generated]\r\n";
  Picker pick;
  for (std::int64_t i = 0; i < lines; ++i) {
    const std::int64_t t = 1000 + i * kLongStepMs;
    AppendTime(out, '[', t, ']');
    for (int k = 0; k < 12; ++k) {
      if (k > 0 && k % 4 == 0) out += ' ';
      if (wordTags) AppendTime(out, '<', t + k * kLongStepMs / 16, '>');
      // Level 1 of GB2312, leads B0 to D6 and trails A1 to FE: every code is set.
      const std::uint32_t code = pick.Next();
      out += static_cast<char>(0xB0 + (code >> 8) % 0x27);
      out += static_cast<char>(0xA1 + (code >> 20) % 0x5E);
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace bench
