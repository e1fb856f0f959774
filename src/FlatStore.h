// The flat store: what a load keeps of one LRC file, as plain arrays over the
// file's bytes. The file buffer holds the bytes once; every text is a span of
// them, or of the arena where a text is no run of the file. The tokenizer
// fills the tables of tags, the builder the shapes and the lines; the queries
// and the views below only read.
#ifndef SONVEX_FLATSTORE_H
#define SONVEX_FLATSTORE_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ByteScan.h"
#include "LyricTypes.h"
#include "PartIndex.h"
#include "QueryIndex.h"
#include "ShapeName.h"
#include "SortedTable.h"
#include "TextWeights.h"

// ---- spans ----

// A run of the store's bytes: in the file's bytes, or with kInArena set in
// offset, in the arena.
struct Span {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};
inline constexpr std::uint32_t kInArena = std::uint32_t{1} << 31;

// ---- shapes: a timed text built into parts, shared by the lines built from it ----

// One timed piece of a part; its text is a run of the part's text, where
// Span offsets count. The words of a part lie in a row: a word's text ends
// where the next one's begins, the last one's at the part's end
// (FlatStore::WordText).
struct Word {
  std::int32_t time = 0;
  std::uint32_t offset = 0;
};

// What one part of a built text holds. Its visible text is its words'
// texts joined (FlatStore::PutPartText).
//
// Twelve bytes, as a load keeps one for every part: the flags share a word
// with the first word's index, in its top three bits, the role one with the
// word count, in its top two.
// - A part's words are at most one for every two bytes of its text and one
//   more (each but the last ends at a '<' before a digit), and a text lies in
//   a file of less than 2^31 bytes after its time tag: fewer than 2^30, so no
//   count a file can reach is cut.
// - The words of every part lie in one array of 8-byte words: an index past
//   2^29 would need 4 GiB of them. A store that gets there fails as out of
//   memory (NextShapeName throws), as it does once its parts pass what a
//   shape's name holds.
class PartShape {
 public:
  static constexpr int kFirstWordBits = 29;
  static constexpr std::uint32_t kFirstWordMask = (std::uint32_t{1} << kFirstWordBits) - 1;
  static constexpr int kWordCountBits = 30;
  static constexpr std::uint32_t kWordCountMask = (std::uint32_t{1} << kWordCountBits) - 1;

  std::uint32_t firstWord() const { return firstWordAndFlags_ & kFirstWordMask; }
  std::uint32_t wordCount() const { return wordCountAndRole_ & kWordCountMask; }
  std::uint8_t flags() const {
    return static_cast<std::uint8_t>(firstWordAndFlags_ >> kFirstWordBits);
  }
  std::int32_t role() const {
    return static_cast<std::int32_t>(wordCountAndRole_ >> kWordCountBits);
  }

  // A value past its field's mask spoils the part, but no stored part holds
  // one: NextShapeName throws first (above).
  void SetFirstWord(std::size_t first) {
    firstWordAndFlags_ = (firstWordAndFlags_ & ~kFirstWordMask) | static_cast<std::uint32_t>(first);
  }
  void SetWordCount(std::size_t count) {
    wordCountAndRole_ = (wordCountAndRole_ & ~kWordCountMask) | static_cast<std::uint32_t>(count);
  }
  void AddFlags(std::uint8_t added) {
    firstWordAndFlags_ |= std::uint32_t{added} << kFirstWordBits;
  }
  // A role code: RoleMale, RoleFemale or RoleChorus, which two bits hold.
  void SetRole(std::int32_t code) {
    wordCountAndRole_ = (wordCountAndRole_ & kWordCountMask) | static_cast<std::uint32_t>(code)
                                                                   << kWordCountBits;
  }

  std::uint32_t end = 0;  // where the last word's text ends, as a Span's offset

