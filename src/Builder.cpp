#include "Builder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "ByteScan.h"
#include "TimeReader.h"

namespace {

// The passes are made twice: for a load that an observer hears, and for the
// plain load, whose passes test no observer anywhere.
struct NoObserver final : LoadObserver {};
constexpr bool Hears(const NoObserver*) { return false; }
inline bool Hears(const LoadObserver* observer) { return observer != nullptr; }

// The bytes of one part for the word pass: a run of the file at fileOffset,
// or bytes of the builder's own.
struct PartSource {
  std::string_view bytes;
  bool isRun = false;
  std::size_t fileOffset = 0;
};

// What the marker pass returns at a third part.
constexpr std::int32_t kThirdPart = -1;

// The role a byte inside a marker sets.
constexpr std::int32_t RoleOfMarkerByte(char b) {
  return (b == 'W' || b == 'w') ? RoleFemale : (b == 'C' || b == 'c') ? RoleChorus : RoleMale;
}

// Marker pass: singer markers {M} {W} {C} cut the text into parts. Returns the
// number of parts, or kThirdPart.
template <typename Observer>
std::int32_t MarkerPass(Observer* observer, const PartSource& source,
                        std::array<Collected, 2>& parts, Shape& shape) {
  const std::string_view text = source.bytes;
  Collected current;
  std::int32_t role = RoleMale;
  bool insideMarker = false;
  std::size_t closed = 0;
  // What the observer hears: where the current marker and the current part began.
  const auto at = [&](std::size_t i) {
    return source.isRun ? source.fileOffset + i : LoadObserver::kNoPosition;
  };
  std::size_t markerOpen = 0;
  std::size_t partFrom = 0;
  bool markerSeen = false;
  const auto tooMany = [&] {
    if (Hears(observer)) {
      observer->TooManyParts(at(partFrom), parts[0].View(text), parts[1].View(text),
                             current.View(text));
    }
    return kThirdPart;
  };
  // Closes the current part; false when it would be a third part.
  const auto closePart = [&] {
    if (closed == 2) return false;
    shape.parts[closed].SetRole(role);
    parts[closed] = current;
    current.Clear();
    ++closed;
    return true;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A run of bytes no rule looks at goes to the text, or sets the role in a marker.
    if (!TakeOrdinaryRun<kMarkerByte>(text, i, [&](std::size_t from, std::size_t count) {
          if (!insideMarker) {
            if (current.empty() && !markerSeen) partFrom = from;
            current.Append(text, from, count);
          } else {
            // Every marker byte sets the role, so the last one before the '}' decides.
            role = RoleOfMarkerByte(text[from + count - 1]);
          }
        })) {
      break;
    }
    const char b = text[i];
    if (b == '{' && IsLetterRange(ByteAfter(text, i))) {
      // A '{' before a marker letter opens a marker.
      if (!current.empty() && !closePart()) return tooMany();
      if (Hears(observer) && insideMarker) observer->Marker(at(markerOpen), 0);
      insideMarker = true;
      markerSeen = true;
      markerOpen = i;
      partFrom = i;
    } else if (b == '}' && IsLetterRange(ByteBefore(text, i))) {
      // A '}' after a marker letter closes a marker and never reaches the text.
      if (Hears(observer) && insideMarker) observer->Marker(at(markerOpen), text[i - 1]);
      insideMarker = false;
    } else if (IsLineBreak(b)) {
      // dropped
    } else if (insideMarker) {
      role = RoleMale;  // a '{' or '}' is no role letter
    } else {
      if (current.empty() && !markerSeen) partFrom = i;
      current.Append(text, i, 1);
    }
  }
  if (Hears(observer) && insideMarker) observer->Marker(at(markerOpen), 0);
  if (!current.empty() && !closePart()) return tooMany();
  return static_cast<std::int32_t>(closed);
}

// The capacity the arena takes once needed bytes no longer fit: once a
// thirty-second of the lines are built, what they wrote, spread over every
// line and an eighth more, and at least half again what it holds (so that it
// grows geometrically), but never past every text's bytes beyond what is
// needed, as no text's visible text is longer than the text.
std::size_t ArenaRoom(FlatStore& store, std::size_t needed) {
  const std::size_t grown = std::max(needed, store.arena.capacity() + store.arena.capacity() / 2);
  WordScratch* plan = store.wordScratch.get();
  // The lines the build has made so far: one for each line before this one.
  const std::size_t linesBuilt = store.lines.size();
  // Until a thirty-second of the lines are built, too few to project from.
  if (plan == nullptr || plan->lineTotal == 0 || linesBuilt + 1 < plan->lineTotal / 32 ||
      needed < plan->arenaAtStart) {
    return grown;
  }
  // The texts' bytes are counted the first time they are needed: most builds never need them.
  if (!plan->textBytesCounted) {
    plan->textBytes = 0;
    for (const TimedText& text : store.texts) plan->textBytes += text.text.length;
    plan->textBytesCounted = true;
  }
  const std::uint64_t written = needed - plan->arenaAtStart;
  std::uint64_t projected = written * plan->lineTotal / (linesBuilt + 1);
  projected += projected / 8;
  const std::uint64_t most = std::uint64_t{needed} + plan->textBytes;
  const std::uint64_t room =
      std::min(std::max<std::uint64_t>(projected + plan->arenaAtStart, grown), most);
  return static_cast<std::size_t>(std::min<std::uint64_t>(room, kInArena));
}

// The visible text of a part as the word pass writes it: while it is one run
// of the part's bytes, only where that run lies; from the first byte left out
// on, straight into the arena.
class VisibleTextWriter {
 public:
  explicit VisibleTextWriter(FlatStore& store) : store_(store) {}

