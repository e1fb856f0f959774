// The lyric store: everything Sonvex knows about the LRC file loaded last, and
// every operation on it (loading, the tag tokenizer, the line builder and the
// three queries). Standard C++ only; the exports unit wraps it for hosts.
#ifndef SONVEX_LRCMANAGER_H
#define SONVEX_LRCMANAGER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "FileAccess.h"
#include "PartIndex.h"
#include "SortedTable.h"
#include "TimeOffset.h"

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

// The usual tag read by position: "mm:ss.xx" or "mm:ss.xxx" at text[pos] and
// the closing byte after it. Returns the position of the closing byte, with
// time set to what TimeTextToMs gives for the same bytes, or 0 when the bytes
// are not such a tag.
std::size_t ReadShortTimeTag(std::string_view text, std::size_t pos, char closing,
                             std::int32_t& time);

// Hears what the passes of a load meet, for tools that explain a file to its
// author. Positions are offsets in the loaded bytes, or kNoPosition where a
// text the builder reads is not a run of them (a part cut out around a
// dropped byte). Every member does nothing unless it is overridden.
class LoadObserver {
 public:
  static constexpr std::size_t kNoPosition = std::string_view::npos;

  virtual ~LoadObserver() = default;

  // ---- the tokenizer, line by line ----
  // A line of the file, as the loader splits it: length bytes at at, no line
  // break among them; the bytes between two lines are all line breaks.
  virtual void SourceLine(std::size_t /*at*/, std::size_t /*length*/) {}
  // A time tag closed by its ']' at close; open is the '[' that began the bytes
  // it read (an earlier one when a tag before it never closed).
  virtual void TimeTag(std::size_t /*open*/, std::size_t /*close*/, std::string_view /*content*/,
                       std::int32_t /*time*/) {}
  // A time tag that had not closed when another opened or the line ended.
  virtual void UnclosedTimeTag(std::size_t /*open*/) {}
  // An ID tag's ']'; stored is false when its name or its value is empty.
  virtual void IdTag(std::size_t /*open*/, std::string_view /*name*/, std::string_view /*value*/,
                     bool /*stored*/) {}
  // An ID tag whose ']' follows a digit, so that it closes a time tag instead.
  virtual void IdTagEndsInDigit(std::size_t /*open*/) {}
  // An ID tag that had not closed when another tag opened or the line ended.
  virtual void UnclosedIdTag(std::size_t /*open*/) {}
  // Bytes no table keeps: before the first tag of a line, or after a stored
  // ID tag, where they join the next tag's value.
  virtual void DroppedText(std::size_t /*at*/, std::string_view /*bytes*/) {}
  // A text stored under the time of the tag that opened at tagOpen; textAt is
  // where the text begins, or kNoPosition when it is no run of the bytes.
  virtual void TextStored(std::int32_t /*time*/, std::size_t /*tagOpen*/, std::size_t /*textAt*/) {}

  // ---- the builder, once for each text it builds ----
  // The text at textAt begins to be built for the line that starts at start
  // (the first of the lines that share it).
  virtual void TextBuilt(std::int32_t /*start*/, std::size_t /*textAt*/) {}
  // A singer marker opened at open; last is the byte before its '}', which
  // names the singer, or 0 when it never closes.
  virtual void Marker(std::size_t /*open*/, char /*last*/) {}
  // A third part, begun at at: the build stops here. The texts of the three
  // parts, as the marker pass cut them.
  virtual void TooManyParts(std::size_t /*at*/, std::string_view /*first*/,
                            std::string_view /*second*/, std::string_view /*third*/) {}
  // A part's text, as the marker pass cut it, begins at at: the word pass reads it next.
  virtual void PartText(std::size_t /*at*/) {}
  // length bytes at at join the visible text of the part being read, in order.
  virtual void VisibleText(std::size_t /*at*/, std::size_t /*length*/) {}
  // A word tag closed by its '>' at close.
  virtual void WordTag(std::size_t /*open*/, std::size_t /*close*/, std::string_view /*content*/,
                       std::int32_t /*time*/) {}
  // A word tag that never closes: the rest of its part is not shown.
  virtual void UnclosedWordTag(std::size_t /*open*/) {}
};

class LrcManager {
 public:
  // Value tables, for tests and tools that want a copy that owns its texts.
  using LineTable = std::vector<std::pair<std::int32_t, LyricLine>>;
  using IdTagTable = SortedTable<std::string, std::string>;
  using TimedTextTable = SortedTable<std::int32_t, std::string>;

