// The encoding detector of Text.h: a byte-order mark, a UTF-16 NUL pattern,
// well-formed UTF-8, else the candidate code page whose reading of the text
// between the tags scores best.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "Text.h"

namespace sonvex::text {
namespace {

// Tried in this order; of equal scores the first wins.
constexpr std::array<int, 7> kCandidates = {936, 950, 932, 949, 20932, 1252, 1251};

// What one character says for or against a code page.
constexpr int kNoCharacterScore = -30;  // bytes that are no character, or a private one
constexpr int kMostCommon = 20;         // one of the language's most common characters
constexpr int kKana = 8;                // hiragana and katakana, in Shift_JIS and EUC-JP
constexpr int kCommonRange = 5;         // in the code page's range of common characters
constexpr int kPunctuation = 3;         // CJK and fullwidth punctuation
constexpr int kStandardSet = 1;         // in the standard set, but not among the common
constexpr int kExtension = -1;          // in a vendor's extension of the standard set
constexpr int kHanja = -2;              // Korean lyrics write Hangul; hanja-only lines are Chinese
constexpr int kOddSymbol = -4;          // a Greek, Cyrillic, box-drawing ... symbol of a CJK set
constexpr int kHalfwidthKana = -6;      // rare in lyrics, common in misread bytes
constexpr int kLetterInWord = 3;        // a single-byte page's letter where its script puts it
constexpr int kLoneLetter = 1;          // a one-letter word: "à"
constexpr int kLetterOutOfPlace = -3;   // letters mixed with another script, case flipped inside
constexpr int kKnownSign = 1;           // quotes, dashes, NBSP, ...
constexpr int kOddSign = -3;

// The text is scored in blocks of whole lines of about kScoringBlock bytes;
// after a block, a candidate that leads every other by kDecisiveLead (a
// hundred of its language's most common characters) is the answer. Text that
// reads clearly is decided on its first lines, other text on the whole window.
constexpr std::size_t kScoringBlock = 4096;
constexpr int kDecisiveLead = 100 * kMostCommon;

// The longest tag skipped; a longer bracketed run is text.
constexpr std::size_t kMaxTagLength = 64;

unsigned ByteAt(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]);
}

bool InRange(char32_t value, char32_t low, char32_t high) { return value >= low && value <= high; }

// The length of the ASCII tag opening at text[at] ('[', '<' or '{' up to its
// closing bracket, printable ASCII between), or 0 when none opens there.
std::size_t TagLength(std::string_view text, std::size_t at) {
  const char open = text[at];
  const char close = open == '[' ? ']' : open == '<' ? '>' : open == '{' ? '}' : '\0';
  if (close == '\0') return 0;
  for (std::size_t k = at + 1; k < text.size() && k - at < kMaxTagLength; ++k) {
    const unsigned byte = ByteAt(text, k);
    if (text[k] == close) return k - at + 1;
    if (byte < 0x20 || byte > 0x7E || text[k] == '[' || text[k] == '<' || text[k] == '{') return 0;
  }
  return 0;
}

// The first line end (CR or LF) in text from `from` on, or text.size(). A
// plain loop: find_first_of looks each byte up in its set with a call.
std::size_t LineEndFrom(std::string_view text, std::size_t from) {
  while (from < text.size() && text[from] != '\r' && text[from] != '\n') ++from;
  return from;
}

// Calls take(text) for each text of the window's lines: a line's leading
// tags ('[' and '{', which a trail byte could be only after a lead byte) are
// skipped, and '<' tags inside it (no code page has '<' as a trail byte).
template <typename Take>
void ForEachText(std::string_view window, Take&& take) {
  std::size_t at = 0;
  while (at < window.size()) {
    const std::size_t end = LineEndFrom(window, at);
    const std::string_view line = window.substr(at, end - at);
    std::size_t start = 0;
    while (start < line.size() && (line[start] == '[' || line[start] == '{')) {
      const std::size_t tag = TagLength(line, start);
      if (tag == 0) break;
      start += tag;
    }
    for (std::size_t i = start; i < line.size(); ++i) {
      const std::size_t tag = line[i] == '<' ? TagLength(line, i) : 0;
      if (tag == 0) continue;
      if (i > start) take(line.substr(start, i - start));
      start = i + tag;
      i = start - 1;
    }
    if (start < line.size()) take(line.substr(start));
    at = end + 1;
  }
}

bool IsPrivateUse(char32_t c) { return InRange(c, 0xE000, 0xF8FF); }
bool IsIdeograph(char32_t c) {
  return InRange(c, 0x4E00, 0x9FFF) || InRange(c, 0x3400, 0x4DBF) || InRange(c, 0xF900, 0xFAFF);
}
bool IsHangul(char32_t c) { return InRange(c, 0xAC00, 0xD7A3); }
bool IsKana(char32_t c) { return InRange(c, 0x3041, 0x30FF); }
bool IsCjkPunctuation(char32_t c) {
  return InRange(c, 0x3000, 0x303F) || InRange(c, 0xFF01, 0xFF60) || InRange(c, 0xFFE0, 0xFFE6) ||
         InRange(c, 0x2010, 0x2027);
}