  void Append(std::string_view source, std::size_t pos, std::size_t count) {
    if (!inArena_) {
      if (run_.Extend(pos, count)) return;
      // A byte was left out: the run so far goes to the arena first.
      const std::string_view run = source.substr(run_.begin, run_.length);
      run_ = SourceRun{store_.arena.size(), 0};
      inArena_ = true;
      AppendToArena(run);
    }
    AppendToArena(source.substr(pos, count));
  }
  std::size_t size() const { return run_.length; }

  // Where the text is kept: the run of the file it is (sourceOffset is where
  // the part's bytes begin in the file, when they are a run of it), or the arena.
  Span Kept(std::string_view source, bool sourceIsRun, std::size_t sourceOffset) {
    if (!inArena_) {
      if (sourceIsRun) return FlatStore::SpanOfRun(sourceOffset + run_.begin, run_.length);
      return store_.Keep(source.substr(run_.begin, run_.length));
    }
    return Span{static_cast<std::uint32_t>(run_.begin) | kInArena,
                static_cast<std::uint32_t>(run_.length)};
  }

 private:
  void AppendToArena(std::string_view bytes) {
    // Offsets into the arena must stay below its flag bit.
    const std::size_t needed = store_.arena.size() + bytes.size();
    if (needed >= kInArena) throw std::bad_alloc();
    if (needed > store_.arena.capacity()) store_.arena.reserve(ArenaRoom(store_, needed));
    store_.arena.Append(bytes);
    run_.length += bytes.size();
  }

