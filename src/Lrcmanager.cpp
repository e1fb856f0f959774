#include "Lrcmanager.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>

namespace {

using Int32Limits = std::numeric_limits<std::int32_t>;

// ---- byte classes ----
// Every test is against ASCII values, so a byte of 0x80 or above never
// matches one and double-byte characters pass through as ordinary bytes.

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// 'A' to 'z': the letters and the six bytes 0x5B to 0x60 between them.
constexpr bool IsLetterRange(char c) { return c >= 'A' && c <= 'z'; }

constexpr bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

// White space as C's scanf skips it in the "C" locale.
constexpr bool IsScanSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The end of the run of bytes from `from` on that `special` does not pick out.
template <typename Special>
std::size_t SkipOrdinary(std::string_view text, std::size_t from, Special special) {
  while (from < text.size() && !special(text[from])) ++from;
  return from;
}

// The bytes that a rule of the tokenizer, the marker pass or the word pass looks at.
constexpr bool IsLineTagByte(char c) { return c == '[' || c == ']' || c == ':' || IsLineBreak(c); }
// Outside an ID tag's name a ':' is ordinary, so text runs on past word tags.
constexpr bool IsBracketByte(char c) { return c == '[' || c == ']' || IsLineBreak(c); }
constexpr bool IsMarkerByte(char c) { return c == '{' || c == '}' || IsLineBreak(c); }
constexpr bool IsWordTagByte(char c) { return c == '<' || c == '>' || IsLineBreak(c); }

// The neighbours of position i; beyond either end of the text a space stands.
char ByteBefore(std::string_view text, std::size_t i) { return i == 0 ? ' ' : text[i - 1]; }
char ByteAfter(std::string_view text, std::size_t i) {
  return i + 1 < text.size() ? text[i + 1] : ' ';
}

// A double converted to int32 without undefined behaviour: truncated toward
// zero, saturated at the ends of the range, NaN as 0.
std::int32_t TruncateToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0) return Int32Limits::max();
  if (value <= -2147483649.0) return Int32Limits::min();
  return static_cast<std::int32_t>(value);
}

std::int32_t SaturateToInt32(std::int64_t value) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(value, Int32Limits::min(), Int32Limits::max()));
}

// ---- scanf-style number reading ----
// Locale-free, so every host and both builds read the same bytes the same way.

constexpr std::array<double, 7> kPowersOfTen = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};

// Reads what "%d" reads at pos: leading white space, a sign, digits. Returns
// false, leaving pos, when no digit follows. A count beyond the 32-bit range
// saturates (C libraries disagree there).
bool ScanInt(std::string_view text, std::size_t& pos, std::int32_t& value) {
  std::size_t i = pos;
  while (i < text.size() && IsScanSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !IsDigit(text[i])) return false;
  std::int64_t magnitude = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    magnitude = std::min<std::int64_t>(magnitude * 10 + (text[i] - '0'), std::int64_t{1} << 32);
  }
  value = SaturateToInt32(negative ? -magnitude : magnitude);
  pos = i;
  return true;
}