// Where a double-byte code pages keeps its common, its standard and its
// extension characters (ideographs and Hangul syllables).
int SetScore(int codePage, unsigned code) {
  const unsigned trail = code & 0xFF;
  switch (codePage) {
    case 936:  // GB2312 level 1 (3755 common hanzi), level 2; the rest is GBK's
      if (trail < 0xA1) return kExtension;
      if (InRange(code >> 8, 0xB0, 0xD7)) return kCommonRange;
      if (InRange(code >> 8, 0xD8, 0xF7)) return kStandardSet;
      return kExtension;
    case 950:  // Big5's frequently used characters, its less frequently used ones
      if (InRange(code, 0xA440, 0xC67E)) return kCommonRange;
      if (InRange(code, 0xC940, 0xF9D5)) return kStandardSet;
      return kExtension;
    case 932:  // JIS X 0208 level 1 and level 2 kanji; NEC's and IBM's beyond
      if (InRange(code, 0x889F, 0x9872)) return kCommonRange;
      if (InRange(code, 0x989F, 0xEAA4)) return kStandardSet;
      return kExtension;
    case 20932:  // EUC-JP: JIS X 0208 level 1 and level 2 kanji
      if (InRange(code, 0xB0A1, 0xCFD3)) return kCommonRange;
      if (InRange(code, 0xD0A1, 0xF4A6)) return kStandardSet;
      return kExtension;
    case 949:  // KS X 1001's 2350 Hangul syllables and its hanja; UHC's syllables beyond
      if (InRange(code, 0xB0A1, 0xC8FE) && trail >= 0xA1) return kCommonRange;
      if (InRange(code, 0xCAA1, 0xFDFE) && trail >= 0xA1) return kHanja;
      return kExtension;
    default:
      return kExtension;
  }
}

int ScoreDoubleByte(const CodePageTable& table, const DoubleBytePairs& pairs, std::string_view text,
                    std::size_t at, const Character& character) {
  const char32_t c = character.codePoint;
  if (!character.valid || IsPrivateUse(c)) return kNoCharacterScore;
  if (c < 0x80) return 0;
  if (character.length == 1) return InRange(c, 0xFF61, 0xFF9F) ? kHalfwidthKana : kOddSymbol;
  const unsigned lead = ByteAt(text, at);
  const unsigned trail = ByteAt(text, at + 1);
  if (pairs.IsCommon(lead, trail)) return kMostCommon;
  if (IsKana(c)) return table.number == 932 || table.number == 20932 ? kKana : 0;
  if (IsCjkPunctuation(c)) return kPunctuation;
  if (IsIdeograph(c) || IsHangul(c)) return SetScore(table.number, lead << 8 | trail);
  return kOddSymbol;
}

enum class Script { None, Latin, Cyrillic };

Script LetterScript(char32_t c) {
  if ((InRange(c, 0xC0, 0x24F) && c != 0xD7 && c != 0xF7)) return Script::Latin;
  if (InRange(c, 0x400, 0x45F) || InRange(c, 0x490, 0x491)) return Script::Cyrillic;
  return Script::None;
}

bool IsRussian(char32_t c) { return InRange(c, 0x410, 0x44F) || c == 0x401 || c == 0x451; }

bool IsUpper(char32_t c) {
  return InRange(c, 'A', 'Z') || InRange(c, 0xC0, 0xDE) || InRange(c, 0x400, 0x42F);
}

bool IsKnownSign(char32_t c) {
  return c == 0xA0 || c == 0xAB || c == 0xBB || c == 0xB7 || c == 0xB0 || c == 0xA9 || c == 0xAE ||
         c == 0x2116 || InRange(c, 0x2013, 0x2014) || InRange(c, 0x2018, 0x201E) || c == 0x2026;
}

// A word of a single-byte reading: its letters, as the scoring needs them.
struct Word {
  int asciiLetters = 0;
  int latin = 0;
  int cyrillic = 0;
  int otherCyrillic = 0;  // letters of the Cyrillic page beyond Russian's А to я, Ё and ё
  bool caseFlip = false;  // an upper-case letter after a lower-case one
  bool lastLower = false;

  int Score() const {
    const int others = latin + cyrillic;
    if (others == 0) return 0;
    if (latin > 0 && cyrillic > 0) return others * kLetterOutOfPlace;
    if (cyrillic > 0) {
      return asciiLetters == 0 && !caseFlip
                 ? (cyrillic - otherCyrillic) * kLetterInWord + otherCyrillic * kLoneLetter
                 : cyrillic * kLetterOutOfPlace;
    }
    if (asciiLetters == 0 && latin == 1) return kLoneLetter;
    return asciiLetters >= latin && !caseFlip ? latin * kLetterInWord : latin * kLetterOutOfPlace;
  }
};

