#include "Queries.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "Int32Conversions.h"
#include "TextDecoding.h"

namespace {

// The store's part index; when memory ran out as it was made, one made now in scratch.
const PartIndex& IndexOf(const FlatStore& store, std::unique_ptr<PartIndex>& scratch) {
  if (store.index.ready()) return store.index;
  scratch = std::make_unique<PartIndex>(LineTimes(store));
  return *scratch;
}

// ---- karaoke position ----

// The role of part number `number` (counted from 1); 0 for a number that names no part.
std::int32_t PartRole(const FlatStore& store, const PartIndex& index, std::int32_t number) {
  if (number <= 0 || number > index.partTotal()) return 0;
  const PartIndex::Place place = index.PlaceOf(LineTimes(store), number - 1);
  return store.PartOfLine(place.line, place.slot).role();
}

// The highlight of `part`, part `slot` of line `line`, at timeMs, which is at
// or after the line's start; with kUtf8Text in a store of UTF-8 text.
template <bool kUtf8Text>
std::int32_t PartPercentIn(const FlatStore& store, std::size_t lineIndex, std::size_t slot,
                           const PartShape& part, std::int32_t timeMs) {
  const std::int32_t lineStart = LineTimes(store).Start(lineIndex);
  const std::int64_t start = lineStart;
  const std::int64_t t = timeMs;
  const std::span<const Word> words(store.words.data() + part.firstWord(), part.wordCount());

  if (words.size() <= 1) {
    // Linear from the line's start to the part's end, not clamped. Formed in
    // 64 bits, which gives the 32-bit results wherever those are defined.
    const std::int64_t length = std::int64_t{store.lines[lineIndex].partEnd[slot]} - start;
    // A part of no length is fully sung from its end on.
    if (length == 0) return 100;
    return SaturateToInt32((t - start) * 100 / length);
  }

  const auto timeOf = [&](std::size_t k) -> std::int64_t {
    return FlatStore::WordTime(words[k], lineStart);
  };
  // Sung bytes in hundredths over the bytes of all words but the last (in
  // UTF-8 text, the weights of their characters). The words' texts follow one
  // another in the visible text, where their offsets count, so the bytes
  // before word k run from where the first begins to where it begins. A
  // weight of UTF-8 text reads the bytes: words that lie apart are read in
  // the file, with the tags between them, whose ASCII bytes weigh one each
  // and are taken off again. A length needs no bytes.
  if (timeOf(0) >= t) return 0;
  const std::size_t last = words.size() - 1;
  if (t > timeOf(last)) return 100;
  const std::uint32_t gap = kUtf8Text ? store.WordGap(part) : 0;
  const auto weight = [&](Span span) -> std::int64_t {
    if constexpr (kUtf8Text) return text_decoding::TextWeight(store, span);
    return span.length;
  };
  const auto bytesBefore = [&](std::size_t k) -> std::int64_t {
    const auto tags = static_cast<std::uint32_t>(gap * k);
    return weight(Span{words[0].offset, words[k].offset - words[0].offset + tags}) -
           std::int64_t{tags};
  };
  const std::int64_t counted = bytesBefore(last);
  // No counted bytes (all words before the last are empty): nothing visible
  // has been sung until the last word starts.
  if (counted == 0) return 0;
  // The share of word k, whose interval holds t, on top of the words before it.
  // A word of no duration counts as fully sung at its time, which keeps the
  // value of the interval that follows it.
  const auto sungAt = [&](std::size_t k) {
    const std::int64_t from = timeOf(k);
    const std::int64_t to = timeOf(k + 1);
    const auto length =
        static_cast<double>(weight(store.WordText(part, part.firstWord() + k, gap)));
    const double share = to == from ? length * 100.0
                                    : length * 100.0 * static_cast<double>(t - from) /
                                          static_cast<double>(to - from);
    return std::trunc(share + (static_cast<double>(bytesBefore(k) * 100) + 0.5));
  };
  // Of the intervals that hold t, the last decides. From the first word with a
  // time of its own on, that is the interval of the last word at or before t:
  // every word after it is later than t, and the last word is not before t.
  const std::size_t atStart = std::min(WordsAtLineStart(store, part), last);
  std::size_t holding = store.queryIndex.LastWordBy(store, part, atStart, t);
  // Else the last of the words at the line's start: t is after the start, and
  // the intervals between two of them hold the start alone.
  if (holding == QueryIndex::npos && atStart > 0 && timeOf(atStart - 1) <= t &&
      t <= timeOf(atStart)) {
    holding = atStart - 1;
  }
  const double sung = holding == QueryIndex::npos ? 0.0 : sungAt(holding);
  return TruncateToInt32(sung / static_cast<double>(counted) + 0.5);
}

std::int32_t PartPercent(const FlatStore& store, std::size_t lineIndex, std::size_t slot,
                         const PartShape& part, std::int32_t timeMs) {
  return store.utf8Text ? PartPercentIn<true>(store, lineIndex, slot, part, timeMs)
                        : PartPercentIn<false>(store, lineIndex, slot, part, timeMs);
}

// ---- lyric text ----

// The singer labels 男 女 合: Big5 bytes whatever the file's code page, or
// UTF-8 in a store of UTF-8 text.
std::string_view RoleLabel(const FlatStore& store, std::int32_t role) {
  switch (role) {
    case RoleFemale:
      return store.utf8Text ? "\xE5\xA5\xB3" : "\xA4\x6B";
    case RoleChorus:
      return store.utf8Text ? "\xE5\x90\x88" : "\xA6\x58";
    default:
      return store.utf8Text ? "\xE7\x94\xB7" : "\xA8\x6B";
  }
}

// Adds up the lengths of the pieces and parts it is handed; wants no more
// once it has counted cap bytes. A part is measured, not read: its words may
// lie apart.
struct Counter {
  std::uint64_t cap;
  std::uint64_t counted = 0;
  bool operator()(std::string_view bytes) {
    counted += bytes.size();
    return counted < cap;
  }
  bool Part(const FlatStore& store, const PartShape& part) {
    counted += store.PartLength(part);
    return counted < cap;
  }
};

// Copies the pieces and parts it is handed to out, until room bytes are there.
struct Copier {
  char* out;
  std::size_t room;
  std::size_t written = 0;
  // Separators and labels by memcpy: fixed moves of what the compiler sees as
  // literals trip its bounds warning.
  bool operator()(std::string_view bytes) { return Copy<false>(bytes); }
  // A part's words, most of a few bytes, by fixed moves, with no call: the
  // loop over the words inline in the loop over the parts.
  [[gnu::always_inline]] bool Part(const FlatStore& store, const PartShape& part) {
    const auto copyWord = [this](std::string_view bytes) { return Copy<true>(bytes); };
    return store.PutPartText(part, copyWord);
  }