  // A read-only view of one of the store's tables: its entries are made on
  // request from the flat arrays, texts as views of the store's bytes. A view
  // and the texts it gives are valid until the next load.
  template <typename Kind>
  class TableView {
   public:
    using value_type = typename Kind::Entry;

    class const_iterator {
     public:
      using iterator_category = std::input_iterator_tag;
      using value_type = typename Kind::Entry;
      using difference_type = std::ptrdiff_t;
      using pointer = void;
      using reference = value_type;
      struct Arrow {
        value_type entry;
        const value_type* operator->() const { return &entry; }
      };

      const_iterator() = default;
      const_iterator(const LrcManager* store, std::size_t i) : store_(store), i_(i) {}
      value_type operator*() const { return Kind::At(*store_, i_); }
      Arrow operator->() const { return Arrow{**this}; }
      const_iterator& operator++() {
        ++i_;
        return *this;
      }
      const_iterator operator++(int) {
        const_iterator old = *this;
        ++i_;
        return old;
      }
      friend bool operator==(const const_iterator& a, const const_iterator& b) {
        return a.i_ == b.i_;
      }

     private:
      const LrcManager* store_ = nullptr;
      std::size_t i_ = 0;
    };
    using iterator = const_iterator;

    explicit TableView(const LrcManager& store) : store_(&store) {}
    std::size_t size() const { return Kind::Size(*store_); }
    bool empty() const { return size() == 0; }
    value_type operator[](std::size_t i) const { return Kind::At(*store_, i); }
    value_type front() const { return (*this)[0]; }
    value_type back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {store_, 0}; }
    const_iterator end() const { return {store_, size()}; }
    // The entry of key, or end(); only for tables with a key.
    template <typename Key>
    const_iterator find(const Key& key) const {
      return {store_, Kind::Find(*store_, key)};
    }
    template <typename Key>
    bool contains(const Key& key) const {
      return find(key) != end();
    }
    // The value of key; throws std::out_of_range when it is absent, as std::map::at does.
    template <typename Key>
    auto at(const Key& key) const {
      const const_iterator entry = find(key);
      if (entry == end()) throw std::out_of_range("LrcManager table: no such key");
      return (*entry).second;
    }

    // Equal to any range of entries that compare equal one by one, such as a
    // value table or a vector of strings.
    template <typename Range>
    friend bool operator==(const TableView& view, const Range& range) {
      auto other = std::begin(range);
      for (const value_type& entry : view) {
        if (other == std::end(range) || !Kind::Same(entry, *other)) return false;
        ++other;
      }
      return other == std::end(range);
    }

