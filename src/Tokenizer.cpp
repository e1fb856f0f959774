#include "Tokenizer.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "ByteScan.h"
#include "TimeOffset.h"
#include "TimeReader.h"

namespace {

enum class LineState { Idle, TimeTag, Text, TagName, TagValue };

// What the observer hears of one line, with the positions only it needs:
// where the current tags opened, whether the current ID tag was closed by its
// ']', and where each pending time's tag opened. Without an observer every
// call but the cheap bookkeeping of positions returns at once.
class LineReport {
 public:
  LineReport(LoadObserver* observer, std::size_t base, std::string_view line)
      : observer_(observer), base_(base), line_(line) {}

  // A time tag opens at i; after an unclosed one its bytes join that one's.
  void TimeTagOpens(LineState state, std::size_t i) {
    Unclosed(state);
    if (state != LineState::TimeTag) timeTagOpen_ = i;
  }
  void IdTagOpens(LineState state, std::size_t i) {
    Unclosed(state);
    idTagOpen_ = i;
    idTagClosed_ = false;
  }
  // A time tag read from open to close gave time, now pending.
  void TimeTag(std::size_t open, std::size_t close, std::string_view content, std::int32_t time) {
    if (observer_ == nullptr) return;
    pendingOpens_.push_back(base_ + timeTagOpen_);
    observer_->TimeTag(base_ + open, base_ + close, content, time);
  }
  // A ']' after a digit, in the state it met.
  void ClosedByDigit(LineState state) {
    if (observer_ == nullptr) return;
    if (state == LineState::TagName || state == LineState::TagValue) {
      observer_->IdTagEndsInDigit(base_ + idTagOpen_);
    }
  }
  void IdTag(std::string_view name, std::string_view value, bool stored) {
    idTagClosed_ = true;
    if (observer_ == nullptr) return;
    observer_->IdTag(base_ + idTagOpen_, name, value, stored);
  }
  // Bytes that go nowhere, or into the value of an ID tag already closed.
  void Dropped(LineState state, std::size_t at, std::size_t count) {
    if (observer_ == nullptr) return;
    if (state == LineState::Idle || (state == LineState::TagValue && idTagClosed_)) {
      observer_->DroppedText(base_ + at, line_.substr(at, count));
    }
  }
  // The pending times got the text kept at kept.
  void TextStored(const std::vector<std::int32_t>& times, Span kept) {
    if (observer_ == nullptr) return;
    const std::size_t textAt =
        (kept.offset & kInArena) != 0 ? LoadObserver::kNoPosition : kept.offset;
    for (std::size_t k = 0; k < times.size(); ++k) {
      observer_->TextStored(times[k], pendingOpens_[k], textAt);
    }
    pendingOpens_.clear();
  }
  // Tags that never close: another opens, or the line ends.
  void Unclosed(LineState state) {
    if (observer_ == nullptr) return;
    if (state == LineState::TimeTag) observer_->UnclosedTimeTag(base_ + timeTagOpen_);
    if (state == LineState::TagName || (state == LineState::TagValue && !idTagClosed_)) {
      observer_->UnclosedIdTag(base_ + idTagOpen_);
    }
  }

  std::size_t timeTagOpen() const { return timeTagOpen_; }

 private:
  LoadObserver* observer_;
  std::size_t base_;  // where the line begins in the file
  std::string_view line_;
  std::size_t timeTagOpen_ = 0;
  std::size_t idTagOpen_ = 0;
  bool idTagClosed_ = false;
  std::vector<std::size_t> pendingOpens_;
};

}  // namespace