 private:
  std::uint32_t firstWordAndFlags_ = 0;
  std::uint32_t wordCountAndRole_ = std::uint32_t{RoleMale} << kWordCountBits;
};
static_assert(sizeof(PartShape) == 12);
// Words before the first closed word tag start at the line's start: their
// time is kAtLineStart, which a built word's time never is otherwise (a word
// is kept only while its time is not negative).
inline constexpr std::uint8_t kStartsAtLine = 1;
inline constexpr std::int32_t kAtLineStart = -1;
// The part got its end: it started a word, and its build did not stop at it.
inline constexpr std::uint8_t kHasEnd = 2;
// The part's words lie apart in the file, each after the word tag that
// starts it, and the word tags between them are all as long as the first
// (FlatStore::WordGap): the visible text is not copied. The words' offsets
// and the part's end count the visible bytes from the first word on, as
// they would in a copy (a word's text ends where the next one's begins), so
// that the highlight reads them alike; a word's bytes lie past the tags
// before it (FlatStore::WordText).
inline constexpr std::uint8_t kWordsApart = 4;

// A timed text built into parts, as the builder makes it.
struct Shape {
  std::array<PartShape, 2> parts;
  std::int32_t partCount = 0;
};

// A text that time tags carry. The lines built from it share its shape
// (FlatStore::SharedShape); lines that start before 0, where a word at the
// line's start does not count, share shapes of their own (negativeShapes).
struct TimedText {
  Span text;
};

struct FlatStore;

// Orders ID tag names by their bytes as unsigned values.
struct NameLess {
  const FlatStore* store = nullptr;
  // The first 8 bytes of a name as a number that orders as they do (zeros
  // after a shorter name): names of unequal prefixes are ordered by it alone.
  std::uint64_t Prefix(Span name) const;
  bool operator()(Span a, Span b) const;
  bool operator()(Span a, std::string_view b) const;
  bool operator()(std::string_view a, Span b) const;
};

// The word pass's collected tag text, kept from part to part so that a part
// costs no allocation (the visible text goes straight into the arena).
struct WordScratch {
  Collected tagBuffer;
  // What a build of every line knows of the arena bytes to come, so that the
  // arena grows at once to about what the build will write (see ArenaRoom in
  // Builder.cpp) rather than by doubling: the lines to build and how many are
  // built (the lines the store holds), the arena's size when the build
  // began, and the bytes of every text, once counted.
  std::size_t lineTotal = 0;  // 0: a line built alone, which knows nothing
  std::size_t arenaAtStart = 0;
  std::size_t textBytes = 0;
  bool textBytesCounted = false;
};

// ---- the arena ----

// The bytes of the texts that are no run of the file: a buffer the store
// owns, so that the builder writes a visible text straight into room
// already there, with no call to grow it.
// It grows, gives back and shrinks exactly as a std::vector<char> would
// (reserve, insert at the end, shrink_to_fit), so that its memory is the
// same as that of the vector it replaces.
class Arena {
 public:
  using value_type = char;