 private:
  template <bool kFixedMoves>
  bool Copy(std::string_view bytes) {
    const std::size_t count = std::min(bytes.size(), room - written);
    if constexpr (kFixedMoves) {
      CopyBytes(out + written, bytes.data(), count);
    } else if (count > 0) {
      std::memcpy(out + written, bytes.data(), count);
    }
    written += count;
    return written < room;
  }
};

// What built line i adds to the whole text, after the break before it, piece
// by piece to put; false once put wants no more. A single part sung by
// RoleMale carries no label.
template <typename Put>
bool PutLine(const FlatStore& store, std::size_t i, Put& put) {
  const std::size_t parts = ShapeLineParts(store.lineShapes[i]);
  for (std::size_t k = 0; k < parts; ++k) {
    const PartShape& part = store.PartOfLine(i, k);
    if (k > 0 && !put(" ")) return false;
    if ((parts > 1 || part.role() != RoleMale) &&
        !(put("(") && put(RoleLabel(store, part.role())) && put(")"))) {
      return false;
    }
    if (!put.Part(store, part)) return false;
  }
  return true;
}

// The text for n, piece by piece to put, until put wants no more. Measuring
// and writing both read the text here, so they give the same bytes.
template <typename Put>
void PutText(const FlatStore& store, std::int32_t n, Put& put) {
  if (n == 0) return;
  if (store.timedTexts.empty()) {
    // An untimed file is served line by line; its whole text ends every line.
    if (n == -1) {
      for (std::size_t i = 0; i < store.sourceLines.size(); ++i) {
        if (!put(store.SourceLine(i)) || !put("\r\n")) return;
      }
    } else if (n >= 1 && static_cast<std::size_t>(n) <= store.sourceLines.size()) {
      put(store.SourceLine(static_cast<std::size_t>(n) - 1));
    }
    return;
  }
  if (n == -1) {
    // Lines are separated, not ended: the break comes before every line after
    // the first that adds text.
    const std::size_t first = store.queryIndex.ready() ? store.queryIndex.firstTextLine()
                                                       : queries::FirstLineWithText(store);
    for (std::size_t i = first; i < store.lines.size(); ++i) {
      if ((i > first && !put("\r\n")) || !PutLine(store, i, put)) return;
    }
    return;
  }
  std::unique_ptr<PartIndex> scratch;
  const PartIndex& index = IndexOf(store, scratch);
  if (n < 1 || n > index.partTotal()) return;
  const PartIndex::Place place = index.PlaceOf(LineTimes(store), n - 1);
  const PartShape& part = store.PartOfLine(place.line, place.slot);
  // A part whose text is empty answers with one space.
  if (store.PartLength(part) == 0) {
    put(" ");
  } else {
    put.Part(store, part);
  }
}

}  // namespace