   private:
    const LrcManager* store_;
  };

  struct SourceLineKind;
  struct IdTagKind;
  struct TimedTextKind;
  using SourceLineView = TableView<SourceLineKind>;
  using IdTagView = TableView<IdTagKind>;
  using TimedTextView = TableView<TimedTextKind>;

  explicit LrcManager(DebugSink debugSink = nullptr);
  ~LrcManager();
  LrcManager(const LrcManager&) = delete;
  LrcManager& operator=(const LrcManager&) = delete;

  // Loading. Each returns 1 when the text was read and every line was built,
  // else 0, and empties the tables first, whatever happens after.
  std::int32_t LoadFile(std::string path);
  std::int32_t Reload();
  // Loads the bytes as the content of a file: what LoadFile does once it has
  // read its file. filePath stays as it is.
  std::int32_t LoadText(std::string_view bytes);
  // Empties the tables and loads the content of an opened file, `size` bytes
  // at its status query: what LoadFile does once it has opened its file and
  // recorded its path. filePath stays.
  std::int32_t LoadOpenedFile(file_access::FileHandle file, std::size_t size);
  // Empties the tables and forgets filePath, as a new store.
  void Clear() noexcept;

  // The steps of a load, public so that each can be exercised on its own.
  // TokenizeLine keeps its own copy of the line.
  void TokenizeLine(std::string_view line);
  std::int32_t BuildLyricLines();
  static std::int32_t BuildLyricLine(std::int32_t start, std::int32_t end, std::string_view text,
                                     LyricLine& line);

  // Queries: read-only, answer from whatever the tables hold.
  std::int32_t ShowLyric(std::int32_t timeMs) const;
  KaraokePosition ShowLyric2(std::int32_t timeMs) const;
  // The text for n; with a limit, only its first `limit` bytes, which is all
  // that is built.
  std::string GetLyric(std::int32_t n, std::size_t limit = std::string::npos) const;

  // Read access to the tables, for tests and tools.
  const std::string& filePath() const { return filePath_; }
  // The file's "[offset:N]" in ms (the last well-formed one), 0 when it has
  // none: a positive offset makes the lyrics come sooner, so the lyrics'
  // time for a playback time t is t + timeOffset().
  std::int32_t timeOffset() const { return timeOffset_; }
  // Line n of the file is sourceLines()[n - 1]: line numbers run from 1 without gaps.
  SourceLineView sourceLines() const { return SourceLineView(*this); }
  IdTagView idTags() const { return IdTagView(*this); }
  TimedTextView timedTexts() const { return TimedTextView(*this); }
  // The built lines, as values made on request.
  std::size_t lineCount() const { return lines_.size(); }
  std::pair<std::int32_t, LyricLine> lyricLine(std::size_t i) const;
  LineTable lyricLines() const;

  // Replaces the built lines, for tests that need a store the builder would not
  // make. Keys must be ascending and unique.
  void SetLyricLinesForTest(const LineTable& lines);

  // The observer that hears the passes of the loads that follow; nullptr for
  // none. The store does not own it.
  void SetObserver(LoadObserver* observer) { observer_ = observer; }

  // What the store holds, in bytes of its arrays' capacity, for tests of its size.
  std::size_t MemoryInUse() const;

 private:
  // A run of the store's bytes: in the file's bytes, or with kInArena set in
  // offset, in the arena.
  struct Span {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
  };
  static constexpr std::uint32_t kInArena = std::uint32_t{1} << 31;

  // One timed piece of a part; its text is a run of the part's text.
  struct Word {
    std::int32_t time = 0;
    Span text;
  };
  // What one part of a built text holds.
  struct PartShape {
    Span text;  // the visible text
    std::uint32_t firstWord = 0;
    std::uint32_t wordCount = 0;
    std::int32_t role = RoleMale;
    std::uint8_t flags = 0;
  };
  // Words before the first closed word tag start at the line's start: their
  // time is kAtLineStart, which a built word's time never is otherwise (a
  // word is kept only while its time is not negative).
  static constexpr std::uint8_t kStartsAtLine = 1;
  static constexpr std::int32_t kAtLineStart = -1;
  // The part got its end: it started a word, and its build did not stop at it.
  static constexpr std::uint8_t kHasEnd = 2;
  // The word times from the second word on do not decrease, and none of them
  // is the line's start.
  static constexpr std::uint8_t kAscending = 4;
  // A timed text built into parts, as the builder makes it.
  struct Shape {
    std::array<PartShape, 2> parts;
    std::int32_t partCount = 0;
  };
  // A shape as the store keeps it, shared by every line built from that text:
  // its parts in shapeParts_, as many as it has (two for a text of too many
  // parts, whose roles stay).
  struct StoredShape {
    std::uint32_t firstPart = 0;
    std::int16_t partCount = 0;  // -1: more than two parts
    std::uint8_t storedParts = 0;
  };
  // A text that time tags carry, with its shape once built. Lines that start
  // before 0, where a word at the line's start does not count, have shapes of
  // their own (negativeShapes_).
  struct TimedText {
    Span text;
    std::uint32_t shape = kNoShape;  // for lines from 0 on
  };
  static constexpr std::uint32_t kNoShape = ~std::uint32_t{0};

  // Orders ID tag names by their bytes as unsigned values.
  struct NameLess {
    const LrcManager* store = nullptr;
    bool operator()(Span a, Span b) const;
    bool operator()(Span a, std::string_view b) const;
    bool operator()(std::string_view a, Span b) const;
  };

 public:
  struct SourceLineKind {
    using Entry = std::string_view;
    static std::size_t Size(const LrcManager& s) { return s.sourceLines_.size(); }
    static Entry At(const LrcManager& s, std::size_t i) { return s.Bytes(s.sourceLines_[i]); }
    template <typename T>
    static bool Same(Entry a, const T& b) {
      return a == std::string_view(b);
    }
  };
  struct IdTagKind {
    using Entry = std::pair<std::string_view, std::string_view>;
    static std::size_t Size(const LrcManager& s) { return s.idTags_.size(); }
    static Entry At(const LrcManager& s, std::size_t i) {
      return {s.Bytes(s.idTags_[i].first), s.Bytes(s.idTags_[i].second)};
    }
    static std::size_t Find(const LrcManager& s, std::string_view name) {
      return static_cast<std::size_t>(s.idTags_.find(name) - s.idTags_.begin());
    }
    template <typename T>
    static bool Same(const Entry& a, const T& b) {
      return a.first == std::string_view(b.first) && a.second == std::string_view(b.second);
    }
  };
  struct TimedTextKind {
    using Entry = std::pair<std::int32_t, std::string_view>;
    static std::size_t Size(const LrcManager& s) { return s.timedTexts_.size(); }
    static Entry At(const LrcManager& s, std::size_t i) {
      return {s.timedTexts_[i].first, s.Bytes(s.texts_[s.timedTexts_[i].second].text)};
    }
    static std::size_t Find(const LrcManager& s, std::int32_t time) {
      return static_cast<std::size_t>(s.timedTexts_.find(time) - s.timedTexts_.begin());
    }
    template <typename T>
    static bool Same(const Entry& a, const T& b) {
      return a.first == b.first && a.second == std::string_view(b.second);
    }
  };

 private:
  class Collected;
  struct PartSource;

  void ClearTables() noexcept;
  std::int32_t ReadAndLoad(std::string path);
  std::int32_t ReadOpened(file_access::FileHandle file, std::size_t size);
  std::int32_t LoadBuffer();
  void SplitAndTokenize();
  void TokenizeInto(Span line);
  void SettleTables() noexcept;
  void ReadTimeOffset() noexcept;
  void RebuildIndex() noexcept;
  std::int32_t BuildInto(std::int32_t start, std::int32_t end, std::uint32_t textIndex);
  std::int32_t BuildShape(std::int32_t start, bool endIsMinusOne, Span text, Shape& shape);
  std::int32_t MarkerPass(const PartSource& text, std::array<Collected, 2>& parts, Shape& shape);
  std::int32_t WordPass(std::int32_t start, bool endIsMinusOne, const PartSource& source,
                        PartShape& part);
  std::uint32_t StoreShape(const Shape& shape);
  const PartShape& PartOf(std::uint32_t shape, std::size_t slot) const;
  const PartShape& PartOfLine(std::size_t line, std::size_t slot) const {
    return PartOf(lineShapes_[line], slot);
  }
  LineTiming TimingOf(std::int32_t start, std::int32_t end, std::uint32_t shape) const;
  std::int32_t WordTime(const Word& word, const PartShape& part, std::int32_t start) const;
  std::int32_t PartPercent(std::size_t line, std::size_t slot, std::int32_t timeMs) const;
  std::int32_t PartRole(const PartIndex& index, std::int32_t number) const;
  const PartIndex& Index(std::unique_ptr<PartIndex>& scratch) const;

  // Where text lives.
  std::string_view Bytes(Span span) const;
  Span SpanOfRun(std::size_t fileOffset, std::size_t length) const;
  Span Keep(std::string_view bytes);
  Span KeepCollected(const Collected& collected, std::size_t sourceOffset);
  void TakeBuffer(std::size_t size);
  Span AppendToFile(std::string_view bytes);
  bool HoldsBytes(std::string_view bytes) const;

  DebugSink debugSink_;
  LoadObserver* observer_ = nullptr;
  // Destroyed in the reverse order: lyricLines, timedTexts, idTags, sourceLines, filePath.
  std::string filePath_;
  std::int32_t timeOffset_ = 0;
  // The file's bytes, kept once: the read buffer, reused from load to load.
  std::unique_ptr<char[]> file_;
  std::size_t fileSize_ = 0;
  std::size_t fileCapacity_ = 0;
  // The texts that are no run of the file: texts the tokenizer joined, parts
  // cut out by markers, and the visible texts joined from words.
  std::vector<char> arena_;
  std::vector<Span> sourceLines_;
  SortedTable<Span, Span, NameLess> idTags_{NameLess{this}};
  // Time to the index of its text in texts_: the time tags of one line share one text.
  SortedTable<std::int32_t, std::uint32_t> timedTexts_;
  std::vector<TimedText> texts_;
  std::unordered_map<std::uint32_t, std::uint32_t> negativeShapes_;  // text to shape
  // The built lines: their times and parts for the index, and the shape of each.
  std::vector<StoredShape> shapes_;
  std::vector<PartShape> shapeParts_;
  std::vector<Word> words_;
  std::vector<LineTiming> lines_;
  std::vector<std::uint32_t> lineShapes_;
  PartIndex index_;
  // Where the last ShowLyric2 left off, so that a display tick a little later
  // starts its searches there: the lines that had begun, and the first part
  // that could still hold a time (every part before it ended earlier). It
  // changes no answer; a call for an earlier time searches from the start.
  struct FollowHint {
    bool valid = false;
    std::int32_t time = 0;
    std::size_t begun = 0;
    std::int32_t searchFrom = 0;
  };
  mutable FollowHint follow_;
  // The tokenizer's pending times, kept from line to line so that a line costs no allocation.
  std::vector<std::int32_t> pendingTimes_;
  // The word pass's collected texts, kept from part to part for the same reason.
  struct WordScratch;
  std::unique_ptr<WordScratch> wordScratch_;
};

#endif