  const char* data() const { return bytes_.get(); }
  char* data() { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  std::string_view View() const { return {bytes_.get(), size_}; }

  // Room for `capacity` bytes in all: exactly that many, when it is more than now.
  void reserve(std::size_t capacity) {
    if (capacity > capacity_) MoveTo(capacity);
  }
  // Appends bytes; past the room, grows to the larger of twice the size and
  // what is needed. The bytes may lie in the arena itself.
  void Append(std::string_view bytes) {
    if (bytes.empty()) return;
    if (bytes.size() > capacity_ - size_) {
      MoveTo(size_ + std::max(size_, bytes.size()), bytes);
    } else {
      std::memcpy(bytes_.get() + size_, bytes.data(), bytes.size());
    }
    size_ += bytes.size();
  }
  // The first `size` bytes are the arena's: fewer than now, or more whose
  // bytes were written into its room before; size <= capacity().
  void SetSize(std::size_t size) { size_ = size; }
  void clear() { size_ = 0; }
  // The room past the size goes back: the bytes move to a buffer of their size.
  void shrink_to_fit() {
    if (capacity_ != size_) MoveTo(size_);
  }
  // Empty, without memory.
  void Release() noexcept {
    bytes_.reset();
    size_ = 0;
    capacity_ = 0;
  }

 private:
  // The bytes move to a buffer of `capacity` bytes, with `more` after them;
  // the old buffer goes once both are copied.
  void MoveTo(std::size_t capacity, std::string_view more = {}) {
    std::unique_ptr<char[]> moved;
    if (capacity > 0) moved = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ > 0) std::memcpy(moved.get(), bytes_.get(), size_);
    if (!more.empty()) std::memcpy(moved.get() + size_, more.data(), more.size());
    bytes_ = std::move(moved);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// ---- the store ----

struct FlatStore {
  FlatStore() = default;
  // The ID tag table's order points back at its store.
  FlatStore(const FlatStore&) = delete;
  FlatStore& operator=(const FlatStore&) = delete;

  // The file's bytes, kept once: the read buffer, reused from load to load,
  // with a NUL after the fileSize bytes.
  std::unique_ptr<char[]> file;
  std::size_t fileSize = 0;
  std::size_t fileCapacity = 0;
  // The texts that are no run of the file: texts the tokenizer joined, parts
  // cut out by markers, and the visible texts joined from words.
  Arena arena;
  // The file buffer holds the file's text decoded to UTF-8 (TextDecoding.h):
  // the singer labels are UTF-8 too, and percentages weigh characters.
  bool utf8Text = false;
  // In UTF-8 text, what the file buffer's and the arena's characters weigh
  // (TextWeights.h), made once the lines are built.
  WeightIndex fileWeights;
  WeightIndex arenaWeights;

  // The tokenizer's tables. Destroyed in the reverse order: lines, timed
  // texts, ID tags, source lines.
  // Where each line begins in the file; it runs to the next line break, or
  // to the end of the text (textSize, the bytes before the first NUL).
  std::vector<std::uint32_t> sourceLines;
  std::size_t textSize = 0;
  SortedTable<Span, Span, NameLess> idTags{NameLess{this}};
  // Time to the index of its text in texts: the time tags of one line share one text.
  SortedTable<std::int32_t, std::uint32_t> timedTexts;
  std::vector<TimedText> texts;
  // What the tables were sized from: the counts of the bytes the load read.
  TextCounts counts;
  // The texts a time had before the one timedTexts keeps, for the times the
  // file gives more than one text: (time, index in texts), by time and, within
  // a time, in the file's order. Empty when every time has one text.
  std::vector<std::pair<std::int32_t, std::uint32_t>> earlierTexts;
  // The file's "[offset:N]" in ms, read from the source lines once they are
  // tokenized (TimeOffset.h); 0 when it has none.
  std::int32_t timeOffset = 0;
  // A time came out of order, so that the build, which goes through the
  // times in order, reads the texts' bytes out of the file's order.
  bool textsOutOfFileOrder = false;

  // The builder's: the shapes, and the built lines: line i, of timed text i,
  // with the ends of its parts for the index, and its shape (LineTimes).
  std::unordered_map<std::uint32_t, std::uint32_t> negativeShapes;  // text to shape
  std::vector<PartShape> shapeParts;
  std::vector<Word> words;
  std::vector<LineTiming> lines;
  std::vector<std::uint32_t> lineShapes;
  // What the build shares (SharedShape): every text from 0 on that a built
  // line was built from lies below textsBuiltBelow; the shape of each text,
  // made from the lines once a text comes again, until the build ends.
  std::uint32_t textsBuiltBelow = 0;
  std::vector<std::uint32_t> sharedShapes;
  PartIndex index;
  // What the queries look up instead of walking; made with the part index.
  QueryIndex queryIndex;

  // The passes' scratch, kept from line to line so that a line costs no allocation.
  std::vector<std::int32_t> pendingTimes;
  std::unique_ptr<WordScratch> wordScratch;

  // ---- where text lives ----
  std::string_view Bytes(Span span) const {
    if ((span.offset & kInArena) != 0) {
      return {arena.data() + (span.offset & ~kInArena), span.length};
    }
    return {file.get() + span.offset, span.length};
  }
  // Line i of the file, i from 0.
  std::string_view SourceLine(std::size_t i) const {
    const std::string_view text(file.get(), textSize);
    const std::size_t begin = sourceLines[i];
    return text.substr(begin, SkipOrdinary<kLineBreakByte>(text, begin) - begin);
  }
  static Span SpanOfRun(std::size_t fileOffset, std::size_t length) {
    return Span{static_cast<std::uint32_t>(fileOffset), static_cast<std::uint32_t>(length)};
  }
  // Copies bytes into the arena.
  Span Keep(std::string_view bytes);
  // Where collected bytes are kept: the run of the file they are, or a copy in
  // the arena. sourceOffset is where the source they came from begins in the file.
  Span KeepCollected(const Collected& collected, std::size_t sourceOffset);
  // Makes the read buffer hold `size` bytes and a NUL after them.
  void TakeBuffer(std::size_t size);
  // Whether bytes lie in the store's own buffers, which a load is about to reuse.
  bool HoldsBytes(std::string_view bytes) const;

  // Gives a time tag its text; a text the time had before it is kept among
  // the earlier texts, unless it is the same text (two tags of one line).
  // Always inline: the usual time, later than every one before it, is a plain
  // append, which a call would cost the usual line as much as.
  [[gnu::always_inline]] void StoreTimedText(std::int32_t time, std::uint32_t text) {
    if (!timedTexts.TryAppend(time, text)) StoreTimedTextInAnyOrder(time, text);
  }
  // A time that comes again or out of order: apart, so that the usual append
  // saves no registers for it.
  [[gnu::noinline]] void StoreTimedTextInAnyOrder(std::int32_t time, std::uint32_t text);

  // ---- shapes ----
  // Keeps shape's parts and names the shape. Throws std::bad_alloc once a
  // shape's first part lies past what the name holds, or the words past what
  // a part's fields hold.
  std::uint32_t StoreShape(const Shape& shape);
  // Keeps a shape of one part, the usual one, as StoreShape would. Always
  // inline: most lines keep one, and a call costs about as much as the append.
  [[gnu::always_inline]] std::uint32_t StoreOnePartShape(const PartShape& part) {
    const std::uint32_t name = NextShapeName(1);
    shapeParts.push_back(part);
    return name;
  }
  // The name of the shape whose parts are kept next, of `code` parts.
  std::uint32_t NextShapeName(std::uint32_t code) const {
    // The first part of the name left free is kNoShape's.
    if (shapeParts.size() >= kShapeFirstPart) throw std::bad_alloc();
    // Every part of the shape lies within the words: their fields were not cut.
    if (words.size() > PartShape::kFirstWordMask) throw std::bad_alloc();
    return static_cast<std::uint32_t>(shapeParts.size()) | (code << kShapeCountShift);
  }
  // Appends the built line of the next timed text: the ends of its parts and its shape.
  // Inlined: the build's loop appends a line at a time.
  [[gnu::always_inline]] void AddLine(const LineTiming& timing, std::uint32_t shape) {
    const std::size_t line = lines.size();
    lines.push_back(timing);
    lineShapes.push_back(shape);
    const auto& [start, text] = timedTexts[line];
    if (start < 0) return;
    textsBuiltBelow = std::max(textsBuiltBelow, text + 1);
    if (!sharedShapes.empty()) sharedShapes[text] = shape;
  }
  // The shape an earlier line from 0 on was built into from the text at
  // `text`, or kNoShape. The lines keep the shapes: only once a text comes
  // again are they gathered by text (MakeSharedShapes). A text at or past
  // textsBuiltBelow was never built, and as the texts come numbered by their
  // first times, a file whose texts come once each gathers none.
  std::uint32_t SharedShape(std::uint32_t text) {
    if (text >= textsBuiltBelow) return kNoShape;
    if (sharedShapes.empty()) MakeSharedShapes();
    return sharedShapes[text];
  }
  // What the build shared goes, with the memory of the gathered shapes.
  void ForgetSharedShapes() noexcept;
  // Part `slot` of a shape; a slot it does not use holds what a new line's does.
  // Inline: the whole text reads every line's parts through it.
  const PartShape& PartOf(std::uint32_t shape, std::size_t slot) const {
    static const PartShape unused;
    const std::uint32_t code = ShapeCountCode(shape);
    const std::size_t stored = code == kTooManyPartsCode ? 2 : code;
    return slot < stored ? shapeParts[(shape & kShapeFirstPart) + slot] : unused;
  }
  const PartShape& PartOfLine(std::size_t line, std::size_t slot) const {
    return PartOf(lineShapes[line], slot);
  }
  // Word k of the store, one of part's words, as a run of the part's visible
  // text: its length is what the word shows. Its bytes are there too unless
  // the words lie apart (WordText).
  Span WordRun(const PartShape& part, std::size_t k) const {
    const std::uint32_t end =
        k + 1 < std::size_t{part.firstWord()} + part.wordCount() ? words[k + 1].offset : part.end;
    return Span{words[k].offset, end - words[k].offset};
  }
  // The bytes of a word tag between two words of a part whose words lie
  // apart, else 0. Apart, a part has two words or more; the first word's
  // offset is where its bytes begin, and the tag after them closes at the
  // first '>'. Only the short reader's tags lay words apart: of two minute
  // digits or more, a tag closes nine bytes after it opens at the earliest.
  std::uint32_t WordGap(const PartShape& part) const {
    if ((part.flags() & kWordsApart) == 0) return 0;
    const std::uint32_t tag = words[part.firstWord() + 1].offset;
    std::uint32_t close = tag + 9;
    while (file[close] != '>') ++close;
    return close + 1 - tag;
  }
  // The bytes of word k of the store, one of part's words whose tags between
  // them are gap bytes each (WordGap).
  Span WordText(const PartShape& part, std::size_t k, std::uint32_t gap) const {
    Span text = WordRun(part, k);
    text.offset += static_cast<std::uint32_t>(k - part.firstWord()) * gap;
    return text;
  }
  Span WordText(const PartShape& part, std::size_t k) const {
    return WordText(part, k, WordGap(part));
  }
  // Whether a part shows its words: a part without an end shows nothing.
  static bool ShowsWords(const PartShape& part) {
    return (part.flags() & kHasEnd) != 0 && part.wordCount() != 0;
  }
  // The length of a part's visible text. Its words' offsets count its visible bytes.
  std::uint32_t PartLength(const PartShape& part) const {
    return ShowsWords(part) ? part.end - words[part.firstWord()].offset : 0;
  }
  // Hands put a part's visible text, as one piece while its words lie
  // together, else word by word; false once put wants no more. Always
  // inline: the whole text hands every part of its lines through it.
  template <typename Put>
  [[gnu::always_inline]] bool PutPartText(const PartShape& part, Put& put) const {
    if (!ShowsWords(part)) return true;
    const std::uint32_t first = part.firstWord();
    if ((part.flags() & kWordsApart) == 0) {
      return put(Bytes(Span{words[first].offset, part.end - words[first].offset}));
    }
    // Apart, the words lie in the file.
    const std::uint32_t gap = WordGap(part);
    for (std::size_t k = first; k < first + part.wordCount(); ++k) {
      const Span word = WordText(part, k, gap);
      if (!put(std::string_view(file.get() + word.offset, word.length))) return false;
    }
    return true;
  }
  std::string PartString(const PartShape& part) const {
    std::string text;
    const auto add = [&](std::string_view piece) {
      text += piece;
      return true;
    };
    PutPartText(part, add);
    return text;
  }
  // A word's time in a line that starts at start: kAtLineStart is the time of
  // the words at a part's start alone (kStartsAtLine).
  static std::int32_t WordTime(const Word& word, std::int32_t start) {
    return word.time == kAtLineStart ? start : word.time;
  }

  // ---- the whole store ----
  // Every table is emptied and, unless it is small, gives its memory back;
  // the read buffer and the word pass's scratch, emptied, stay for the next load.
  void Clear() noexcept;
  // The tables a load left empty give back what Clear let them keep: after a
  // load a table holds memory only when the load filled it.
  void ReleaseEmptyTables() noexcept;
  // Puts the entries the tokenizer stored out of order in their places.
  // False when memory ran out for the earlier texts this displaced: the
  // tables are settled, but some earlier texts are missing.
  bool Settle() noexcept;
  void NumberTextsByTime() noexcept;
  // The part index and the query index made anew for the built lines;
  // without memory, neither.
  void RebuildIndex() noexcept;
  // Gathers the shapes of the lines from 0 on built so far by their texts.
  void MakeSharedShapes();
  // What the store holds, in bytes of its arrays' capacity.
  std::size_t MemoryInUse() const;
};

// The built lines as the part index reads them. The build makes one line for
// every timed text, in the texts' order: line i starts at the time of timed
// text i, and its parts are those of its shape, so that a line keeps neither.
class LineTimes {
 public:
  explicit LineTimes(const FlatStore& store) : store_(&store) {}
  std::size_t size() const { return store_->lines.size(); }
  bool empty() const { return store_->lines.empty(); }
  std::int32_t Start(std::size_t line) const { return store_->timedTexts[line].first; }
  // 0, 1 or 2.
  std::size_t Parts(std::size_t line) const { return ShapeLineParts(store_->lineShapes[line]); }
  std::int32_t PartEnd(std::size_t line, std::size_t slot) const {
    return store_->lines[line].partEnd[slot];
  }

 private:
  const FlatStore* store_;
};

// Built line i as a value that owns its texts.
std::pair<std::int32_t, LyricLine> LineValue(const FlatStore& store, std::size_t i);
LineTable LineValues(const FlatStore& store);

// ---- read-only views of the tables ----

// A view of one of the store's tables: its entries are made on request from
// the flat arrays, texts as views of the store's bytes. A view and the texts
// it gives are valid until the next load.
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
    const_iterator(const FlatStore* store, std::size_t i) : store_(store), i_(i) {}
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
    const FlatStore* store_ = nullptr;
    std::size_t i_ = 0;
  };
  using iterator = const_iterator;