namespace queries {

// ---- line index by time ----

std::int32_t ShowLyric(const FlatStore& store, std::int32_t timeMs) {
  if (store.timedTexts.empty()) return 0;
  // The number of entries at or before timeMs, but never less than 1.
  const auto passed = store.timedTexts.upper_bound(timeMs) - store.timedTexts.begin();
  return std::max<std::int32_t>(1, static_cast<std::int32_t>(passed));
}

// ---- karaoke position ----

KaraokePosition ShowLyric2(const FlatStore& store, std::int32_t timeMs, FollowHint& follow) {
  KaraokePosition position;
  // Before the lyrics: the first line's start counts as before.
  if (store.lines.empty() || LineTimes(store).Start(0) >= timeMs) {
    position.currentPart = 1;
    if (!store.lines.empty() && ShapeLineParts(store.lineShapes[0]) > 0) {
      position.currentRole = store.PartOfLine(0, 0).role();
    }
    return position;
  }
  std::unique_ptr<PartIndex> scratch;
  const PartIndex& index = IndexOf(store, scratch);
  const std::int32_t total = index.partTotal();
  // The end of the lyrics: the last two parts, both fully sung. Lines without
  // any part have no part to name: both places are 0, 0, 0.
  if (total == 0) return position;
  if (timeMs >= index.lyricsEnd()) {
    position = {total - 1, 100, PartRole(store, index, total - 1),
                total,     100, PartRole(store, index, total)};
    return position;
  }
  // The walk over the parts, in closed form: every part of the lines that have
  // begun (up to the last line starting at or before timeMs) is current or
  // next when its window still holds timeMs, and the first part of a later
  // line is next at 0 as a part that has not begun.
  // A later time than the last call's starts where that call left off.
  using PartPlace = PartIndex::PartPlace;
  const LineTimes lines(store);
  const bool follows = follow.valid && &index == &store.index && timeMs >= follow.time;
  const auto times = store.timedTexts.begin();
  const auto startsBy = [timeMs](const std::pair<std::int32_t, std::uint32_t>& time) {
    return time.first <= timeMs;
  };
  std::size_t begun = follows ? follow.begun : 0;
  std::int32_t begunParts = follows ? follow.begunParts : 0;
  // A tick usually stays in its line or moves to the next.
  int step = 0;
  for (; follows && step < 2 && begun < lines.size() &&
         startsBy(times[static_cast<std::ptrdiff_t>(begun)]);
       ++step) {
    begunParts += static_cast<std::int32_t>(lines.Parts(begun));
    ++begun;
  }
  if (!follows ||
      (step == 2 && begun < lines.size() && startsBy(times[static_cast<std::ptrdiff_t>(begun)]))) {
    begun = static_cast<std::size_t>(
        std::partition_point(times + static_cast<std::ptrdiff_t>(begun),
                             times + static_cast<std::ptrdiff_t>(lines.size()), startsBy) -
        times);
    begunParts = index.firstPart(lines, begun);
  }
  const PartPlace searchFrom = follows ? follow.searchFrom : PartPlace{0, 0, 0};
  const PartPlace first = index.FirstHoldingFrom(lines, searchFrom, begunParts, timeMs);
  const PartPlace second =
      first.part < 0 || first.part + 1 >= begunParts
          ? PartPlace{-1, 0, 0}
          : index.FirstHoldingFrom(lines, {first.part + 1, first.line, first.slot + 1}, begunParts,
                                   timeMs);
  std::optional<std::int32_t> nextRole;
  if (follows && begun == follow.begun) nextRole = follow.nextRole;
  if (&index == &store.index) {
    follow = FollowHint{true,
                        timeMs,
                        begun,
                        begunParts,
                        first.part < 0 ? PartPlace{begunParts, begun, 0} : first,
                        nextRole};
  }
  // The percentage and role of a part that has begun.
  const auto show = [&](const PartPlace& place, std::int32_t& number, std::int32_t& percent,
                        std::int32_t& role) {
    const PartShape& part = store.PartOfLine(place.line, place.slot);
    number = place.part + 1;
    percent = PartPercent(store, place.line, place.slot, part, timeMs);
    role = part.role();
  };
  if (first.part >= 0) {
    show(first, position.currentPart, position.currentPercent, position.currentRole);
  }
  // With no part current (lines without parts come before every line with
  // parts), the current place stays 0, 0, 0: nothing is being sung.
  if (second.part >= 0) {
    show(second, position.nextPart, position.nextPercent, position.nextRole);
  } else if (begunParts < total) {
    if (!nextRole) {
      const PartPlace next = index.Settled(lines, {begunParts, begun, 0});
      nextRole = store.PartOfLine(next.line, next.slot).role();
      if (&index == &store.index) follow.nextRole = nextRole;
    }
    position.nextPart = begunParts + 1;
    position.nextPercent = 0;
    position.nextRole = *nextRole;
  } else if (first.part >= 0) {
    // The end of the walk: the current part moves to second place and the
    // part before it comes back, fully sung.
    position.nextPart = position.currentPart;
    position.nextPercent = position.currentPercent;
    position.nextRole = position.currentRole;
    position.currentPart = position.nextPart - 1;
    position.currentPercent = 100;
    position.currentRole = PartRole(store, index, position.currentPart);
  }
  return position;
}

// ---- lyric text ----

std::string GetLyric(const FlatStore& store, std::int32_t n, std::size_t limit) {
  std::string text(static_cast<std::size_t>(LyricLength(store, n, limit)), '\0');
  text.resize(WriteLyric(store, n, text.data(), text.size()));
  return text;
}

std::uint64_t LyricLength(const FlatStore& store, std::int32_t n, std::uint64_t cap) {
  Counter counter{cap};
  if (cap > 0) PutText(store, n, counter);
  return std::min(counter.counted, cap);
}

std::size_t WriteLyric(const FlatStore& store, std::int32_t n, char* out, std::size_t room) {
  Copier copier{out, room};
  if (room > 0) PutText(store, n, copier);
  return copier.written;
}

std::size_t FirstLineWithText(const FlatStore& store) {
  for (std::size_t i = 0; i < store.lines.size(); ++i) {
    Counter firstByte{1};
    PutLine(store, i, firstByte);
    if (firstByte.counted > 0) return i;
  }
  return store.lines.size();
}

}  // namespace queries