// Reads what "%f" reads of a decimal number at pos: leading white space, a
// sign, digits with an optional point (digits on at least one side of it),
// and an exponent when digits follow the 'e'. The value is the nearest float.
// "inf", "nan" and hexadecimal floats are not numbers here: "inf" reads as no
// field and "0x1p3" as 0 followed by text that does not fit. A magnitude
// beyond the float range becomes infinity, one below it zero, as strtof gives.
bool ScanFloat(std::string_view text, std::size_t pos, float& value) {
  std::size_t i = pos;
  while (i < text.size() && IsScanSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t begin = i;
  std::size_t digits = 0;
  std::int64_t leadingExponent = 0;  // decimal position of the first non-zero digit
  bool seenNonZero = false;
  bool seenPoint = false;
  std::size_t fractionDigits = 0;
  std::int64_t mantissa = 0;  // the digits as one number while there are at most nine
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      ++digits;
      if (seenPoint) ++fractionDigits;
      if (digits <= 9) mantissa = mantissa * 10 + (c - '0');
      if (c != '0' && !seenNonZero) seenNonZero = true;
      if (!seenPoint && seenNonZero) ++leadingExponent;
      if (seenPoint && !seenNonZero) --leadingExponent;
    } else if (c == '.' && !seenPoint) {
      seenPoint = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  std::int64_t exponent = 0;
  if (i + 1 < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    bool exponentNegative = false;
    if (text[j] == '+' || text[j] == '-') exponentNegative = text[j++] == '-';
    if (j < text.size() && IsDigit(text[j])) {
      for (; j < text.size() && IsDigit(text[j]); ++j) {
        exponent = std::min<std::int64_t>(exponent * 10 + (text[j] - '0'), 100000);
      }
      if (exponentNegative) exponent = -exponent;
      i = j;
    }
  }
  // Nine digits or fewer, at most six of them after the point, no exponent:
  // every time tag in practice. N / 10^k of two exact doubles, correctly
  // rounded, lies too far from any midpoint between two floats for the second
  // rounding to differ from the nearest float, so from_chars is not needed.
  float magnitude = 0.0f;
  if (digits <= 9 && fractionDigits <= 6 && exponent == 0) {
    magnitude = static_cast<float>(static_cast<double>(mantissa) / kPowersOfTen[fractionDigits]);
  } else {
    const auto result = std::from_chars(text.data() + begin, text.data() + i, magnitude,
                                        std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
      magnitude = seenNonZero && leadingExponent + exponent > 0
                      ? std::numeric_limits<float>::infinity()
                      : 0.0f;
    } else if (result.ec != std::errc()) {
      magnitude = 0.0f;
    }
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

// ---- byte search ----

// The first byte c in [from, end), or end.
const char* FindByte(const char* from, const char* end, char c) {
  const void* found = std::memchr(from, c, static_cast<std::size_t>(end - from));
  return found == nullptr ? end : static_cast<const char*>(found);
}

std::size_t CountByte(const char* from, const char* end, char c) {
  std::size_t count = 0;
  for (const char* at = FindByte(from, end, c); at < end; at = FindByte(at + 1, end, c)) ++count;
  return count;
}

// ---- searches with fences ----
// A search of a long sorted array reads first a small array of every
// kFenceStride-th key, which stays in cache, then one run of kFenceStride keys:
// a few cache misses instead of one per step.

constexpr std::size_t kFenceStride = 64;

template <typename KeyAt>
std::vector<std::int32_t> MakeFence(std::size_t size, KeyAt keyAt) {
  std::vector<std::int32_t> fence;
  fence.reserve((size + kFenceStride - 1) / kFenceStride);
  for (std::size_t i = 0; i < size; i += kFenceStride) fence.push_back(keyAt(i));
  return fence;
}

// The number of leading keys of [0, size) for which before(key) holds, the
// keys being ordered so that it holds for a prefix only; fence from MakeFence.
template <typename KeyAt, typename Before>
std::size_t FencedPartition(const std::vector<std::int32_t>& fence, std::size_t size, KeyAt keyAt,
                            Before before) {
  const auto fences = static_cast<std::size_t>(
      std::partition_point(fence.begin(), fence.end(), before) - fence.begin());
  if (fences == 0) return 0;
  // Key (fences - 1) * stride holds and key fences * stride, if any, does not.
  std::size_t low = (fences - 1) * kFenceStride + 1;
  std::size_t high = std::min(fences * kFenceStride, size);
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (before(keyAt(middle))) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// ---- tables ----

// The line stored under start, created with the values of a new line when
// absent. Lines arrive in ascending order, so the append comes first.
LyricLine& FindOrCreateLine(LrcManager::LineTable& lines, std::int32_t start) {
  if (lines.empty() || lines.back().first < start) {
    return lines.emplace_back(start, LyricLine{}).second;
  }
  auto at = std::lower_bound(lines.begin(), lines.end(), start,
                             [](const auto& entry, std::int32_t key) { return entry.first < key; });
  if (at == lines.end() || at->first != start) at = lines.emplace(at, start, LyricLine{});
  return at->second;
}

}  // namespace

// ---- time conversion ----

// Time tag text to milliseconds. With a ':' (or always, for word tags) the
// text is read as "%d:%f" into minutes and seconds, else as "%f" into seconds;
// a field that cannot be read stays 0 and reading stops at the first byte that
// does not fit. (minutes * 60 + seconds) * 1000 is formed in double, rounded to
// the nearest float and truncated toward zero. minutes * 60 is formed wide, so
// a time beyond the 32-bit range of milliseconds saturates at its nearer end.
std::int32_t TimeTextToMs(std::string_view text, bool minutesAndSeconds) {
  std::int32_t minutes = 0;
  float seconds = 0.0f;
  std::size_t pos = 0;
  if (minutesAndSeconds) {
    if (ScanInt(text, pos, minutes) && pos < text.size() && text[pos] == ':') {
      ScanFloat(text, pos + 1, seconds);
    }
  } else {
    ScanFloat(text, pos, seconds);
  }
  const double total =
      (static_cast<double>(std::int64_t{minutes} * 60) + static_cast<double>(seconds)) * 1000.0;
  // Beyond the float range the time lies far outside the 32-bit range anyway.
  if (!(std::fabs(total) <= static_cast<double>(std::numeric_limits<float>::max()))) {
    return std::isnan(total) ? 0 : total > 0 ? Int32Limits::max() : Int32Limits::min();
  }
  // The float step changes results: 00:00.29 gives 290, not 289.
  return TruncateToInt32(static_cast<double>(static_cast<float>(total)));
}

// ---- lifecycle ----

LrcManager::LrcManager(DebugSink debugSink) : debugSink_(debugSink) { RebuildIndex(); }

LrcManager::~LrcManager() {
  // The message goes out before any table is freed.
  if (debugSink_ != nullptr) debugSink_("~LrcManager()!!");
}

void LrcManager::ClearTables() {
  index_.valid = false;
  idTags_.clear();
  sourceLines_.clear();
  timedTexts_.clear();
  lyricLines_.clear();
}

void LrcManager::SetLyricLinesForTest(LineTable lines) {
  lyricLines_ = std::move(lines);
  RebuildIndex();
}

// ---- loading ----

namespace {

// The size of a regular file at path, or false when there is none: a missing
// file, a directory, a device or a FIFO (which could block the open), or a
// file of 2 GiB or more, whose size does not fit the loader's byte count.
bool QueryRegularFileSize(const std::string& path, std::size_t& size) {
#ifdef _WIN32
  struct _stat64 status {};
  if (_stat64(path.c_str(), &status) != 0) return false;
  const bool regular = (status.st_mode & _S_IFMT) == _S_IFREG;
#else
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return false;
  const bool regular = S_ISREG(status.st_mode);
#endif
  if (!regular || status.st_size < 0 || status.st_size > Int32Limits::max() - 1) return false;
  size = static_cast<std::size_t>(status.st_size);
  return true;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

std::int32_t LrcManager::LoadFile(std::string path) {
  ClearTables();
  const std::int32_t result = ReadAndLoad(std::move(path));
  if (!index_.valid) RebuildIndex();
  return result;
}

std::int32_t LrcManager::ReadAndLoad(std::string path) {
  std::size_t size = 0;
  if (!QueryRegularFileSize(path, size)) return 0;
  FileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file) return 0;
  filePath_ = std::move(path);
  try {
    {
      // One buffer of S + 1 bytes, one read; the file is closed before parsing.
      const auto buffer = std::make_unique_for_overwrite<char[]>(size + 1);
      const std::size_t delivered = std::fread(buffer.get(), 1, size, file.get());
      file.reset();
      buffer[delivered] = '\0';
      LoadText(buffer.get(), delivered);
    }
    // The lines are copied out of the buffer: it goes before the build, which
    // lowers the peak memory of a load by the size of the file.
    const bool built = BuildLyricLines() > 0;
    // Memory that ran out while the build made the part index fails the load
    // too, as it does anywhere else in the build.
    return built && index_.valid ? 1 : 0;
  } catch (...) {
    // Out of memory: the tables keep what was stored before the failure.
    return 0;
  }
}

std::int32_t LrcManager::LoadText(std::string_view bytes) {
  ClearTables();
  std::int32_t result = 0;
  try {
    if (!bytes.empty()) LoadText(bytes.data(), bytes.size());
    result = BuildLyricLines() > 0 && index_.valid ? 1 : 0;
  } catch (...) {
    // Out of memory: the tables keep what was stored before the failure.
  }
  if (!index_.valid) RebuildIndex();
  return result;
}

void LrcManager::Clear() noexcept {
  ClearTables();
  filePath_.clear();
  RebuildIndex();
}

// Splits the text into lines, stores each and tokenizes it.
void LrcManager::LoadText(const char* text, std::size_t length) {
  // The first NUL ends the text.
  const char* const end = FindByte(text, text + length, '\0');
  // At most one line per line break and one more (with CR LF, LF or CR line
  // ends the more frequent byte counts them) and at most one per byte that is
  // no line break, so sourceLines does not regrow and a file of line breaks
  // reserves nothing.
  const std::size_t lf = CountByte(text, end, '\n');
  const std::size_t cr = CountByte(text, end, '\r');
  const std::size_t lines =
      std::min(std::max(lf, cr) + 1, static_cast<std::size_t>(end - text) - lf - cr);
  sourceLines_.reserve(lines);
  // One time tag a line is the usual case, and every tag opens with a '['.
  const std::size_t tags = std::min(lines, CountByte(text, end, '['));
  timedTexts_.reserve(tags);
  // A line is a maximal run of bytes that are neither CR nor LF; runs of line
  // breaks anywhere yield no line. The next CR and the next LF are each looked
  // for again only once passed, so no byte is searched more than twice.
  try {
    const char* nextCr = FindByte(text, end, '\r');
    const char* nextLf = FindByte(text, end, '\n');
    for (const char* at = text; at < end;) {
      while (at < end && IsLineBreak(*at)) ++at;
      if (at == end) break;
      if (nextCr < at) nextCr = FindByte(at, end, '\r');
      if (nextLf < at) nextLf = FindByte(at, end, '\n');
      const char* const stop = std::min(nextCr, nextLf);
      const std::string_view line(at, static_cast<std::size_t>(stop - at));
      sourceLines_.emplace_back(line);
      TokenizeInto(line);
      at = stop;
    }
  } catch (...) {
    SettleTables();  // the tables keep, in order, what was stored before the failure
    throw;
  }
  SettleTables();
  // Room for a time tag on every line, where few lines had one, is given back.
  if (timedTexts_.size() < tags / 2) timedTexts_.shrink_to_fit();
}

std::int32_t LrcManager::Reload() {
  // The load assigns filePath itself, so it gets a copy. Without memory for
  // the copy the load gets the empty path, which names no file: it still
  // empties the tables, as every load does, and returns 0.
  std::string path;
  try {
    path = filePath_;
  } catch (...) {
    path.clear();
  }
  return LoadFile(std::move(path));
}

// ---- line tags ----

void LrcManager::TokenizeLine(std::string_view line) {
  try {
    TokenizeInto(line);
  } catch (...) {
    SettleTables();  // what was stored before the failure stays readable
    throw;
  }
  SettleTables();
}

void LrcManager::SettleTables() noexcept {
  timedTexts_.Settle();
  idTags_.Settle();
}

// Stores what the line says; an entry stored out of order takes its place
// only when the tables are settled.
void LrcManager::TokenizeInto(std::string_view line) {
  index_.valid = false;  // timedTexts changes
  enum State { StateIdle, StateTimeTag, StateText, StateTagName, StateTagValue };
  State state = StateIdle;
  std::string timeTagText;
  std::string tagName;
  std::string tagValue;
  // The text and the pending times live in buffers kept from line to line, so
  // that a line costs no allocation for them; each entry stores an exact copy.
  std::string& lyricText = tokenizerText_;
  std::vector<std::int32_t>& pendingTimes = tokenizerTimes_;
  lyricText.clear();
  pendingTimes.clear();

  const auto storePending = [&] {
    for (const std::int32_t time : pendingTimes) timedTexts_.Store(time, lyricText);
    lyricText.clear();
    pendingTimes.clear();
  };
  // Where an ordinary byte goes in the current state; nullptr drops it.
  const auto target = [&]() -> std::string* {
    switch (state) {
      case StateTimeTag:
        return &timeTagText;
      case StateText:
        return &lyricText;
      case StateTagName:
        return &tagName;
      case StateTagValue:
        return &tagValue;
      case StateIdle:
        break;
    }
    return nullptr;
  };

  for (std::size_t i = 0; i < line.size(); ++i) {
    // Only these bytes can take part in a rule: a run of other bytes is
    // collected with one append instead of byte by byte.
    const std::size_t runEnd = state == StateTagName ? SkipOrdinary(line, i, IsLineTagByte)
                                                     : SkipOrdinary(line, i, IsBracketByte);
    if (runEnd > i) {
      if (std::string* into = target()) into->append(line.substr(i, runEnd - i));
      i = runEnd;
      if (i == line.size()) break;
    }
    const char c = line[i];
    const char next = ByteAfter(line, i);
    const char prev = ByteBefore(line, i);
    if (c == '[' && IsDigit(next)) {
      // A time tag opens. Pending times wait while no text has been collected,
      // so several tags in a row share the text after them.
      state = StateTimeTag;
      if (!pendingTimes.empty() && !lyricText.empty()) storePending();
      lyricText.clear();
    } else if (c == ']' && IsDigit(prev)) {
      // A ']' after a digit closes a time tag in every state, also one that
      // would end an ID tag whose value ends in a digit.
      state = StateText;
      if (!timeTagText.empty()) {
        const bool hasColon = timeTagText.find(':') != std::string::npos;
        pendingTimes.push_back(TimeTextToMs(timeTagText, hasColon));
      }
      timeTagText.clear();
    } else if (c == '[' && IsLetterRange(next)) {
      state = StateTagName;  // an ID tag opens; nothing is emptied
    } else if (IsLineBreak(c)) {
      // dropped in every state
    } else if (state == StateTagName && c == ':') {
      state = StateTagValue;
    } else if (state == StateTagValue && c == ']') {
      if (!tagName.empty() && !tagValue.empty()) idTags_.Store(tagName, tagValue);
      tagName.clear();
      tagValue.clear();
    } else if (std::string* into = target()) {
      *into += c;
    }
  }
  // At the end of the line every pending time gets the text, even an empty one.
  storePending();
}

// ---- line builder ----

std::int32_t LrcManager::BuildLyricLines() {
  index_.valid = false;
  std::int32_t result = 1;
  // One line per timed text; on a first build the table never regrows.
  if (lyricLines_.empty()) lyricLines_.reserve(timedTexts_.size());
  for (auto entry = timedTexts_.begin(); entry != timedTexts_.end(); ++entry) {
    const auto following = std::next(entry);
    const std::int32_t end = following == timedTexts_.end() ? LastLineEnd : following->first;
    LyricLine& line = FindOrCreateLine(lyricLines_, entry->first);
    // A text of more than two parts stops the build; 1, -1 and -2 go on.
    if (BuildLyricLine(entry->first, end, entry->second, line) == -3) {
      result = -1;
      break;
    }
  }
  RebuildIndex();
  return result;
}

std::int32_t LrcManager::BuildLyricLine(std::int32_t start, std::int32_t end, std::string_view text,
                                        LyricLine& line) {
  // partEnd and partWords are left alone: the line is new.
  line.partCount = 1;
  line.partRole = {RoleMale, RoleMale};
  line.partText[0].clear();
  line.partText[1].clear();

  // An empty text is one empty part without items.
  if (text.empty()) {
    if (end == -1) return -1;
    line.partEnd[0] = end;
    return 1;
  }

  // Marker pass: singer markers {M} {W} {C} cut the text into parts. A text
  // without any byte the pass looks at is one part, read in place.
  std::array<std::string, 2> parts;
  std::array<std::string_view, 2> partViews;
  int partsClosed = 0;
  if (SkipOrdinary(text, 0, IsMarkerByte) == text.size()) {
    partViews[0] = text;
    partsClosed = 1;
  } else {
    std::string current;
    std::int32_t role = RoleMale;
    bool insideMarker = false;
    // Closes the current part; false when it would be a third part.
    const auto closePart = [&] {
      if (partsClosed == 2) return false;
      line.partRole[static_cast<std::size_t>(partsClosed)] = role;
      parts[static_cast<std::size_t>(partsClosed)] = std::move(current);
      current.clear();
      ++partsClosed;
      return true;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
      // A run of bytes no rule looks at goes to the text, or sets the role in a marker.
      const std::size_t run = SkipOrdinary(text, i, IsMarkerByte);
      if (run > i) {
        if (!insideMarker) {
          current.append(text.substr(i, run - i));
        } else {
          // Every marker byte sets the role, so the last one before the '}' decides.
          const char b = text[run - 1];
          role = (b == 'W' || b == 'w')   ? RoleFemale
                 : (b == 'C' || b == 'c') ? RoleChorus
                                          : RoleMale;
        }
        i = run;
        if (i == text.size()) break;
      }
      const char b = text[i];
      if (b == '{' && IsLetterRange(ByteAfter(text, i))) {
        // A '{' before a marker letter opens a marker.
        if (!current.empty() && !closePart()) {
          line.partCount = 0;  // a failed line shows no parts
          return -3;
        }
        insideMarker = true;
      } else if (b == '}' && IsLetterRange(ByteBefore(text, i))) {
        // A '}' after a marker letter closes a marker and never reaches the text.
        insideMarker = false;
      } else if (IsLineBreak(b)) {
        // dropped
      } else if (insideMarker) {
        role = RoleMale;  // a '{' or '}' is no role letter
      } else {
        current += b;
      }
    }
    if (!current.empty() && !closePart()) {
      line.partCount = 0;
      return -3;
    }
    partViews = {parts[0], parts[1]};
  }
  line.partCount = partsClosed;

  // Word pass: word tags <mm:ss.xx> time the words of each part.
  for (std::size_t j = 0; j < static_cast<std::size_t>(partsClosed); ++j) {
    const std::string_view part = partViews[j];
    enum Mode { ModeStart, ModeWord, ModeTag };
    Mode mode = ModeStart;
    std::int32_t currentTime = -1;  // set only while not negative
    std::string word;
    std::string tagBuffer;
    std::vector<LyricItem>& items = line.partWords[j];
    const std::size_t firstItem = items.size();
    // At most one item per '<' and the last one: no regrowth.
    items.reserve(items.size() + 1 +
                  static_cast<std::size_t>(std::count(part.begin(), part.end(), '<')));
    for (std::size_t i = 0; i < part.size(); ++i) {
      // Untagged text at the start of a part starts at the line's start.
      if (mode == ModeStart && part[i] != '<') {
        currentTime = start;
        mode = ModeWord;
      }
      // A run of bytes no rule looks at goes to the word or the tag at once.
      const std::size_t run = SkipOrdinary(part, i, IsWordTagByte);
      if (run > i) {
        if (mode == ModeTag) {
          tagBuffer.append(part.substr(i, run - i));
        } else if (mode == ModeWord) {
          word.append(part.substr(i, run - i));
        }
        i = run;
        if (i == part.size()) break;
      }
      const char b = part[i];
      if (b == '<' && IsDigit(ByteAfter(part, i))) {
        // A '<' before a digit opens a word tag and ends the word before it.
        mode = ModeTag;
        if (currentTime >= 0) items.push_back(LyricItem{currentTime, std::move(word)});
        word.clear();
      } else if (b == '>' && IsDigit(ByteBefore(part, i))) {
        // A '>' after a digit closes a word tag; the tag's time starts the next word.
        mode = ModeWord;
        if (!tagBuffer.empty()) currentTime = TimeTextToMs(tagBuffer, true);
        tagBuffer.clear();
      } else if (IsLineBreak(b)) {
        // dropped
      } else if (mode == ModeTag) {
        tagBuffer += b;
      } else if (mode == ModeWord) {
        word += b;
      }
      // Mode start drops a '<' that no digit follows.
    }
    // A part that never started a word gets nothing more.
    if (currentTime < 0) continue;
    // The last item: empty when the part ends with a tag, marking where the last word ends.
    items.push_back(LyricItem{currentTime, std::move(word)});
    if (currentTime == start) {
      if (end == -1) return -2;  // a part's end is never stored as -1
      line.partEnd[j] = end;
    } else {
      line.partEnd[j] = currentTime;
    }
    // The visible text is the part's words joined, in a string sized once.
    std::size_t visible = 0;
    for (std::size_t k = firstItem; k < items.size(); ++k) visible += items[k].text.size();
    std::string& partText = line.partText[j];
    partText.reserve(visible);
    for (std::size_t k = firstItem; k < items.size(); ++k) partText += items[k].text;
  }
  return 1;
}

// ---- the part index ----
// Built once per load so that no query walks the lines: where each line's
// parts are numbered, where each part's window ends, and a max-tree over the
// window ends that finds the first part whose window still holds a time.

LrcManager::PartIndex LrcManager::MakeIndex() const {
  PartIndex index;
  index.firstPart.reserve(lyricLines_.size() + 1);
  std::int32_t total = 0;
  for (const auto& entry : lyricLines_) {
    index.firstPart.push_back(total);
    total += std::clamp(entry.second.partCount, 0, 2);
  }
  index.firstPart.push_back(total);
  index.partTotal = total;
  index.partPlace.reserve(static_cast<std::size_t>(total));
  index.windowEnd.reserve(static_cast<std::size_t>(total));
  index.latestEnd.reserve(static_cast<std::size_t>(total));
  std::int32_t latest = Int32Limits::min();
  for (std::size_t i = 0; i < lyricLines_.size(); ++i) {
    const LyricLine& line = lyricLines_[i].second;
    const bool hasNext = i + 1 < lyricLines_.size();
    // The window of a part ends at the latest of the next line's start and the
    // ends of this part and the parts before it in its line.
    std::int32_t windowEnd = hasNext ? lyricLines_[i + 1].first : Int32Limits::min();
    for (std::size_t j = 0; j < static_cast<std::size_t>(std::clamp(line.partCount, 0, 2)); ++j) {
      windowEnd = std::max(windowEnd, line.partEnd[j]);
      index.partPlace.push_back(static_cast<std::uint32_t>(i * 2 + j));
      index.windowEnd.push_back(windowEnd);
      latest = std::max(latest, windowEnd);
      index.latestEnd.push_back(latest);
    }
  }
  // The end of the lyrics is the end of the last line only. A last line
  // without parts (a text of markers only, or the line a failed build left)
  // ends the lyrics at its own start: everything before it has been sung.
  if (!lyricLines_.empty()) {
    const auto& [lastStart, last] = lyricLines_.back();
    if (last.partCount <= 0) {
      index.lyricsEnd = lastStart;
    } else if (last.partCount == 1) {
      index.lyricsEnd = last.partEnd[0];
    } else {
      index.lyricsEnd = std::max(last.partEnd[0], last.partEnd[1]);
    }
  }
  // The max-tree's leaves are blocks of parts: a sixteenth of the memory, and
  // the last steps of a search read one block of adjacent ends instead.
  const std::size_t blocks = (index.windowEnd.size() + kBlockParts - 1) / kBlockParts;
  std::size_t leaves = 1;
  while (leaves < blocks) leaves *= 2;
  index.leafBase = leaves;
  index.windowMax.assign(2 * leaves, Int32Limits::min());
  for (std::size_t part = 0; part < index.windowEnd.size(); ++part) {
    std::int32_t& leaf = index.windowMax[leaves + part / kBlockParts];
    leaf = std::max(leaf, index.windowEnd[part]);
  }
  for (std::size_t node = leaves - 1; node >= 1; --node) {
    index.windowMax[node] = std::max(index.windowMax[2 * node], index.windowMax[2 * node + 1]);
  }
  index.lineStarts.reserve(lyricLines_.size());
  for (const auto& entry : lyricLines_) index.lineStarts.push_back(entry.first);
  index.lineFence =
      MakeFence(index.lineStarts.size(), [&](std::size_t i) { return index.lineStarts[i]; });
  index.latestFence =
      MakeFence(index.latestEnd.size(), [&](std::size_t i) { return index.latestEnd[i]; });
  index.timedFence =
      MakeFence(timedTexts_.size(), [&](std::size_t i) { return timedTexts_[i].first; });
  index.valid = true;
  return index;
}

void LrcManager::RebuildIndex() noexcept {
  try {
    index_ = MakeIndex();
  } catch (...) {
    // Out of memory: the queries build their own index, or answer as an empty store.
    index_.valid = false;
  }
}

const LrcManager::PartIndex& LrcManager::Index(std::optional<PartIndex>& scratch) const {
  if (index_.valid) return index_;
  return scratch.emplace(MakeIndex());
}

// The first part numbered from lo (0-based) below hi whose window end is at
// least timeMs, or -1: the rest of lo's block, then a descent of the max-tree
// over the whole blocks up to hi's block, then hi's block. O(log parts).
std::int32_t LrcManager::FirstHolding(const PartIndex& index, std::int32_t lo, std::int32_t hi,
                                      std::int32_t timeMs) const {
  if (lo >= hi) return -1;
  const auto low = static_cast<std::size_t>(lo);
  const auto high = static_cast<std::size_t>(hi);
  if (low == 0) {
    // The latest window end so far first reaches timeMs at the first part
    // whose own window end does: one binary search.
    const std::size_t found = FencedPartition(
        index.latestFence, index.latestEnd.size(),
        [&](std::size_t i) { return index.latestEnd[i]; },
        [&](std::int32_t end) { return end < timeMs; });
    return found < high ? static_cast<std::int32_t>(found) : -1;
  }
  const auto scan = [&](std::size_t from, std::size_t to) -> std::int32_t {
    for (std::size_t part = from; part < to; ++part) {
      if (index.windowEnd[part] >= timeMs) return static_cast<std::int32_t>(part);
    }
    return -1;
  };
  const std::size_t firstWhole = (low + kBlockParts - 1) / kBlockParts;
  const std::size_t endWhole = high / kBlockParts;
  if (firstWhole >= endWhole) return scan(low, high);  // no whole block between them
  if (const std::int32_t found = scan(low, firstWhole * kBlockParts); found >= 0) return found;
  if (const std::int32_t block = FirstBlockHolding(index, firstWhole, endWhole, timeMs);
      block >= 0) {
    const auto begin = static_cast<std::size_t>(block) * kBlockParts;
    return scan(begin, begin + kBlockParts);  // the block's maximum is in it
  }
  return scan(endWhole * kBlockParts, high);
}

// The first block from lo below hi whose largest window end is at least timeMs, or -1.
std::int32_t LrcManager::FirstBlockHolding(const PartIndex& index, std::size_t low,
                                           std::size_t high, std::int32_t timeMs) const {
  struct Frame {
    std::size_t node, begin, end;
  };
  // Depth-first, left before right, pruning subtrees outside [lo, hi) or below timeMs.
  std::array<Frame, 128> stack;  // not cleared: a frame is read only after it is pushed
  std::size_t depth = 0;
  stack[depth++] = Frame{1, 0, index.leafBase};
  while (depth > 0) {
    const Frame frame = stack[--depth];
    if (frame.end <= low || frame.begin >= high || index.windowMax[frame.node] < timeMs) continue;
    if (frame.end - frame.begin == 1) return static_cast<std::int32_t>(frame.begin);
    const std::size_t middle = frame.begin + (frame.end - frame.begin) / 2;
    stack[depth++] = Frame{2 * frame.node + 1, middle, frame.end};
    stack[depth++] = Frame{2 * frame.node, frame.begin, middle};
  }
  return -1;
}

// ---- line index by time ----

std::int32_t LrcManager::ShowLyric(std::int32_t timeMs) const {
  if (timedTexts_.empty()) return 0;
  // The number of entries at or before timeMs, but never less than 1. The
  // index's fence serves while it is in step with timedTexts.
  const auto atOrBefore = [timeMs](std::int32_t key) { return key <= timeMs; };
  const std::size_t passed =
      index_.valid
          ? FencedPartition(
                index_.timedFence, timedTexts_.size(),
                [this](std::size_t i) { return timedTexts_[i].first; }, atOrBefore)
          : static_cast<std::size_t>(timedTexts_.upper_bound(timeMs) - timedTexts_.begin());
  return std::max<std::int32_t>(1, static_cast<std::int32_t>(passed));
}

// ---- karaoke position ----

// The role of part number `number` (counted from 1); 0 for a number that names no part.
std::int32_t LrcManager::PartRole(const PartIndex& index, std::int32_t number) const {
  if (number <= 0 || number > index.partTotal) return 0;
  const std::uint32_t place = index.partPlace[static_cast<std::size_t>(number - 1)];
  return lyricLines_[place / 2].second.partRole[place % 2];
}

// The highlight of part `part` (0-based) at timeMs, which is at or after its line's start.
std::int32_t LrcManager::PartPercent(const PartIndex& index, std::int32_t part,
                                     std::int32_t timeMs) const {
  const std::uint32_t place = index.partPlace[static_cast<std::size_t>(part)];
  const std::size_t lineIndex = place / 2;
  const std::size_t slot = place % 2;
  const std::int64_t start = lyricLines_[lineIndex].first;
  const LyricLine& line = lyricLines_[lineIndex].second;
  const std::vector<LyricItem>& items = line.partWords[slot];
  const std::int64_t t = timeMs;

  if (items.size() <= 1) {
    // Linear from the line's start to the part's end, not clamped. Formed in
    // 64 bits, which gives the 32-bit results wherever those are defined.
    const std::int64_t length = std::int64_t{line.partEnd[slot]} - start;
    // A part of no length is fully sung from its end on.
    if (length == 0) return 100;
    return SaturateToInt32((t - start) * 100 / length);
  }

  // Sung bytes in hundredths over the bytes of all items but the last.
  if (items.front().time >= t) return 0;
  double sung = 0.0;
  std::int64_t counted = 0;
  for (std::size_t k = 0; k + 1 < items.size(); ++k) {
    const std::int64_t from = items[k].time;
    const std::int64_t to = items[k + 1].time;
    const auto length = static_cast<std::int64_t>(items[k].text.size());
    if (from <= t && t <= to) {
      // An item of no duration counts as fully sung at its time, which keeps
      // the value of the interval that follows it.
      const double share = to == from
                               ? static_cast<double>(length) * 100.0
                               : static_cast<double>(length) * 100.0 *
                                     static_cast<double>(t - from) / static_cast<double>(to - from);
      sung = std::trunc(share + (static_cast<double>(counted * 100) + 0.5));
    }
    counted += length;
  }
  if (t > items.back().time) return 100;
  // No counted bytes (all words before the last are empty): nothing visible
  // has been sung until the last item starts.
  if (counted == 0) return 0;
  return TruncateToInt32(sung / static_cast<double>(counted) + 0.5);
}

KaraokePosition LrcManager::ShowLyric2(std::int32_t timeMs) const {
  KaraokePosition position;
  // Before the lyrics: the first line's start counts as before.
  if (lyricLines_.empty() || lyricLines_.front().first >= timeMs) {
    position.currentPart = 1;
    if (!lyricLines_.empty() && lyricLines_.front().second.partCount > 0) {
      position.currentRole = lyricLines_.front().second.partRole[0];
    }
    return position;
  }
  std::optional<PartIndex> scratch;
  const PartIndex& index = Index(scratch);
  const std::int32_t total = index.partTotal;
  // The end of the lyrics: the last two parts, both fully sung.
  if (timeMs >= index.lyricsEnd) {
    position = {total - 1, 100, PartRole(index, total - 1), total, 100, PartRole(index, total)};
    return position;
  }
  // The walk over the parts, in closed form: every part of the lines that have
  // begun (up to the last line starting at or before timeMs) is current or
  // next when its window still holds timeMs, and the first part of a later
  // line is next at 0 as a part that has not begun.
  // Searched in the index's own array of starts, which takes a few cache lines
  // where the lines would take many.
  const std::size_t begun = FencedPartition(
      index.lineFence, index.lineStarts.size(), [&](std::size_t i) { return index.lineStarts[i]; },
      [timeMs](std::int32_t start) { return start <= timeMs; });
  const std::int32_t begunParts = index.firstPart[begun];
  const std::int32_t first = FirstHolding(index, 0, begunParts, timeMs);
  const std::int32_t second = first < 0 ? -1 : FirstHolding(index, first + 1, begunParts, timeMs);
  if (first >= 0) {
    position.currentPart = first + 1;
    position.currentPercent = PartPercent(index, first, timeMs);
    position.currentRole = PartRole(index, first + 1);
  }
  // With no part current (lines without parts come before every line with
  // parts), the current place stays 0, 0, 0: nothing is being sung.
  if (second >= 0) {
    position.nextPart = second + 1;
    position.nextPercent = PartPercent(index, second, timeMs);
    position.nextRole = PartRole(index, second + 1);
  } else if (begunParts < total) {
    position.nextPart = begunParts + 1;
    position.nextPercent = 0;
    position.nextRole = PartRole(index, begunParts + 1);
  } else if (first >= 0) {
    // The end of the walk: the current part moves to second place and the
    // part before it comes back, fully sung.
    position.nextPart = position.currentPart;
    position.nextPercent = position.currentPercent;
    position.nextRole = position.currentRole;
    position.currentPart = position.nextPart - 1;
    position.currentPercent = 100;
    position.currentRole = PartRole(index, position.currentPart);
  }
  return position;
}

// ---- lyric text ----

namespace {

// The singer labels, Big5 bytes whatever the file's code page: 男 女 合.
std::string_view RoleLabel(std::int32_t role) {
  switch (role) {
    case RoleFemale:
      return "\xA4\x6B";
    case RoleChorus:
      return "\xA6\x58";
    default:
      return "\xA8\x6B";
  }
}

}  // namespace

std::string LrcManager::GetLyric(std::int32_t n) const {
  if (n == 0) return {};
  std::string text;
  if (timedTexts_.empty()) {
    // An untimed file is served line by line; its whole text ends every line.
    if (n == -1) {
      for (const std::string& line : sourceLines_) {
        text += line;
        text += "\r\n";
      }
    } else if (n >= 1 && static_cast<std::size_t>(n) <= sourceLines_.size()) {
      text = sourceLines_[static_cast<std::size_t>(n) - 1];
    }
    return text;
  }
  if (n == -1) {
    // Lines are separated, not ended; a single part sung by RoleMale carries no label.
    for (const auto& entry : lyricLines_) {
      const LyricLine& line = entry.second;
      if (!text.empty()) text += "\r\n";
      const std::size_t parts = static_cast<std::size_t>(std::clamp(line.partCount, 0, 2));
      for (std::size_t k = 0; k < parts; ++k) {
        if (k > 0) text += ' ';
        if (parts > 1 || line.partRole[k] != RoleMale) {
          text += '(';
          text += RoleLabel(line.partRole[k]);
          text += ')';
        }
        text += line.partText[k];
      }
    }
    return text;
  }
  std::optional<PartIndex> scratch;
  const PartIndex& index = Index(scratch);
  if (n < 1 || n > index.partTotal) return text;
  const std::uint32_t place = index.partPlace[static_cast<std::size_t>(n - 1)];
  const std::string& partText = lyricLines_[place / 2].second.partText[place % 2];
  // A part whose text is empty answers with one space.
  text = partText.empty() ? std::string(" ") : partText;
  return text;
}
