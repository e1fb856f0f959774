// The lyric store: everything Sonvex knows about the LRC file loaded last, and
// every operation on it (loading, the tag tokenizer, the line builder and the
// three queries). Standard C++ only; the exports unit wraps it for hosts.
#ifndef SONVEX_LRCMANAGER_H
#define SONVEX_LRCMANAGER_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Role codes: who sings a part. Unmarked text is sung by RoleMale.
constexpr std::int32_t RoleMale = 0;
constexpr std::int32_t RoleFemale = 1;
constexpr std::int32_t RoleChorus = 2;

// The end time the builder gives the last line.
constexpr std::int32_t LastLineEnd = 9999999;

// One timed piece of a part: a word or a group of words.
struct LyricItem {
  std::int32_t time = 0;  // ms at which the text starts to be sung
  std::string text;       // may be empty (the item that closes a part)

  friend bool operator==(const LyricItem&, const LyricItem&) = default;
};

// One timed lyric line of at most two sung parts. Only the first partCount
// slots carry meaning.
struct LyricLine {
  std::int32_t partCount = 0;
  std::array<std::int32_t, 2> partRole{RoleMale, RoleMale};
  std::array<std::int32_t, 2> partEnd{0, 0};
  std::array<std::string, 2> partText;
  std::array<std::vector<LyricItem>, 2> partWords;

  friend bool operator==(const LyricLine&, const LyricLine&) = default;
};

// What ShowLyric2 reports for one playback time.
struct KaraokePosition {
  std::int32_t currentPart = 0;
  std::int32_t currentPercent = 0;
  std::int32_t currentRole = 0;
  std::int32_t nextPart = 0;
  std::int32_t nextPercent = 0;
  std::int32_t nextRole = 0;

  friend bool operator==(const KaraokePosition&, const KaraokePosition&) = default;
};

// Receives the store's one debug message ("~LrcManager()!!") when it is destroyed.
using DebugSink = void (*)(const char* message);

// Reads time tag text as C's "%d:%f" (minutesAndSeconds true) or "%f" would, and
// converts it to milliseconds; see the definition for the exact arithmetic.
std::int32_t TimeTextToMs(std::string_view text, bool minutesAndSeconds);

// A table of one entry per key in ascending key order, held in one sorted
// array: keys come in order almost always, and an append costs no node and no
// search. A key that comes out of order is kept aside until Settle puts every
// entry in its place, so that a file in reverse order still loads in
// O(n log n). Readers only ever see a settled table.
template <typename Key, typename Value>
class SortedTable {
 public:
  using value_type = std::pair<Key, Value>;
  using const_iterator = typename std::vector<value_type>::const_iterator;
  using iterator = const_iterator;  // read-only, also for range-for and test printers

  SortedTable() = default;
  SortedTable(std::initializer_list<value_type> entries) {
    for (const value_type& entry : entries) Store(entry.first, entry.second);
    Settle();
  }

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const value_type& front() const { return entries_.front(); }
  const value_type& back() const { return entries_.back(); }
  const value_type& operator[](std::size_t i) const { return entries_[i]; }

  // The entry of key, or end().
  const_iterator find(const Key& key) const {
    const auto at = LowerBound(key);
    return at != entries_.end() && !(key < at->first) ? at : entries_.end();
  }
  bool contains(const Key& key) const { return find(key) != entries_.end(); }
  // The value of key; throws std::out_of_range when it is absent, as std::map::at does.
  const Value& at(const Key& key) const {
    const auto entry = find(key);
    if (entry == entries_.end()) throw std::out_of_range("SortedTable::at");
    return entry->second;
  }
  // The first entry whose key is greater than key, or end().
  const_iterator upper_bound(const Key& key) const {
    return std::upper_bound(entries_.begin(), entries_.end(), key,
                            [](const Key& k, const value_type& entry) { return k < entry.first; });
  }

  // Stores value under key: a key already present has its value replaced.
  template <typename V>
  void Store(const Key& key, V&& value) {
    if (settled_ == entries_.size()) {
      if (entries_.empty() || entries_.back().first < key) {
        entries_.emplace_back(key, std::forward<V>(value));
        ++settled_;
        return;
      }
      if (!(key < entries_.back().first)) {
        entries_.back().second = std::forward<V>(value);
        return;
      }
    }
    entries_.emplace_back(key, std::forward<V>(value));
  }

  // Puts the entries stored out of order in their places; of several entries
  // under one key the one stored last stays.
  void Settle() noexcept {
    if (settled_ == entries_.size()) return;
    // Stable, so that entries of one key keep the order in which they came.
    // Without memory for a buffer the sort works in place; it does not throw.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const value_type& a, const value_type& b) { return a.first < b.first; });
    auto kept = entries_.begin();
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
      const auto next = std::next(entry);
      if (next != entries_.end() && !(entry->first < next->first)) continue;  // a later one wins
      if (kept != entry) *kept = std::move(*entry);
      ++kept;
    }
    entries_.erase(kept, entries_.end());
    settled_ = entries_.size();
  }

  void clear() noexcept {
    entries_.clear();
    settled_ = 0;
  }
  void reserve(std::size_t count) { entries_.reserve(count); }
  void shrink_to_fit() { entries_.shrink_to_fit(); }

  friend bool operator==(const SortedTable& a, const SortedTable& b) {
    return a.entries_ == b.entries_;
  }

 private:
  const_iterator LowerBound(const Key& key) const {
    return std::lower_bound(entries_.begin(), entries_.end(), key,
                            [](const value_type& entry, const Key& k) { return entry.first < k; });
  }

  std::vector<value_type> entries_;
  std::size_t settled_ = 0;  // entries_[0, settled_) are sorted, one per key
};