  FlatStore& store_;
  bool inArena_ = false;
  SourceRun run_;  // in the part's bytes while a run, else in the arena
};

// What the word pass meets that only the marker pass reads: a singer marker.
constexpr bool IsMarkerAt(std::string_view text, std::size_t i) {
  return (text[i] == '{' && IsLetterRange(ByteAfter(text, i))) ||
         (text[i] == '}' && IsLetterRange(ByteBefore(text, i)));
}

// Word pass: word tags <mm:ss.xx> time the words of one part. The visible
// text is the words joined; each word's text is a run of it. With
// stopAtMarker the bytes are a whole text that may hold markers: the pass
// stops at the first (kMarkerMet), leaving its words and arena bytes for the
// caller to take back, so that a text without markers is read once.
enum class WordPassResult { kBuilt, kEndsAtMinusOne, kMarkerMet };

template <bool stopAtMarker, typename Observer>
WordPassResult WordPass(FlatStore& store, Observer* observer, std::int32_t start,
                        bool endIsMinusOne, const PartSource& source, PartShape& part) {
  constexpr auto kStops = static_cast<ByteClass>(kWordTagByte | (stopAtMarker ? kMarkerByte : 0));
  const std::string_view text = source.bytes;
  enum Mode { ModeStart, ModeWord, ModeTag };
  Mode mode = ModeStart;
  std::int32_t currentTime = -1;  // set only while not negative
  if (!store.wordScratch) store.wordScratch = std::make_unique<WordScratch>();
  Collected& tagBuffer = store.wordScratch->tagBuffer;
  tagBuffer.Clear();
  VisibleTextWriter visible(store);
  std::size_t wordBegin = 0;  // where the current word begins in the visible text
  bool atLineStart = false;   // the current time is the line's start, set by no tag
  // What the observer hears: where the word tag being read opened.
  const auto at = [&](std::size_t i) {
    return source.isRun ? source.fileOffset + i : LoadObserver::kNoPosition;
  };
  constexpr std::size_t kNone = LoadObserver::kNoPosition;
  std::size_t tagOpen = kNone;
  part.SetFirstWord(store.words.size());
  // The word ends here; it is kept when a time was set for it. Its span is
  // within the visible text until that text has its place.
  const auto endWord = [&] {
    if (currentTime >= 0) {
      store.words.push_back(
          Word{atLineStart ? kAtLineStart : currentTime, static_cast<std::uint32_t>(wordBegin)});
    }
    wordBegin = visible.size();
  };
  // A word's bytes count only while a time is set for it.
  const auto addToWord = [&](std::size_t pos, std::size_t count) {
    if (currentTime < 0) return;
    visible.Append(text, pos, count);
    if (Hears(observer)) observer->VisibleText(at(pos), count);
  };
  if (Hears(observer)) observer->PartText(at(0));
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Untagged text at the start of a part starts at the line's start.
    if (mode == ModeStart && text[i] != '<') {
      currentTime = start;
      mode = ModeWord;
      atLineStart = start >= 0;
      if (atLineStart) part.AddFlags(kStartsAtLine);
    }
    // A run of bytes no rule looks at goes to the word or the tag at once.
    if (!TakeOrdinaryRun<kStops>(text, i, [&](std::size_t from, std::size_t count) {
          if (mode == ModeTag) {
            tagBuffer.Append(text, from, count);
          } else if (mode == ModeWord) {
            addToWord(from, count);
          }
        })) {
      break;
    }
    const char b = text[i];
    if (stopAtMarker && IsMarkerAt(text, i)) return WordPassResult::kMarkerMet;
    if (b == '<' && IsDigit(ByteAfter(text, i))) {
      // A '<' before a digit opens a word tag and ends the word before it.
      mode = ModeTag;
      endWord();
      if (tagOpen == kNone) tagOpen = i;
      // The usual tag is read by position, as the two rules would read it.
      std::int32_t time = 0;
      if (tagBuffer.empty()) {
        if (const std::size_t close = ReadShortTimeTag(text, i + 1, '>', time); close != 0) {
          mode = ModeWord;
          currentTime = time;
          atLineStart = false;
          if (Hears(observer)) {
            observer->WordTag(at(i), at(close), text.substr(i + 1, close - i - 1), time);
          }
          tagOpen = kNone;
          i = close;
        }
      }
    } else if (b == '>' && IsDigit(ByteBefore(text, i))) {
      // A '>' after a digit closes a word tag; the tag's time starts the next word.
      mode = ModeWord;
      if (!tagBuffer.empty()) {
        currentTime = TimeTextToMs(tagBuffer.View(text), true);
        atLineStart = false;
        if (Hears(observer) && tagOpen != kNone) {
          observer->WordTag(at(tagOpen), at(i), tagBuffer.View(text), currentTime);
        }
      }
      tagBuffer.Clear();
      tagOpen = kNone;
    } else if (IsLineBreak(b)) {
      // dropped
    } else if (mode == ModeTag) {
      tagBuffer.Append(text, i, 1);
    } else if (mode == ModeWord) {
      addToWord(i, 1);
    }
    // Mode start drops a '<' that no digit follows.
  }
  if (Hears(observer) && tagOpen != kNone) observer->UnclosedWordTag(at(tagOpen));
  // The last item: empty when the part ends with a tag, marking where the last word ends.
  const bool started = currentTime >= 0;
  if (started) endWord();
  part.SetWordCount(store.words.size() - part.firstWord());
  // The visible text has its place: a run of the file where it is one, else
  // the arena. The words' offsets and the part's end follow it. (The words of
  // WordPass always lie together: QuickPart alone lays them apart.)
  const Span shown = visible.Kept(text, source.isRun, source.fileOffset);
  for (std::size_t k = part.firstWord(); k < store.words.size(); ++k) {
    store.words[k].offset += shown.offset;
  }
  part.end = shown.offset + shown.length;
  // A part that never started a word gets nothing more.
  if (!started) return WordPassResult::kBuilt;
  // A part's end is never stored as -1.
  if (currentTime == start && endIsMinusOne) return WordPassResult::kEndsAtMinusOne;
  // Its words are joined into shown, which they tile: its text is theirs.
  part.AddFlags(kHasEnd);
  return WordPassResult::kBuilt;
}

