// A second loader, written to be obviously right rather than fast: it splits,
// tokenizes and builds one byte at a time, each rule in the order the format
// tries them, into standard maps. The fuzzer and the robustness tests compare
// the core's tables with it, so that a faster core cannot drift from the
// rules unseen. Times are converted with the core's TimeTextToMs, which the
// unit tests pin down on their own.
#ifndef SONVEX_REFERENCE_LOAD_H
#define SONVEX_REFERENCE_LOAD_H

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "LyricTypes.h"
#include "TimeReader.h"

namespace reference_load {

struct Tables {
  std::int32_t result = 0;
  std::vector<std::string> sourceLines;
  std::map<std::string, std::string> idTags;
  std::map<std::int32_t, std::string> timedTexts;
  // How many texts each time got: a line's tags that repeat a time give it one.
  std::map<std::int32_t, std::size_t> textCounts;
  std::vector<std::pair<std::int32_t, LyricLine>> lyricLines;
};

inline bool Digit(char c) { return c >= '0' && c <= '9'; }
inline bool Letter(char c) { return c >= 'A' && c <= 'z'; }
inline bool Break(char c) { return c == '\n' || c == '\r'; }
inline char At(std::string_view text, std::size_t i) { return i < text.size() ? text[i] : ' '; }
inline char Before(std::string_view text, std::size_t i) { return i == 0 ? ' ' : text[i - 1]; }

inline void Tokenize(std::string_view line, Tables& tables) {
  enum { Idle, TimeTag, Text, TagName, TagValue } state = Idle;
  std::string timeTag, lyric, name, value;
  std::vector<std::int32_t> pending;
  const auto store = [&] {
    std::set<std::int32_t> given;
    for (const std::int32_t t : pending) {
      tables.timedTexts[t] = lyric;
      if (given.insert(t).second) ++tables.textCounts[t];
    }
    pending.clear();
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '[' && Digit(At(line, i + 1))) {
      state = TimeTag;
      if (!pending.empty() && !lyric.empty()) store();
      lyric.clear();
    } else if (c == ']' && Digit(Before(line, i))) {
      state = Text;
      if (!timeTag.empty()) {
        pending.push_back(TimeTextToMs(timeTag, timeTag.find(':') != std::string::npos));
      }
      timeTag.clear();
    } else if (c == '[' && Letter(At(line, i + 1))) {
      state = TagName;
    } else if (Break(c)) {
      // dropped
    } else if (state == TimeTag) {
      timeTag += c;
    } else if (state == Text) {
      lyric += c;
    } else if (state == TagName) {
      if (c == ':') {
        state = TagValue;
      } else {
        name += c;
      }
    } else if (state == TagValue) {
      if (c == ']') {
        if (!name.empty() && !value.empty()) tables.idTags[name] = value;
        name.clear();
        value.clear();
      } else {
        value += c;
      }
    }
  }
  store();
}

inline std::int32_t BuildLine(std::int32_t start, std::int32_t end, std::string_view text,
                              LyricLine& line) {
  line.partCount = 1;
  if (text.empty()) {
    if (end == -1) return -1;
    line.partEnd[0] = end;
    return 1;
  }
  // Markers cut the text into parts.
  std::vector<std::string> parts;
  std::string current;
  std::int32_t role = RoleMale;
  bool inside = false;
  const auto close = [&] {
    if (parts.size() < 2) line.partRole[parts.size()] = role;
    parts.push_back(current);
    current.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char b = text[i];
    if (b == '{' && Letter(At(text, i + 1))) {
      if (!current.empty()) close();
      inside = true;
    } else if (b == '}' && Letter(Before(text, i))) {
      inside = false;
    } else if (Break(b)) {
      // dropped
    } else if (inside) {
      role = b == 'W' || b == 'w' ? RoleFemale : b == 'C' || b == 'c' ? RoleChorus : RoleMale;
    } else {
      current += b;
    }
  }
  if (!current.empty()) close();
  if (parts.size() > 2) {
    line.partCount = 0;  // the core's choice: a line that failed shows no parts
    return -3;
  }
  line.partCount = static_cast<std::int32_t>(parts.size());
  // Word tags time the words of each part.
  for (std::size_t j = 0; j < parts.size(); ++j) {
    const std::string_view part = parts[j];
    enum { Start, Word, Tag } mode = Start;
    std::int32_t time = -1;
    std::string word, tag, partText;
    for (std::size_t i = 0; i < part.size(); ++i) {
      const char b = part[i];
      if (mode == Start && b != '<') {
        time = start;
        mode = Word;
      }
      if (b == '<' && Digit(At(part, i + 1))) {
        mode = Tag;
        if (time >= 0) {
          line.partWords[j].push_back(LyricItem{time, word});
          partText += word;
        }
        word.clear();
      } else if (b == '>' && Digit(Before(part, i))) {
        mode = Word;
        if (!tag.empty()) time = TimeTextToMs(tag, true);
        tag.clear();
      } else if (Break(b)) {
        // dropped
      } else if (mode == Tag) {
        tag += b;
      } else if (mode == Word) {
        word += b;
      }
    }
    if (time < 0) continue;
    line.partWords[j].push_back(LyricItem{time, word});
    partText += word;
    if (time == start) {
      if (end == -1) return -2;
      line.partEnd[j] = end;
    } else {
      line.partEnd[j] = time;
    }
    line.partText[j] = partText;
  }
  return 1;
}

// The tables a load of a file of these bytes gives.
inline Tables Load(std::string_view bytes) {
  Tables tables;
  bytes = bytes.substr(0, bytes.find('\0'));
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    while (pos < bytes.size() && Break(bytes[pos])) ++pos;
    const std::size_t begin = pos;
    while (pos < bytes.size() && !Break(bytes[pos])) ++pos;
    if (pos == begin) break;
    tables.sourceLines.emplace_back(bytes.substr(begin, pos - begin));
    Tokenize(tables.sourceLines.back(), tables);
  }
  tables.result = 1;
  for (auto entry = tables.timedTexts.begin(); entry != tables.timedTexts.end(); ++entry) {
    const auto next = std::next(entry);
    const std::int32_t end = next == tables.timedTexts.end() ? LastLineEnd : next->first;
    LyricLine& line = tables.lyricLines.emplace_back(entry->first, LyricLine{}).second;
    if (BuildLine(entry->first, end, entry->second, line) == -3) {
      tables.result = 0;
      break;
    }
  }
  return tables;
}

template <typename Table, typename Map>
bool SameEntries(const Table& table, const Map& map) {
  return std::equal(
      table.begin(), table.end(), map.begin(), map.end(),
      [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; });
}

// The first table of the store that differs from the reference's, or the empty
// text. Any store with the tables' views will do: the reference knows none.
template <typename Store>
std::string Compare(const Store& store, std::int32_t result, const Tables& expected) {
  if (result != expected.result) return "the load's result";
  if (store.sourceLines() != expected.sourceLines) return "sourceLines";
  if (!SameEntries(store.idTags(), expected.idTags)) return "idTags";
  if (!SameEntries(store.timedTexts(), expected.timedTexts)) return "timedTexts";
  std::int32_t position = 1;
  for (const auto& [time, count] : expected.textCounts) {
    if (static_cast<std::size_t>(store.TextCount(position++)) != count) return "text counts";
  }
  if (!SameEntries(store.lyricLines(), expected.lyricLines)) return "lyricLines";
  return {};
}

}  // namespace reference_load

#endif