namespace {

// The text of the usual line, from textAt to the line's end, kept for the
// line's first time and, with kLaterTimes, for the times in pendingTimes
// after it. Returns where the line ends; 0, storing nothing, when the text
// holds a byte a line rule looks at. The one scan for the text finds the
// line's end too.
template <bool kLaterTimes>
[[gnu::always_inline]] inline std::size_t StoreUsualText(FlatStore& store, std::string_view text,
                                                         std::size_t textAt,
                                                         std::int32_t firstTime) {
  const std::size_t end = SkipOrdinary<kBracketByte>(text, textAt);
  if (end < text.size() && !IsLineBreak(text[end])) return 0;
  store.texts.push_back(TimedText{FlatStore::SpanOfRun(textAt, end - textAt)});
  // Counted once the text is in: nothing of the append's own waits for it.
  const auto textIndex = static_cast<std::uint32_t>(store.texts.size() - 1);
  store.StoreTimedText(firstTime, textIndex);
  if constexpr (kLaterTimes) {
    for (const std::int32_t time : store.pendingTimes) store.StoreTimedText(time, textIndex);
  }
  return end;
}

// The usual line of several time tags, from i, where its second tag opens:
// as StoreUsualText, once the later tags are read. Out of the usual line's
// path, which most lines, of one tag, take without it.
[[gnu::noinline]] std::size_t StoreUsualTextOfTimes(FlatStore& store, std::string_view text,
                                                    std::size_t i, std::int32_t firstTime) {
  std::vector<std::int32_t>& laterTimes = store.pendingTimes;
  laterTimes.clear();
  for (; i < text.size() && text[i] == '['; ++i) {
    std::int32_t time = 0;
    i = ReadShortTimeTag(text, i + 1, ']', time);
    if (i == 0) return 0;
    laterTimes.push_back(time);
  }
  return StoreUsualText<true>(store, text, i, firstTime);
}

// The usual line, from `at` where a line of text begins: time tags read by
// position, one after another, then a text up to the line's end with no
// byte a line rule looks at. Stores what TokenizeLine stores for the line
// and returns where it ends; for any other line stores nothing and returns 0.
std::size_t TokenizeUsualLine(FlatStore& store, std::string_view text, std::size_t at) {
  // A '[' opens each tag, whose digits the reader checks. A tag's bytes hold
  // no line break, so none is read past the line's end.
  if (text[at] != '[') return 0;
  std::int32_t firstTime = 0;
  const std::size_t close = ReadShortTimeTag(text, at + 1, ']', firstTime);
  if (close == 0) return 0;
  const std::size_t textAt = close + 1;
  return textAt < text.size() && text[textAt] == '['
             ? StoreUsualTextOfTimes(store, text, textAt, firstTime)
             : StoreUsualText<false>(store, text, textAt, firstTime);
}

// The usual ID tag line, from `at` where a line begins: "[name:value]" and
// the line's end, the name opening with a byte from 'A' to 'z', neither
// holding a byte an ID tag's rule looks at, and the value not ending in a
// digit (its ']' would close a time tag). Stores the tag as TokenizeLine
// does, reads the line's offset tag and returns where the line ends; for
// any other line stores nothing and returns 0.
[[gnu::noinline]] std::size_t TokenizeUsualIdTagLine(FlatStore& store, std::string_view text,
                                                     std::size_t at) {
  if (at + 1 >= text.size() || text[at] != '[' || !IsLetterRange(text[at + 1])) return 0;
  const std::size_t colon = SkipOrdinary<kLineTagByte>(text, at + 1);
  if (colon == text.size() || text[colon] != ':') return 0;
  const std::size_t close = SkipOrdinary<kBracketByte>(text, colon + 1);
  if (close == text.size() || text[close] != ']' || close == colon + 1 ||
      IsDigit(text[close - 1])) {
    return 0;
  }
  const std::size_t end = close + 1;
  if (end < text.size() && !IsLineBreak(text[end])) return 0;
  // The line's one '[' opens this tag: only a name of six bytes that opens
  // with 'o' or 'O' may be "offset" (read by its own rule).
  if (colon - at - 1 == 6 && (text[at + 1] | 0x20) == 'o') {
    ReadTimeOffsetTags(text.substr(at, end - at), store.timeOffset);
  }
  store.idTags.Store(FlatStore::SpanOfRun(at + 1, colon - at - 1),
                     FlatStore::SpanOfRun(colon + 1, close - colon - 1));
  return end;
}

}  // namespace

void TokenizeFile(FlatStore& store, LoadObserver* observer) {
  // The first NUL ends the text: nothing after it is read, or counted.
  const char* const begin = store.file.get();
  const std::string_view text(
      begin, static_cast<std::size_t>(FindByte(begin, begin + store.fileSize, '\0') - begin));
  // Every table is sized from the counts of what is read: a line per run of
  // bytes between line breaks, a time per '[' before a digit, and a text for
  // each line with a time at most, so that no table regrows on the way.
  store.textSize = text.size();
  store.counts = CountText(text);
  store.sourceLines.reserve(store.counts.lines);
  store.timedTexts.reserve(store.counts.timeTags);
  store.idTags.reserve(store.counts.IdTags());
  store.texts.reserve(std::min(store.counts.lines, store.counts.timeTags));
  // A line is a maximal run of bytes that are neither CR nor LF; runs of line
  // breaks anywhere yield no line. The usual line and the usual ID tag line
  // are read on paths of their own, but for an observer, who hears every
  // line's tags one by one.
  const bool plain = observer == nullptr;
  for (std::size_t at = 0; at < text.size();) {
    while (at < text.size() && IsLineBreak(text[at])) ++at;
    if (at == text.size()) break;
    store.sourceLines.push_back(static_cast<std::uint32_t>(at));
    if (plain) {
      if (const std::size_t end = TokenizeUsualLine(store, text, at); end != 0) {
        // Past the line break that ends it; past the text's end, which ends the loop.
        at = end + 1;
        continue;
      }
      if (const std::size_t end = TokenizeUsualIdTagLine(store, text, at); end != 0) {
        at = end;
        continue;
      }
    }
    const std::size_t stop = SkipOrdinary<kLineBreakByte>(text, at);
    const Span line = FlatStore::SpanOfRun(at, stop - at);
    if (!plain) observer->SourceLine(line.offset, line.length);
    at = stop;
    // The offset tag is looked for in every other line (a usual line's only
    // '[' open time tags); the last well-formed one counts.
    ReadTimeOffsetTags(store.Bytes(line), store.timeOffset);
    TokenizeLine(store, line, observer);
  }
}