// What QuickPart gives: the part built, or nothing of it kept, at a marker
// or at anything else only the general passes read.
enum class QuickResult { kBuilt, kMarkerMet, kNotTaken };

// What QuickPart wrote goes back: the words from firstWord on.
QuickResult TakeBack(FlatStore& store, std::size_t firstWord,
                     QuickResult why = QuickResult::kNotTaken) {
  store.words.resize(firstWord);
  return why;
}

// The plain load's word pass over a part that is a run of the file, as one
// loop, for a line from 0 on whose end is no -1: the words and the part's
// end as WordPass gives them, each written once, and no byte of text copied.
// The visible text stays a run of the file until a word tag falls between
// its bytes; from there on the words stay apart (kWordsApart), each tag
// between two of them as long as that first one. False, with nothing of it
// kept and the part as it was, at what only WordPass reads: a marker, a line
// break, a '>' after a digit outside a tag, a tag the short reader does not
// take, an empty word before the first visible byte, a word kept before the
// visible text stopped being a run, a tag between words that lie apart of
// another length than the first; kMarkerMet tells a marker from the rest.
// With endsAtMarker the text may go on past the part: the part ends at the
// first '{' before a marker letter, at partEnd.
template <bool endsAtMarker>
[[gnu::always_inline]] inline QuickResult QuickPart(FlatStore& store, std::string_view text,
                                                    std::size_t fileOffset, PartShape& part,
                                                    std::size_t& partEnd) {
  constexpr auto kStops = static_cast<ByteClass>(kWordTagByte | kMarkerByte);
  std::vector<Word>& words = store.words;
  const std::size_t size = text.size();
  const std::size_t firstWord = words.size();
  const auto opensMarker = [&](std::size_t k) {
    return endsAtMarker && text[k] == '{' && IsLetterRange(ByteAfter(text, k));
  };
  // A '<' that no digit follows is dropped before the first word.
  std::size_t i = 0;
  while (i < size && text[i] == '<' && !IsDigit(ByteAfter(text, i))) ++i;
  // Untagged text at the start of the part starts at the line's start.
  bool started = i < size && text[i] != '<' && !opensMarker(i);
  partEnd = size;
  const std::uint8_t flags = started ? kStartsAtLine : 0;
  std::int32_t time = kAtLineStart;
  // The visible text so far: its length, and where a word's offset 0 lies,
  // its first byte in the file.
  std::size_t shown = 0;
  auto base = static_cast<std::uint32_t>(fileOffset);
  std::size_t gap = 0;        // apart, the bytes of each tag between two words
  std::size_t wordBegin = 0;  // where the current word begins in the visible text
  const auto show = [&](std::size_t from, std::size_t count) {
    if (shown == 0) base = static_cast<std::uint32_t>(fileOffset + from);
    shown += count;
  };
  while (i < size) {
    const std::size_t stop = SkipOrdinary<kStops>(text, i);
    if (stop > i) show(i, stop - i);
    if (stop == size) break;
    if (opensMarker(stop)) {
      partEnd = stop;
      break;
    }
    const char b = text[stop];
    i = stop + 1;
    if (b == '<' && IsDigit(ByteAfter(text, stop))) {
      std::int32_t tagTime = 0;
      const std::size_t close = ReadShortTimeTag(text, stop + 1, '>', tagTime);
      if (close == 0 || tagTime < 0) return TakeBack(store, firstWord);
      const std::size_t tagBytes = close + 1 - stop;
      i = close + 1;
      if (started) {
        if (shown == 0) return TakeBack(store, firstWord);
        // Visible bytes after the tag make the visible text no run: the
        // words lie apart from here on.
        const bool tagFollows = i < size && text[i] == '<' && IsDigit(ByteAfter(text, i));
        if (gap != 0) {
          if (tagBytes != gap) return TakeBack(store, firstWord);
        } else if (i < size && !tagFollows && !opensMarker(i)) {
          if (words.size() != firstWord) return TakeBack(store, firstWord);
          gap = tagBytes;
        }
        words.push_back(Word{time, base + static_cast<std::uint32_t>(wordBegin)});
      }
      wordBegin = shown;
      started = true;
      time = tagTime;
    } else if (b == '<' || (b == '>' && !IsDigit(ByteBefore(text, stop))) ||
               (b == '{' && !IsLetterRange(ByteAfter(text, stop))) ||
               (b == '}' && !IsLetterRange(ByteBefore(text, stop)))) {
      show(stop, 1);
    } else if (b == '{' || b == '}') {
      return TakeBack(store, firstWord, QuickResult::kMarkerMet);
    } else {
      return TakeBack(store, firstWord);
    }
  }
  // The last item: empty when the part ends with a tag.
  if (started) words.push_back(Word{time, base + static_cast<std::uint32_t>(wordBegin)});
  part.SetFirstWord(firstWord);
  part.SetWordCount(words.size() - firstWord);
  part.end = base + static_cast<std::uint32_t>(shown);
  part.AddFlags(
      static_cast<std::uint8_t>(flags | (started ? kHasEnd : 0) | (gap != 0 ? kWordsApart : 0)));
  return QuickResult::kBuilt;
}