  explicit TableView(const FlatStore& store) : store_(&store) {}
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
    if (entry == end()) throw std::out_of_range("store table: no such key");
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
  const FlatStore* store_;
};

// Line n of the file is a SourceLineView's [n - 1]: line numbers run from 1 without gaps.
struct SourceLineKind {
  using Entry = std::string_view;
  static std::size_t Size(const FlatStore& s) { return s.sourceLines.size(); }
  static Entry At(const FlatStore& s, std::size_t i) { return s.SourceLine(i); }
  template <typename T>
  static bool Same(Entry a, const T& b) {
    return a == std::string_view(b);
  }
};
struct IdTagKind {
  using Entry = std::pair<std::string_view, std::string_view>;
  static std::size_t Size(const FlatStore& s) { return s.idTags.size(); }
  static Entry At(const FlatStore& s, std::size_t i) {
    return {s.Bytes(s.idTags[i].first), s.Bytes(s.idTags[i].second)};
  }
  static std::size_t Find(const FlatStore& s, std::string_view name) {
    return static_cast<std::size_t>(s.idTags.find(name) - s.idTags.begin());
  }
  template <typename T>
  static bool Same(const Entry& a, const T& b) {
    return a.first == std::string_view(b.first) && a.second == std::string_view(b.second);
  }
};
struct TimedTextKind {
  using Entry = std::pair<std::int32_t, std::string_view>;
  static std::size_t Size(const FlatStore& s) { return s.timedTexts.size(); }
  static Entry At(const FlatStore& s, std::size_t i) {
    return {s.timedTexts[i].first, s.Bytes(s.texts[s.timedTexts[i].second].text)};
  }
  static std::size_t Find(const FlatStore& s, std::int32_t time) {
    return static_cast<std::size_t>(s.timedTexts.find(time) - s.timedTexts.begin());
  }
  template <typename T>
  static bool Same(const Entry& a, const T& b) {
    return a.first == b.first && a.second == std::string_view(b.second);
  }
};
using SourceLineView = TableView<SourceLineKind>;
using IdTagView = TableView<IdTagKind>;
using TimedTextView = TableView<TimedTextKind>;

#endif