int ScoreSingleByteText(const Decoder& decoder, std::string_view text) {
  int score = 0;
  Word word;
  for (std::size_t at = 0; at < text.size();) {
    const Character character = decoder.Next(text, at);
    at += character.length;
    const char32_t c = character.codePoint;
    const bool asciiLetter = InRange(c, 'A', 'Z') || InRange(c, 'a', 'z');
    const Script script = LetterScript(c);
    if (asciiLetter || script != Script::None) {
      word.asciiLetters += asciiLetter ? 1 : 0;
      word.latin += script == Script::Latin ? 1 : 0;
      word.cyrillic += script == Script::Cyrillic ? 1 : 0;
      word.otherCyrillic += script == Script::Cyrillic && !IsRussian(c) ? 1 : 0;
      word.caseFlip = word.caseFlip || (IsUpper(c) && word.lastLower);
      word.lastLower = !IsUpper(c);
      continue;
    }
    score += word.Score();
    word = Word{};
    if (!character.valid || InRange(c, 0x80, 0x9F)) {
      score += kNoCharacterScore;
    } else if (c >= 0x80) {
      score += IsKnownSign(c) ? kKnownSign : kOddSign;
    }
  }
  return score + word.Score();
}

int ScoreText(const Decoder& decoder, std::string_view text) {
  if (decoder.pairs() == nullptr) return ScoreSingleByteText(decoder, text);
  int score = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Character character = decoder.Next(text, at);
    score += ScoreDoubleByte(*decoder.table(), *decoder.pairs(), text, at, character);
    at += character.length;
  }
  return score;
}

// UTF-16 without a byte-order mark: the ASCII of the tags puts a NUL byte in
// every other place, at odd offsets in little-endian, even in big-endian. A
// lyric file begins with a tag, so its first unit is ASCII too: text that
// starts without that NUL and has NUL-spaced bytes later is no UTF-16.
int Utf16ByNulPattern(std::string_view window) {
  if (window.size() < 2) return 0;
  const bool firstUnitLe = window[1] == '\0' && window[0] != '\0';
  const bool firstUnitBe = window[0] == '\0' && window[1] != '\0';
  if (!firstUnitLe && !firstUnitBe) return 0;
  std::size_t evenZeros = 0;
  std::size_t oddZeros = 0;
  for (std::size_t at = 0; at + 1 < window.size(); at += 2) {
    evenZeros += window[at] == '\0' ? 1 : 0;
    oddZeros += window[at + 1] == '\0' ? 1 : 0;
  }
  const std::size_t units = window.size() / 2;
  if (firstUnitLe && oddZeros * 4 >= units && oddZeros > 4 * evenZeros) return kUtf16Le;
  if (firstUnitBe && evenZeros * 4 >= units && evenZeros > 4 * oddZeros) return kUtf16Be;
  return 0;
}

}  // namespace

std::string_view DetectorWindow(std::string_view bytes) {
  if (bytes.size() <= kDetectorWindow) return bytes;
  const std::string_view window = bytes.substr(0, kDetectorWindow);
  const std::size_t lineEnd = window.find_last_of("\r\n");
  return lineEnd == std::string_view::npos ? window : window.substr(0, lineEnd + 1);
}

Detection DetectEncoding(std::string_view bytes) {
  for (const int codePage : {kUtf8, kUtf16Le, kUtf16Be}) {
    if (ByteOrderMarkLength(bytes, codePage) > 0) return {codePage, Evidence::ByteOrderMark};
  }
  const std::string_view window = DetectorWindow(bytes);
  if (const int utf16 = Utf16ByNulPattern(window); utf16 != 0) {
    return {utf16, Evidence::Utf16Pattern};
  }
  const std::string_view text = TextOf(window, kUtf8);
  if (IsValidUtf8(text)) return {kUtf8, Evidence::ValidUtf8};

  std::array<int, kCandidates.size()> scores{};
  // Of equal scores the first wins.
  const auto leader = [&] {
    return static_cast<std::size_t>(std::max_element(scores.begin(), scores.end()) -
                                    scores.begin());
  };
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t to = std::min(text.size(), LineEndFrom(text, from + kScoringBlock) + 1);
    const std::string_view block = text.substr(from, to - from);
    ForEachText(block, [&](std::string_view piece) {
      for (std::size_t i = 0; i < kCandidates.size(); ++i) {
        scores[i] += ScoreText(Decoder(kCandidates[i]), piece);
      }
    });
    from = to;
    const std::size_t best = leader();
    int runnerUp = std::numeric_limits<int>::min();
    for (std::size_t i = 0; i < kCandidates.size(); ++i) {
      if (i != best) runnerUp = std::max(runnerUp, scores[i]);
    }
    if (scores[best] - runnerUp >= kDecisiveLead) break;
  }
  return {kCandidates[leader()], Evidence::Scored};
}

}  // namespace sonvex::text