// Builds text into shape for a line that starts at start. partCount -1 marks
// a text of more than two parts (kTooManyParts). With endIsMinusOne, the part
// whose end would be the line's end stops the build (kEndsAtMinusOne), as
// does an empty text (kEmptyBeforeMinusOne).
template <typename Observer>
BuildResult BuildShape(FlatStore& store, Observer* observer, std::int32_t start, bool endIsMinusOne,
                       Span text, Shape& shape) {
  shape = Shape{};
  shape.partCount = 1;
  // An empty text is one empty part without items.
  if (text.length == 0) {
    if (endIsMinusOne) return BuildResult::kEmptyBeforeMinusOne;
    shape.parts[0].AddFlags(kHasEnd);
    return BuildResult::kBuilt;
  }
  // A text in the arena is copied first: the passes add to the arena.
  std::string ownCopy;
  PartSource whole;
  if ((text.offset & kInArena) != 0) {
    ownCopy.assign(store.Bytes(text));
    whole = PartSource{ownCopy, false, 0};
  } else {
    whole = PartSource{store.Bytes(text), true, text.offset};
  }
  if (Hears(observer)) {
    observer->TextBuilt(start, whole.isRun ? whole.fileOffset : LoadObserver::kNoPosition);
  }
  const auto wordPass = [&](const PartSource& part, PartShape& built) {
    return WordPass<false>(store, observer, start, endIsMinusOne, part, built);
  };
  // A text without markers is one part, read in place. The plain load reads
  // it once: the word pass stops at a marker, and what it built goes back.
  // An observer hears every word tag once, so its load looks for markers first.
  if (!Hears(observer)) {
    const std::size_t words = store.words.size();
    const std::size_t arena = store.arena.size();
    const WordPassResult result =
        WordPass<true>(store, observer, start, endIsMinusOne, whole, shape.parts[0]);
    if (result != WordPassResult::kMarkerMet) {
      return result == WordPassResult::kEndsAtMinusOne ? BuildResult::kEndsAtMinusOne
                                                       : BuildResult::kBuilt;
    }
    store.words.resize(words);
    store.arena.SetSize(arena);
    shape.parts[0] = PartShape{};
  } else if (SkipOrdinary<kMarkerByte>(whole.bytes, 0) == whole.bytes.size()) {
    return wordPass(whole, shape.parts[0]) == WordPassResult::kEndsAtMinusOne
               ? BuildResult::kEndsAtMinusOne
               : BuildResult::kBuilt;
  }
  std::array<Collected, 2> partBytes;
  std::array<PartSource, 2> parts;
  const std::int32_t closed = MarkerPass(observer, whole, partBytes, shape);
  if (closed == kThirdPart) {
    shape.partCount = -1;
    return BuildResult::kTooManyParts;
  }
  for (std::size_t j = 0; j < static_cast<std::size_t>(closed); ++j) {
    const bool isRun = whole.isRun && partBytes[j].IsRun();
    parts[j] = PartSource{partBytes[j].View(whole.bytes), isRun,
                          isRun ? whole.fileOffset + partBytes[j].RunBegin() : 0};
  }
  shape.partCount = closed;
  for (std::size_t j = 0; j < static_cast<std::size_t>(shape.partCount); ++j) {
    // The plain load reads a part that is a run of the file in one loop where it can.
    std::size_t partEnd = 0;
    if (!Hears(observer) && start >= 0 && !endIsMinusOne && parts[j].isRun &&
        QuickPart<false>(store, parts[j].bytes, parts[j].fileOffset, shape.parts[j], partEnd) ==
            QuickResult::kBuilt) {
      continue;
    }
    if (wordPass(parts[j], shape.parts[j]) == WordPassResult::kEndsAtMinusOne) {
      return BuildResult::kEndsAtMinusOne;
    }
  }
  return BuildResult::kBuilt;
}