class LrcManager {
 public:
  // The line store: sorted by start time, one entry per key.
  using LineTable = std::vector<std::pair<std::int32_t, LyricLine>>;
  // Tag name to tag value, names in the order of their bytes as unsigned values.
  using IdTagTable = SortedTable<std::string, std::string>;
  // Time tag to the text that belongs to it.
  using TimedTextTable = SortedTable<std::int32_t, std::string>;

  explicit LrcManager(DebugSink debugSink = nullptr);
  ~LrcManager();
  LrcManager(const LrcManager&) = delete;
  LrcManager& operator=(const LrcManager&) = delete;

  // Loading. Both return 1 when the file was read and every line was built, else 0.
  std::int32_t LoadFile(std::string path);
  std::int32_t Reload();
  // Empties the tables and loads bytes as a file's content; filePath stays.
  std::int32_t LoadText(std::string_view bytes);
  // Empties the tables and forgets filePath, as a new store.
  void Clear() noexcept;

  // The steps of a load, public so that each can be exercised on its own.
  void TokenizeLine(std::string_view line);
  std::int32_t BuildLyricLines();
  static std::int32_t BuildLyricLine(std::int32_t start, std::int32_t end, std::string_view text,
                                     LyricLine& line);

  // Queries: read-only, answer from whatever the tables hold.
  std::int32_t ShowLyric(std::int32_t timeMs) const;
  KaraokePosition ShowLyric2(std::int32_t timeMs) const;
  std::string GetLyric(std::int32_t n) const;

  // Read access to the tables, for tests and tools.
  const std::string& filePath() const { return filePath_; }
  // Line n of the file is sourceLines()[n - 1]: line numbers run from 1 without gaps.
  const std::vector<std::string>& sourceLines() const { return sourceLines_; }
  const IdTagTable& idTags() const { return idTags_; }
  const TimedTextTable& timedTexts() const { return timedTexts_; }
  const LineTable& lyricLines() const { return lyricLines_; }

  // Replaces the built lines, for tests that need a store the builder would not
  // make. Keys must be ascending and unique.
  void SetLyricLinesForTest(LineTable lines);

 private:
  // Derived once per load from lyricLines, so that no query walks the lines.
  struct PartIndex {
    bool valid = false;
    std::vector<std::int32_t> firstPart;  // per line: parts in the lines before it
    // Per part: the index of its line times two, plus its slot in the line;
    // one read finds both.
    std::vector<std::uint32_t> partPlace;
    std::vector<std::int32_t> windowEnd;  // per part: last time its window holds
    std::vector<std::int32_t> latestEnd;  // per part: the latest windowEnd up to it
    std::vector<std::int32_t> windowMax;  // max-tree over blocks of windowEnd, leaves at leafBase
    std::size_t leafBase = 0;
    std::int32_t partTotal = 0;
    std::int32_t lyricsEnd = 0;
    std::vector<std::int32_t> lineStarts;  // keys of lyricLines, ascending
    // Every 64th entry of lineStarts, latestEnd and the keys of timedTexts.
    std::vector<std::int32_t> lineFence;
    std::vector<std::int32_t> latestFence;
    std::vector<std::int32_t> timedFence;
  };
  static constexpr std::size_t kBlockParts = 16;  // parts under one leaf of the max-tree

  void ClearTables();
  std::int32_t ReadAndLoad(std::string path);
  void LoadText(const char* text, std::size_t length);
  void TokenizeInto(std::string_view line);
  void SettleTables() noexcept;
  void RebuildIndex() noexcept;
  PartIndex MakeIndex() const;
  const PartIndex& Index(std::optional<PartIndex>& scratch) const;
  std::int32_t FirstHolding(const PartIndex& index, std::int32_t lo, std::int32_t hi,
                            std::int32_t timeMs) const;
  std::int32_t FirstBlockHolding(const PartIndex& index, std::size_t low, std::size_t high,
                                 std::int32_t timeMs) const;
  std::int32_t PartPercent(const PartIndex& index, std::int32_t part, std::int32_t timeMs) const;
  std::int32_t PartRole(const PartIndex& index, std::int32_t number) const;

  DebugSink debugSink_;
  // Destroyed in the reverse order: lyricLines, timedTexts, idTags, sourceLines, filePath.
  std::string filePath_;
  std::vector<std::string> sourceLines_;
  IdTagTable idTags_;
  TimedTextTable timedTexts_;
  LineTable lyricLines_;
  PartIndex index_;
  // The tokenizer's buffers for a line's text and pending times.
  std::string tokenizerText_;
  std::vector<std::int32_t> tokenizerTimes_;
};

#endif