void TokenizeLine(FlatStore& store, Span lineSpan, LoadObserver* observer) {
  const std::string_view line = store.Bytes(lineSpan);
  LineState state = LineState::Idle;
  Collected timeTagText;
  Collected lyricText;
  Collected tagName;
  Collected tagValue;
  std::vector<std::int32_t>& pendingTimes = store.pendingTimes;
  pendingTimes.clear();
  LineReport report(observer, lineSpan.offset, line);

  // Every pending time gets the one text, kept once.
  const auto storePending = [&] {
    if (!pendingTimes.empty()) {
      const Span kept = store.KeepCollected(lyricText, lineSpan.offset);
      store.texts.push_back(TimedText{kept});
      const auto text = static_cast<std::uint32_t>(store.texts.size() - 1);
      for (const std::int32_t time : pendingTimes) store.StoreTimedText(time, text);
      report.TextStored(pendingTimes, kept);
    }
    lyricText.Clear();
    pendingTimes.clear();
  };
  // Where an ordinary byte goes in the current state; nullptr drops it.
  const auto target = [&]() -> Collected* {
    switch (state) {
      case LineState::TimeTag:
        return &timeTagText;
      case LineState::Text:
        return &lyricText;
      case LineState::TagName:
        return &tagName;
      case LineState::TagValue:
        return &tagValue;
      case LineState::Idle:
        break;
    }
    return nullptr;
  };

  for (std::size_t i = 0; i < line.size(); ++i) {
    // Only these bytes can take part in a rule: a run of other bytes is
    // collected at once instead of byte by byte.
    const auto take = [&](std::size_t from, std::size_t count) {
      if (Collected* into = target()) into->Append(line, from, count);
      report.Dropped(state, from, count);
    };
    if (!(state == LineState::TagName ? TakeOrdinaryRun<kLineTagByte>(line, i, take)
                                      : TakeOrdinaryRun<kBracketByte>(line, i, take))) {
      break;
    }
    const char c = line[i];
    const char next = ByteAfter(line, i);
    const char prev = ByteBefore(line, i);
    if (c == '[' && IsDigit(next)) {
      // A time tag opens. Pending times wait while no text has been collected,
      // so several tags in a row share the text after them.
      report.TimeTagOpens(state, i);
      state = LineState::TimeTag;
      if (!pendingTimes.empty() && !lyricText.empty()) storePending();
      lyricText.Clear();
      // The usual tag is read by position: its bytes are ordinary in a time
      // tag, and its ']' follows a digit, so the rules below would close it.
      std::int32_t time = 0;
      if (timeTagText.empty()) {
        if (const std::size_t close = ReadShortTimeTag(line, i + 1, ']', time); close != 0) {
          state = LineState::Text;
          pendingTimes.push_back(time);
          report.TimeTag(i, close, line.substr(i + 1, close - i - 1), time);
          i = close;
        }
      }
    } else if (c == ']' && IsDigit(prev)) {
      // A ']' after a digit closes a time tag in every state, also one that
      // would end an ID tag whose value ends in a digit.
      report.ClosedByDigit(state);
      state = LineState::Text;
      if (!timeTagText.empty()) {
        const std::string_view tag = timeTagText.View(line);
        const std::int32_t time = TimeTextToMs(tag, tag.find(':') != std::string_view::npos);
        pendingTimes.push_back(time);
        report.TimeTag(report.timeTagOpen(), i, tag, time);
      }
      timeTagText.Clear();
    } else if (c == '[' && IsLetterRange(next)) {
      report.IdTagOpens(state, i);
      state = LineState::TagName;  // an ID tag opens; nothing is emptied
    } else if (IsLineBreak(c)) {
      // dropped in every state
    } else if (state == LineState::TagName && c == ':') {
      state = LineState::TagValue;
    } else if (state == LineState::TagValue && c == ']') {
      const bool stored = !tagName.empty() && !tagValue.empty();
      if (stored) {
        store.idTags.Store(store.KeepCollected(tagName, lineSpan.offset),
                           store.KeepCollected(tagValue, lineSpan.offset));
      }
      report.IdTag(tagName.View(line), tagValue.View(line), stored);
      tagName.Clear();
      tagValue.Clear();
    } else {
      if (Collected* into = target()) into->Append(line, i, 1);
      report.Dropped(state, i, 1);
    }
  }
  report.Unclosed(state);
  // At the end of the line every pending time gets the text, even an empty one.
  storePending();
}