// The end of a part of a line from start to end.
std::int32_t PartEndOf(const FlatStore& store, const PartShape& part, std::int32_t start,
                       std::int32_t end) {
  if ((part.flags() & kHasEnd) == 0) return 0;  // the end a new line has
  if (part.wordCount() == 0) return end;        // an empty text: one part without words
  // The time of the last word; when that is the line's start (as for a part
  // without word tags), the line's end.
  const std::int32_t last =
      FlatStore::WordTime(store.words[part.firstWord() + part.wordCount() - 1], start);
  return last == start ? end : last;
}

// The times and ends of a line built from shape.
LineTiming TimingOf(const FlatStore& store, std::int32_t start, std::int32_t end,
                    std::uint32_t shape) {
  LineTiming timing;
  for (std::size_t j = 0; j < ShapeLineParts(shape); ++j) {
    timing.partEnd[j] = PartEndOf(store, store.PartOf(shape, j), start, end);
  }
  return timing;
}

// The times and ends of a line whose shape was just built, read from the
// shape itself rather than back from the store, where it is the same.
LineTiming TimingOfBuilt(const FlatStore& store, std::int32_t start, std::int32_t end,
                         const Shape& shape) {
  LineTiming timing;
  for (std::size_t j = 0; j < static_cast<std::size_t>(shape.partCount); ++j) {
    timing.partEnd[j] = PartEndOf(store, shape.parts[j], start, end);
  }
  return timing;
}

// The plain load's line from 0 on, ending at no -1, of a text with markers
// that is a run of the file, in one loop: the markers are read where a part
// may begin, and a part ends where the next marker opens, so that the parts,
// their roles, words and visible texts are those the marker pass and the
// word pass give. Only markers of one letter ({M}, {W}, {C}) are read here;
// false, with nothing of it kept, at any other, at a third part, or at what
// QuickPart does not take.
[[gnu::noinline]] bool QuickMarkedLine(FlatStore& store, std::int32_t start, std::int32_t end,
                                       const TimedText& text) {
  const std::string_view bytes = store.Bytes(text.text);
  const std::size_t firstWord = store.words.size();
  const auto giveUp = [&] {
    TakeBack(store, firstWord);
    return false;
  };
  const auto markerAt = [&](std::size_t k) {
    return k + 2 < bytes.size() && bytes[k] == '{' && IsLetterRange(bytes[k + 1]) &&
           bytes[k + 2] == '}';
  };
  Shape shape;
  std::int32_t role = RoleMale;
  std::size_t pos = 0;
  while (true) {
    for (; markerAt(pos); pos += 3) role = RoleOfMarkerByte(bytes[pos + 1]);
    if (pos == bytes.size()) break;
    if (shape.partCount == 2) return giveUp();
    PartShape& part = shape.parts[static_cast<std::size_t>(shape.partCount)];
    part.SetRole(role);
    std::size_t partEnd = 0;
    if (QuickPart<true>(store, bytes.substr(pos), text.text.offset + pos, part, partEnd) !=
        QuickResult::kBuilt) {
      return giveUp();
    }
    ++shape.partCount;
    pos += partEnd;
    // The part ended at the text's end or where a marker opens: one of one letter.
    if (pos != bytes.size() && !markerAt(pos)) return giveUp();
  }
  const std::uint32_t shapeIndex = store.StoreShape(shape);
  store.AddLine(TimingOfBuilt(store, start, end, shape), shapeIndex);
  return true;
}

// The plain load's line from 0 on, ending at no -1, of a text not built
// before and a run of the file: a text without markers in one pass, one with
// them by QuickMarkedLine. False, with nothing of it kept, where the text
// needs BuildShape. A function apart from the loop over the lines, so that
// its own loop keeps its values in registers.
[[gnu::noinline]] bool QuickLine(FlatStore& store, std::int32_t start, std::int32_t end,
                                 const TimedText& text) {
  if (text.text.length == 0 || (text.text.offset & kInArena) != 0) return false;
  const std::string_view bytes = store.Bytes(text.text);
  // A text that opens with a '{', as one with a singer's marker usually does,
  // is read for markers at once: QuickMarkedLine builds any text that the
  // loop of one part builds, the same.
  if (bytes[0] == '{') return QuickMarkedLine(store, start, end, text);
  PartShape part;
  std::size_t partEnd = 0;
  const QuickResult quick = QuickPart<false>(store, bytes, text.text.offset, part, partEnd);
  if (quick == QuickResult::kMarkerMet) return QuickMarkedLine(store, start, end, text);
  if (quick == QuickResult::kNotTaken) return false;
  const std::uint32_t shapeIndex = store.StoreOnePartShape(part);
  // The timing of its one part, written out: TimingOfBuilt's loop over the
  // parts costs a load of the song about 3 % more.
  LineTiming timing;
  timing.partEnd[0] = PartEndOf(store, part, start, end);
  store.AddLine(timing, shapeIndex);
  return true;
}

}  // namespace

namespace {

// The line of texts[textIndex] under start, ending at end, with the shape it shares.
template <typename Observer>
[[gnu::always_inline]] inline BuildResult BuildLineWith(FlatStore& store, std::int32_t start,
                                                        std::int32_t end, std::uint32_t textIndex,
                                                        Observer* observer) {
  BuildResult result = BuildResult::kBuilt;
  std::uint32_t shapeIndex = kNoShape;
  if (end == -1) {
    // Only the line before the key -1 ends at -1, where the build stops
    // early: that line's shape is its own.
    Shape shape;
    result = BuildShape(store, observer, start, true, store.texts[textIndex].text, shape);
    shapeIndex = store.StoreShape(shape);
  } else {
    // A shape from 0 on is kept with its line (AddLine), where the next line
    // of the text finds it.
    std::uint32_t shared = start < 0 ? kNoShape : store.SharedShape(textIndex);
    if constexpr (std::is_same_v<Observer, NoObserver>) {
      if (start >= 0 && shared == kNoShape &&
          QuickLine(store, start, end, store.texts[textIndex])) {
        return BuildResult::kBuilt;
      }
    }
    std::uint32_t& cached =
        start < 0 ? store.negativeShapes.try_emplace(textIndex, kNoShape).first->second : shared;
    if (cached == kNoShape) {
      Shape shape;
      BuildShape(store, observer, start, false, store.texts[textIndex].text, shape);
      cached = store.StoreShape(shape);
    }
    shapeIndex = cached;
    if (ShapePartCount(shapeIndex) < 0) result = BuildResult::kTooManyParts;
  }
  store.AddLine(TimingOf(store, start, end, shapeIndex), shapeIndex);
  return result;
}

// Every line, in the order of their times.
template <typename Observer>
BuildResult BuildAllLines(FlatStore& store, Observer* observer) {
  // The build never changes the table of times: read through a span of its
  // own, which the arena's bytes written between lines do not make it load again.
  const std::span<const std::pair<std::int32_t, std::uint32_t>> timed(store.timedTexts.begin(),
                                                                      store.timedTexts.end());
  const bool textsSpread = store.textsOutOfFileOrder;
  for (std::size_t i = 0; i < timed.size(); ++i) {
#if defined(__GNUC__)
    // The bytes of a text some lines ahead are asked for now, so that texts
    // spread over the file do not stall the build line by line; texts read
    // in the file's order the processor fetches ahead by itself.
    if (constexpr std::size_t kAhead = 8; textsSpread && i + kAhead < timed.size()) {
      __builtin_prefetch(store.Bytes(store.texts[timed[i + kAhead].second].text).data());
    }
#endif
    const std::int32_t end = i + 1 < timed.size() ? timed[i + 1].first : LastLineEnd;
    // A text of more than two parts stops the build; every other result goes on.
    if (BuildLineWith(store, timed[i].first, end, timed[i].second, observer) ==
        BuildResult::kTooManyParts) {
      return BuildResult::kTooManyParts;
    }
  }
  return BuildResult::kBuilt;
}

}  // namespace

BuildResult BuildLines(FlatStore& store, LoadObserver* observer) {
  // A build starts from no lines, sharing nothing with an earlier build,
  // whose shapes stay.
  store.lines.clear();
  store.lineShapes.clear();
  store.ForgetSharedShapes();
  BuildResult result = BuildResult::kBuilt;
  try {
    // One line per timed text; reserved, so that the two arrays grow together.
    store.lines.reserve(store.timedTexts.size());
    store.lineShapes.reserve(store.timedTexts.size());
    // A shape per text, usually, a part per text and one more per marker,
    // and a word per word tag and one more per part.
    const std::size_t parts = store.texts.size() + store.counts.markers;
    store.shapeParts.reserve(store.shapeParts.size() + std::min(parts, 2 * store.texts.size()));
    store.words.reserve(store.words.size() + std::min(parts, 2 * store.texts.size()) +
                        store.counts.wordTags);
    if (!store.wordScratch) store.wordScratch = std::make_unique<WordScratch>();
    WordScratch& plan = *store.wordScratch;
    plan.lineTotal = store.timedTexts.size();
    plan.arenaAtStart = store.arena.size();
    plan.textBytesCounted = false;
    // The observer is resolved once: the plain load's passes test none.
    result = observer != nullptr ? BuildAllLines(store, observer)
                                 : BuildAllLines(store, static_cast<NoObserver*>(nullptr));
    plan.lineTotal = 0;
    // Room reserved for words that parts did not take, or grown past what they took, goes back.
    if (store.words.capacity() > store.words.size() + store.words.size() / 4 + 64)
      store.words.shrink_to_fit();
    if (store.arena.capacity() > store.arena.size() + store.arena.size() / 4 + 4096)
      store.arena.shrink_to_fit();
  } catch (...) {
    if (store.wordScratch) store.wordScratch->lineTotal = 0;
    store.ForgetSharedShapes();
    store.RebuildIndex();
    throw;
  }
  store.ForgetSharedShapes();
  store.RebuildIndex();
  return result;
}

BuildResult BuildLine(FlatStore& store, std::int32_t start, std::int32_t end,
                      std::uint32_t textIndex, LoadObserver* observer) {
  return observer != nullptr
             ? BuildLineWith(store, start, end, textIndex, observer)
             : BuildLineWith(store, start, end, textIndex, static_cast<NoObserver*>(nullptr));
}
