#include "Lrcmanager.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>

#include "FileAccess.h"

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

// The bytes that a rule of the tokenizer, the marker pass or the word pass looks at.
constexpr bool IsLineTagByte(char c) { return c == '[' || c == ']' || c == ':' || IsLineBreak(c); }
// Outside an ID tag's name a ':' is ordinary, so text runs on past word tags.
constexpr bool IsBracketByte(char c) { return c == '[' || c == ']' || IsLineBreak(c); }
constexpr bool IsMarkerByte(char c) { return c == '{' || c == '}' || IsLineBreak(c); }
constexpr bool IsWordTagByte(char c) { return c == '<' || c == '>' || IsLineBreak(c); }

// The four classes above as bits of one table, so that skipping a byte costs one look-up.
enum ByteClass : std::uint8_t {
  kLineTagByte = 1,
  kBracketByte = 2,
  kMarkerByte = 4,
  kWordTagByte = 8
};
constexpr std::array<std::uint8_t, 256> kByteClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  for (std::size_t b = 0; b < classes.size(); ++b) {
    const auto c = static_cast<char>(b);
    classes[b] = static_cast<std::uint8_t>(
        (IsLineTagByte(c) ? kLineTagByte : 0) | (IsBracketByte(c) ? kBracketByte : 0) |
        (IsMarkerByte(c) ? kMarkerByte : 0) | (IsWordTagByte(c) ? kWordTagByte : 0));
  }
  return classes;
}();

// The end of the run of bytes from `from` on that are not of the class.
std::size_t SkipOrdinary(std::string_view text, std::size_t from, ByteClass byteClass) {
  while (from < text.size() &&
         (kByteClasses[static_cast<unsigned char>(text[from])] & byteClass) == 0) {
    ++from;
  }
  return from;
}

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
  if (from == end) return end;  // also for no buffer at all
  const void* found = std::memchr(from, c, static_cast<std::size_t>(end - from));
  return found == nullptr ? end : static_cast<const char*>(found);
}

std::size_t CountByte(const char* from, const char* end, char c) {
  std::size_t count = 0;
  for (const char* at = FindByte(from, end, c); at < end; at = FindByte(at + 1, end, c)) ++count;
  return count;
}

// ---- time conversion ----

// (minutes * 60 + seconds) * 1000, formed in double, rounded to the nearest
// float and truncated toward zero. minutes * 60 is formed wide, so a time
// beyond the 32-bit range of milliseconds saturates at its nearer end.
std::int32_t MinutesAndSecondsToMs(std::int32_t minutes, float seconds) {
  const double total =
      (static_cast<double>(std::int64_t{minutes} * 60) + static_cast<double>(seconds)) * 1000.0;
  // Beyond the float range the time lies far outside the 32-bit range anyway.
  if (!(std::fabs(total) <= static_cast<double>(std::numeric_limits<float>::max()))) {
    return std::isnan(total) ? 0 : total > 0 ? Int32Limits::max() : Int32Limits::min();
  }
  // The float step changes results: 00:00.29 gives 290, not 289.
  return TruncateToInt32(static_cast<double>(static_cast<float>(total)));
}

// ---- collecting text ----

}  // namespace

// The bytes a pass collects from one source text, such as a line: while they
// are one run of it, only where that run lies; once a byte in between is left
// out, a copy. Most texts are runs and cost no copy.
class LrcManager::Collected {
 public:
  void Clear() {
    begin_ = 0;
    length_ = 0;
    copy_.clear();
    copied_ = false;
  }
  void Append(std::string_view source, std::size_t pos, std::size_t count) {
    if (count == 0) return;
    if (!copied_) {
      if (length_ == 0) {
        begin_ = pos;
        length_ = count;
        return;
      }
      if (pos == begin_ + length_) {
        length_ += count;
        return;
      }
      copy_.assign(source.substr(begin_, length_));
      copied_ = true;
    }
    copy_.append(source.substr(pos, count));
  }
  bool empty() const { return size() == 0; }
  std::size_t size() const { return copied_ ? copy_.size() : length_; }
  bool IsRun() const { return !copied_; }
  std::size_t RunBegin() const { return begin_; }
  std::string_view View(std::string_view source) const {
    return copied_ ? std::string_view(copy_) : source.substr(begin_, length_);
  }

 private:
  std::size_t begin_ = 0;
  std::size_t length_ = 0;
  std::string copy_;
  bool copied_ = false;
};

struct LrcManager::WordScratch {
  Collected visible;
  Collected tagBuffer;
};

// The bytes of one part for the word pass: a run of the file at fileOffset,
// or bytes of the builder's own.
struct LrcManager::PartSource {
  std::string_view bytes;
  bool isRun = false;
  std::size_t fileOffset = 0;
};

// The seconds go through the same float as in the scanf-style reader, and the
// same conversion to milliseconds.
std::size_t ReadShortTimeTag(std::string_view text, std::size_t pos, char closing,
                             std::int32_t& time) {
  // "mm:ss.xx" and the closing byte are 9 bytes, "mm:ss.xxx" and it 10.
  if (pos > text.size() || text.size() - pos < 9) return 0;
  const char* const tag = text.data() + pos;
  const auto digit = [tag](std::size_t i) { return static_cast<unsigned>(tag[i] - '0'); };
  if (digit(0) > 9 || digit(1) > 9 || tag[2] != ':' || digit(3) > 9 || digit(4) > 9 ||
      tag[5] != '.' || digit(6) > 9 || digit(7) > 9) {
    return 0;
  }
  std::size_t fractionDigits = 2;
  if (digit(8) <= 9) {
    if (text.size() - pos < 10) return 0;
    fractionDigits = 3;
  }
  if (tag[6 + fractionDigits] != closing) return 0;
  const auto minutes = static_cast<std::int32_t>(digit(0) * 10 + digit(1));
  std::uint32_t mantissa = digit(3) * 1000 + digit(4) * 100 + digit(6) * 10 + digit(7);
  if (fractionDigits == 3) mantissa = mantissa * 10 + digit(8);
  const auto seconds =
      static_cast<float>(static_cast<double>(mantissa) / kPowersOfTen[fractionDigits]);
  // At most 99:59.999: far inside the ranges MinutesAndSecondsToMs guards.
  const double total = (static_cast<double>(minutes * 60) + static_cast<double>(seconds)) * 1000.0;
  time = static_cast<std::int32_t>(static_cast<float>(total));
  return pos + 6 + fractionDigits;
}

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
  return MinutesAndSecondsToMs(minutes, seconds);
}

// ---- lifecycle ----

LrcManager::LrcManager(DebugSink debugSink) : debugSink_(debugSink) {}

LrcManager::~LrcManager() {
  // The message goes out before any table is freed.
  if (debugSink_ != nullptr) debugSink_("~LrcManager()!!");
}

// Every table gives its memory back: a small file after a big one holds only
// what it needs. The read buffer stays, for the next load to reuse.
void LrcManager::ClearTables() noexcept {
  idTags_.Release();
  std::vector<Span>().swap(sourceLines_);
  timedTexts_.Release();
  std::vector<TimedText>().swap(texts_);
  std::unordered_map<std::uint32_t, std::uint32_t>().swap(negativeShapes_);
  std::vector<LineTiming>().swap(lines_);
  std::vector<std::uint32_t>().swap(lineShapes_);
  std::vector<StoredShape>().swap(shapes_);
  std::vector<PartShape>().swap(shapeParts_);
  std::vector<Word>().swap(words_);
  index_ = PartIndex();
  follow_ = FollowHint{};
  std::vector<char>().swap(arena_);
  std::vector<std::int32_t>().swap(pendingTimes_);
  wordScratch_.reset();
  timeOffset_ = 0;
  fileSize_ = 0;
}

void LrcManager::Clear() noexcept {
  ClearTables();
  filePath_.clear();
}

std::size_t LrcManager::MemoryInUse() const {
  return fileCapacity_ + arena_.capacity() + sourceLines_.capacity() * sizeof(Span) +
         idTags_.capacity() * sizeof(std::pair<Span, Span>) +
         timedTexts_.capacity() * sizeof(std::pair<std::int32_t, std::uint32_t>) +
         texts_.capacity() * sizeof(TimedText) + negativeShapes_.size() * 4 * sizeof(void*) +
         shapes_.capacity() * sizeof(StoredShape) + shapeParts_.capacity() * sizeof(PartShape) +
         words_.capacity() * sizeof(Word) + lines_.capacity() * sizeof(LineTiming) +
         lineShapes_.capacity() * sizeof(std::uint32_t) +
         pendingTimes_.capacity() * sizeof(std::int32_t);
}

// ---- where text lives ----

std::string_view LrcManager::Bytes(Span span) const {
  if ((span.offset & kInArena) != 0) {
    return {arena_.data() + (span.offset & ~kInArena), span.length};
  }
  return {file_.get() + span.offset, span.length};
}

LrcManager::Span LrcManager::SpanOfRun(std::size_t fileOffset, std::size_t length) const {
  return Span{static_cast<std::uint32_t>(fileOffset), static_cast<std::uint32_t>(length)};
}

// Copies bytes into the arena.
LrcManager::Span LrcManager::Keep(std::string_view bytes) {
  // Offsets into the arena must stay below its flag bit.
  if (arena_.size() + bytes.size() >= kInArena) throw std::bad_alloc();
  const auto offset = static_cast<std::uint32_t>(arena_.size());
  arena_.insert(arena_.end(), bytes.begin(), bytes.end());
  return Span{offset | kInArena, static_cast<std::uint32_t>(bytes.size())};
}

// Where collected bytes are kept: the run of the file they are, or a copy in
// the arena. sourceOffset is where the source they were collected from
// begins in the file.
LrcManager::Span LrcManager::KeepCollected(const Collected& collected, std::size_t sourceOffset) {
  if (collected.IsRun()) return SpanOfRun(sourceOffset + collected.RunBegin(), collected.size());
  return Keep(collected.View({}));
}

// Makes the read buffer hold `size` bytes and a NUL after them. A buffer much
// bigger than the file is given back, so that a big file's memory does not
// outlive its load.
void LrcManager::TakeBuffer(std::size_t size) {
  // The loader's byte count is signed 32-bit: no buffer beyond it, as for a
  // file of 2^31 - 1 bytes, whose NUL would not fit.
  if (size >= static_cast<std::size_t>(Int32Limits::max())) throw std::bad_alloc();
  const std::size_t needed = size + 1;
  constexpr std::size_t kSlack = std::size_t{1} << 20;
  if (fileCapacity_ < needed || fileCapacity_ > 2 * needed + kSlack) {
    file_.reset();
    fileCapacity_ = 0;
    file_ = std::make_unique_for_overwrite<char[]>(needed);
    fileCapacity_ = needed;
  }
  fileSize_ = size;
  file_[size] = '\0';
}

// ---- loading ----

std::int32_t LrcManager::LoadFile(std::string path) {
  ClearTables();
  return ReadAndLoad(std::move(path));
}

std::int32_t LrcManager::ReadAndLoad(std::string path) {
  const std::optional<std::size_t> status = file_access::RegularFileSize(path);
  if (!status) return 0;
  const std::size_t size = *status;
  file_access::FileHandle file = file_access::OpenForReading(path);
  if (!file) return 0;
  file_access::MakeAbsolute(path);
  filePath_ = std::move(path);
  return ReadOpened(std::move(file), size);
}

std::int32_t LrcManager::LoadOpenedFile(file_access::FileHandle file, std::size_t size) {
  ClearTables();
  return ReadOpened(std::move(file), size);
}

std::int32_t LrcManager::ReadOpened(file_access::FileHandle file, std::size_t size) {
  try {
    // One buffer of S + 1 bytes, one read; the file is closed before parsing.
    TakeBuffer(size);
    const std::size_t delivered = std::fread(file_.get(), 1, size, file.get());
    file.reset();
    fileSize_ = delivered;
    file_[delivered] = '\0';
    return LoadBuffer();
  } catch (...) {
    // Out of memory: the tables keep what was stored before the failure.
    return 0;
  }
}

std::int32_t LrcManager::LoadText(std::string_view bytes) {
  // Bytes of the store's own are copied first: the load empties the store.
  std::string own;
  try {
    if (HoldsBytes(bytes)) bytes = own.assign(bytes);
  } catch (...) {
    ClearTables();
    return 0;
  }
  ClearTables();
  try {
    TakeBuffer(bytes.size());
    std::copy(bytes.begin(), bytes.end(), file_.get());
    return LoadBuffer();
  } catch (...) {
    return 0;
  }
}

// Loads the read buffer's fileSize_ bytes: splits, tokenizes and builds.
std::int32_t LrcManager::LoadBuffer() {
  try {
    SplitAndTokenize();
  } catch (...) {
    SettleTables();  // the tables keep, in order, what was stored before the failure
    ReadTimeOffset();
    throw;
  }
  SettleTables();
  ReadTimeOffset();
  const bool built = BuildLyricLines() > 0;
  // Memory that ran out while the build made the part index fails the load
  // too, as it does anywhere else in the build.
  return built && index_.ready() ? 1 : 0;
}

// Splits the text into lines, stores each and tokenizes it.
void LrcManager::SplitAndTokenize() {
  const char* const text = file_.get();
  // The first NUL ends the text.
  const char* const end = FindByte(text, text + fileSize_, '\0');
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
  texts_.reserve(tags);
  // A line is a maximal run of bytes that are neither CR nor LF; runs of line
  // breaks anywhere yield no line. The next CR and the next LF are each looked
  // for again only once passed, so no byte is searched more than twice.
  const char* nextCr = FindByte(text, end, '\r');
  const char* nextLf = FindByte(text, end, '\n');
  for (const char* at = text; at < end;) {
    while (at < end && IsLineBreak(*at)) ++at;
    if (at == end) break;
    if (nextCr < at) nextCr = FindByte(at, end, '\r');
    if (nextLf < at) nextLf = FindByte(at, end, '\n');
    const char* const stop = std::min(nextCr, nextLf);
    const Span line =
        SpanOfRun(static_cast<std::size_t>(at - text), static_cast<std::size_t>(stop - at));
    sourceLines_.push_back(line);
    if (observer_ != nullptr) observer_->SourceLine(line.offset, line.length);
    TokenizeInto(line);
    at = stop;
  }
  // Room for a time tag on every line, where few lines had one, is given back.
  if (timedTexts_.size() < tags / 2) {
    timedTexts_.shrink_to_fit();
    texts_.shrink_to_fit();
  }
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
    TokenizeInto(AppendToFile(line));
  } catch (...) {
    SettleTables();  // what was stored before the failure stays readable
    throw;
  }
  SettleTables();
}

// Adds bytes after the file's, so that texts taken from them can be runs of
// the store's bytes as a loaded line's are.
LrcManager::Span LrcManager::AppendToFile(std::string_view bytes) {
  const std::string own(HoldsBytes(bytes) ? bytes : std::string_view());
  if (!own.empty()) bytes = own;
  const std::size_t offset = fileSize_;
  if (offset + bytes.size() >= kInArena) throw std::bad_alloc();
  if (fileCapacity_ < offset + bytes.size() + 1) {
    const std::size_t capacity = std::max(2 * fileCapacity_, offset + bytes.size() + 1);
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (offset > 0) std::copy(file_.get(), file_.get() + offset, grown.get());
    file_ = std::move(grown);
    fileCapacity_ = capacity;
  }
  std::copy(bytes.begin(), bytes.end(), file_.get() + offset);
  fileSize_ = offset + bytes.size();
  file_[fileSize_] = '\0';
  return SpanOfRun(offset, bytes.size());
}

// Whether bytes lie in the store's own buffers, which a load is about to reuse.
bool LrcManager::HoldsBytes(std::string_view bytes) const {
  const auto inside = [&](const char* begin, std::size_t size) {
    return size > 0 && !bytes.empty() && std::less_equal<const char*>()(begin, bytes.data()) &&
           std::less<const char*>()(bytes.data(), begin + size);
  };
  return inside(file_.get(), fileCapacity_) || inside(arena_.data(), arena_.capacity());
}

void LrcManager::SettleTables() noexcept {
  timedTexts_.Settle();
  idTags_.Settle();
}

// The offset tag is looked for in every stored line; the last well-formed one counts.
void LrcManager::ReadTimeOffset() noexcept {
  for (const Span line : sourceLines_) ReadTimeOffsetTags(Bytes(line), timeOffset_);
}

bool LrcManager::NameLess::operator()(Span a, Span b) const { return (*this)(store->Bytes(a), b); }
bool LrcManager::NameLess::operator()(Span a, std::string_view b) const {
  return std::string_view(store->Bytes(a)).compare(b) < 0;
}
bool LrcManager::NameLess::operator()(std::string_view a, Span b) const {
  return a.compare(store->Bytes(b)) < 0;
}

// Stores what the line says; an entry stored out of order takes its place
// only when the tables are settled.
void LrcManager::TokenizeInto(Span lineSpan) {
  const std::string_view line = Bytes(lineSpan);
  enum State { StateIdle, StateTimeTag, StateText, StateTagName, StateTagValue };
  State state = StateIdle;
  Collected timeTagText;
  Collected lyricText;
  Collected tagName;
  Collected tagValue;
  std::vector<std::int32_t>& pendingTimes = pendingTimes_;
  pendingTimes.clear();
  // What the observer hears: where the current tags opened, and where each
  // pending time's tag did.
  const std::size_t base = lineSpan.offset;
  std::size_t timeTagOpen = 0;
  std::size_t idTagOpen = 0;
  bool idTagClosed = false;  // the current ID tag was closed by its ']'
  std::vector<std::size_t> pendingOpens;

  // Every pending time gets the one text, kept once.
  const auto storePending = [&] {
    if (!pendingTimes.empty()) {
      const Span kept = KeepCollected(lyricText, lineSpan.offset);
      texts_.push_back(TimedText{kept});
      const auto text = static_cast<std::uint32_t>(texts_.size() - 1);
      for (const std::int32_t time : pendingTimes) timedTexts_.Store(time, text);
      if (observer_ != nullptr) {
        const std::size_t textAt =
            (kept.offset & kInArena) != 0 ? LoadObserver::kNoPosition : kept.offset;
        for (std::size_t k = 0; k < pendingTimes.size(); ++k) {
          observer_->TextStored(pendingTimes[k], pendingOpens[k], textAt);
        }
      }
    }
    pendingOpens.clear();
    lyricText.Clear();
    pendingTimes.clear();
  };
  // Where an ordinary byte goes in the current state; nullptr drops it.
  const auto target = [&]() -> Collected* {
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

  // The observer hears of tags that never close.
  const auto unclosed = [&] {
    if (observer_ == nullptr) return;
    if (state == StateTimeTag) observer_->UnclosedTimeTag(base + timeTagOpen);
    if (state == StateTagName || (state == StateTagValue && !idTagClosed)) {
      observer_->UnclosedIdTag(base + idTagOpen);
    }
  };
  const auto addTime = [&](std::int32_t time) {
    pendingTimes.push_back(time);
    if (observer_ != nullptr) pendingOpens.push_back(base + timeTagOpen);
  };
  // Bytes that go nowhere, or into the value of an ID tag already closed.
  const auto dropped = [&](std::size_t at, std::size_t count) {
    if (observer_ == nullptr) return;
    if (state == StateIdle || (state == StateTagValue && idTagClosed)) {
      observer_->DroppedText(base + at, line.substr(at, count));
    }
  };

  for (std::size_t i = 0; i < line.size(); ++i) {
    // Only these bytes can take part in a rule: a run of other bytes is
    // collected at once instead of byte by byte.
    const std::size_t runEnd = state == StateTagName ? SkipOrdinary(line, i, kLineTagByte)
                                                     : SkipOrdinary(line, i, kBracketByte);
    if (runEnd > i) {
      if (Collected* into = target()) into->Append(line, i, runEnd - i);
      dropped(i, runEnd - i);
      i = runEnd;
      if (i == line.size()) break;
    }
    const char c = line[i];
    const char next = ByteAfter(line, i);
    const char prev = ByteBefore(line, i);
    if (c == '[' && IsDigit(next)) {
      // A time tag opens. Pending times wait while no text has been collected,
      // so several tags in a row share the text after them.
      unclosed();
      if (state != StateTimeTag) timeTagOpen = i;  // else its bytes join the unclosed one's
      state = StateTimeTag;
      if (!pendingTimes.empty() && !lyricText.empty()) storePending();
      lyricText.Clear();
      // The usual tag is read by position: its bytes are ordinary in a time
      // tag, and its ']' follows a digit, so the rules below would close it.
      std::int32_t time = 0;
      if (timeTagText.empty()) {
        if (const std::size_t close = ReadShortTimeTag(line, i + 1, ']', time); close != 0) {
          state = StateText;
          addTime(time);
          if (observer_ != nullptr) {
            observer_->TimeTag(base + i, base + close, line.substr(i + 1, close - i - 1), time);
          }
          i = close;
        }
      }
    } else if (c == ']' && IsDigit(prev)) {
      // A ']' after a digit closes a time tag in every state, also one that
      // would end an ID tag whose value ends in a digit.
      if (observer_ != nullptr && (state == StateTagName || state == StateTagValue)) {
        observer_->IdTagEndsInDigit(base + idTagOpen);
      }
      state = StateText;
      if (!timeTagText.empty()) {
        const std::string_view tag = timeTagText.View(line);
        const std::int32_t time = TimeTextToMs(tag, tag.find(':') != std::string_view::npos);
        addTime(time);
        if (observer_ != nullptr) observer_->TimeTag(base + timeTagOpen, base + i, tag, time);
      }
      timeTagText.Clear();
    } else if (c == '[' && IsLetterRange(next)) {
      unclosed();
      idTagOpen = i;
      idTagClosed = false;
      state = StateTagName;  // an ID tag opens; nothing is emptied
    } else if (IsLineBreak(c)) {
      // dropped in every state
    } else if (state == StateTagName && c == ':') {
      state = StateTagValue;
    } else if (state == StateTagValue && c == ']') {
      const bool stored = !tagName.empty() && !tagValue.empty();
      if (stored) {
        idTags_.Store(KeepCollected(tagName, lineSpan.offset),
                      KeepCollected(tagValue, lineSpan.offset));
      }
      if (observer_ != nullptr) {
        observer_->IdTag(base + idTagOpen, tagName.View(line), tagValue.View(line), stored);
      }
      idTagClosed = true;
      tagName.Clear();
      tagValue.Clear();
    } else {
      if (Collected* into = target()) into->Append(line, i, 1);
      dropped(i, 1);
    }
  }
  unclosed();
  // At the end of the line every pending time gets the text, even an empty one.
  storePending();
}

// ---- line builder ----

std::int32_t LrcManager::BuildLyricLines() {
  // A build starts from no lines; the built texts of an earlier build stay
  // and are shared again.
  lines_.clear();
  lineShapes_.clear();
  std::int32_t result = 1;
  try {
    // One line per timed text; reserved, so that the two arrays grow together.
    lines_.reserve(timedTexts_.size());
    lineShapes_.reserve(timedTexts_.size());
    // A shape per text, usually, and a word per word tag and one more per text.
    shapes_.reserve(shapes_.size() + texts_.size());
    shapeParts_.reserve(shapeParts_.size() + texts_.size());
    words_.reserve(words_.size() + texts_.size() +
                   CountByte(file_.get(), file_.get() + fileSize_, '<'));
    for (std::size_t i = 0; i < timedTexts_.size(); ++i) {
      const std::int32_t end = i + 1 < timedTexts_.size() ? timedTexts_[i + 1].first : LastLineEnd;
      // A text of more than two parts stops the build; 1, -1 and -2 go on.
      if (BuildInto(timedTexts_[i].first, end, timedTexts_[i].second) == -3) {
        result = -1;
        break;
      }
    }
    // Room reserved for words that parts did not take, or grown past what they took, goes back.
    if (words_.capacity() > words_.size() + words_.size() / 4 + 64) words_.shrink_to_fit();
    if (arena_.capacity() > arena_.size() + arena_.size() / 4 + 4096) arena_.shrink_to_fit();
  } catch (...) {
    RebuildIndex();
    throw;
  }
  RebuildIndex();
  return result;
}

// Builds the line of text textIndex under start, sharing the text's shape
// with every other line built from it.
std::int32_t LrcManager::BuildInto(std::int32_t start, std::int32_t end, std::uint32_t textIndex) {
  std::int32_t result = 1;
  std::uint32_t shapeIndex = kNoShape;
  if (end == -1) {
    // Only the line before the key -1 ends at -1, where the build stops
    // early: that line's shape is its own.
    Shape shape;
    result = BuildShape(start, true, texts_[textIndex].text, shape);
    shapeIndex = StoreShape(shape);
  } else {
    std::uint32_t& cached = start < 0
                                ? negativeShapes_.try_emplace(textIndex, kNoShape).first->second
                                : texts_[textIndex].shape;
    if (cached == kNoShape) {
      Shape shape;
      BuildShape(start, false, texts_[textIndex].text, shape);
      cached = StoreShape(shape);
    }
    shapeIndex = cached;
    if (shapes_[shapeIndex].partCount < 0) result = -3;
  }
  lines_.push_back(TimingOf(start, end, shapeIndex));
  lineShapes_.push_back(shapeIndex);
  return result;
}

std::int32_t LrcManager::BuildLyricLine(std::int32_t start, std::int32_t end, std::string_view text,
                                        LyricLine& line) {
  LrcManager scratch;
  scratch.texts_.push_back(TimedText{scratch.AppendToFile(text)});
  scratch.lines_.reserve(1);
  scratch.lineShapes_.reserve(1);
  const std::int32_t result = scratch.BuildInto(start, end, 0);
  line = scratch.lyricLine(0).second;
  return result;
}

// Keeps a built shape: its parts join shapeParts_.
std::uint32_t LrcManager::StoreShape(const Shape& shape) {
  StoredShape stored;
  stored.firstPart = static_cast<std::uint32_t>(shapeParts_.size());
  stored.partCount = static_cast<std::int16_t>(shape.partCount);
  stored.storedParts = static_cast<std::uint8_t>(shape.partCount < 0 ? 2 : shape.partCount);
  shapeParts_.insert(shapeParts_.end(), shape.parts.begin(),
                     shape.parts.begin() + stored.storedParts);
  shapes_.push_back(stored);
  return static_cast<std::uint32_t>(shapes_.size() - 1);
}

// Part `slot` of a shape; a slot it does not use holds what a new line's does.
const LrcManager::PartShape& LrcManager::PartOf(std::uint32_t shape, std::size_t slot) const {
  static const PartShape unused;
  const StoredShape& stored = shapes_[shape];
  return slot < stored.storedParts ? shapeParts_[stored.firstPart + slot] : unused;
}

// The times and ends of a line built from shape.
LineTiming LrcManager::TimingOf(std::int32_t start, std::int32_t end, std::uint32_t shape) const {
  LineTiming timing;
  timing.start = start;
  timing.partCount = std::max<std::int32_t>(shapes_[shape].partCount, 0);
  for (std::size_t j = 0; j < static_cast<std::size_t>(timing.partCount); ++j) {
    const PartShape& part = PartOf(shape, j);
    if ((part.flags & kHasEnd) == 0) continue;  // the end a new line has: 0
    if (part.wordCount == 0) {
      timing.partEnd[j] = end;  // an empty text: one part without words
      continue;
    }
    // The time of the last word; when that is the line's start (as for a part
    // without word tags), the line's end.
    const std::int32_t last = WordTime(words_[part.firstWord + part.wordCount - 1], part, start);
    timing.partEnd[j] = last == start ? end : last;
  }
  return timing;
}

// A word's time in a line that starts at start.
std::int32_t LrcManager::WordTime(const Word& word, const PartShape& part,
                                  std::int32_t start) const {
  return (part.flags & kStartsAtLine) != 0 && word.time == kAtLineStart ? start : word.time;
}

// Builds text into shape for a line that starts at start. partCount -1 marks
// a text of more than two parts (result -3). With endIsMinusOne, the part
// whose end would be the line's end stops the build (result -2), as does an
// empty text (result -1).
std::int32_t LrcManager::BuildShape(std::int32_t start, bool endIsMinusOne, Span text,
                                    Shape& shape) {
  shape = Shape{};
  shape.partCount = 1;
  // An empty text is one empty part without items.
  if (text.length == 0) {
    if (endIsMinusOne) return -1;
    shape.parts[0].flags = kHasEnd;
    return 1;
  }
  // A text in the arena is copied first: the passes add to the arena.
  std::string ownCopy;
  PartSource whole;
  if ((text.offset & kInArena) != 0) {
    ownCopy.assign(Bytes(text));
    whole = PartSource{ownCopy, false, 0};
  } else {
    whole = PartSource{Bytes(text), true, text.offset};
  }
  if (observer_ != nullptr) {
    observer_->TextBuilt(start, whole.isRun ? whole.fileOffset : LoadObserver::kNoPosition);
  }
  std::array<Collected, 2> partBytes;
  std::array<PartSource, 2> parts;
  // A text without any byte the marker pass looks at is one part, read in place.
  if (SkipOrdinary(whole.bytes, 0, kMarkerByte) == whole.bytes.size()) {
    parts[0] = whole;
  } else {
    const std::int32_t closed = MarkerPass(whole, partBytes, shape);
    if (closed < 0) {
      shape.partCount = -1;
      return -3;
    }
    shape.partCount = closed;
    for (std::size_t j = 0; j < static_cast<std::size_t>(closed); ++j) {
      const bool isRun = whole.isRun && partBytes[j].IsRun();
      parts[j] = PartSource{partBytes[j].View(whole.bytes), isRun,
                            isRun ? whole.fileOffset + partBytes[j].RunBegin() : 0};
    }
  }
  for (std::size_t j = 0; j < static_cast<std::size_t>(shape.partCount); ++j) {
    if (WordPass(start, endIsMinusOne, parts[j], shape.parts[j]) == -2) return -2;
  }
  return 1;
}

// Marker pass: singer markers {M} {W} {C} cut the text into parts. Returns the
// number of parts, or -1 at a third part.
std::int32_t LrcManager::MarkerPass(const PartSource& source, std::array<Collected, 2>& parts,
                                    Shape& shape) {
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
    if (observer_ != nullptr) {
      observer_->TooManyParts(at(partFrom), parts[0].View(text), parts[1].View(text),
                              current.View(text));
    }
    return -1;
  };
  // Closes the current part; false when it would be a third part.
  const auto closePart = [&] {
    if (closed == 2) return false;
    shape.parts[closed].role = role;
    parts[closed] = current;
    current.Clear();
    ++closed;
    return true;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A run of bytes no rule looks at goes to the text, or sets the role in a marker.
    const std::size_t run = SkipOrdinary(text, i, kMarkerByte);
    if (run > i) {
      if (!insideMarker) {
        if (current.empty() && !markerSeen) partFrom = i;
        current.Append(text, i, run - i);
      } else {
        // Every marker byte sets the role, so the last one before the '}' decides.
        const char b = text[run - 1];
        role = (b == 'W' || b == 'w') ? RoleFemale : (b == 'C' || b == 'c') ? RoleChorus : RoleMale;
      }
      i = run;
      if (i == text.size()) break;
    }
    const char b = text[i];
    if (b == '{' && IsLetterRange(ByteAfter(text, i))) {
      // A '{' before a marker letter opens a marker.
      if (!current.empty() && !closePart()) return tooMany();
      if (observer_ != nullptr && insideMarker) observer_->Marker(at(markerOpen), 0);
      insideMarker = true;
      markerSeen = true;
      markerOpen = i;
      partFrom = i;
    } else if (b == '}' && IsLetterRange(ByteBefore(text, i))) {
      // A '}' after a marker letter closes a marker and never reaches the text.
      if (observer_ != nullptr && insideMarker) observer_->Marker(at(markerOpen), text[i - 1]);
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
  if (observer_ != nullptr && insideMarker) observer_->Marker(at(markerOpen), 0);
  if (!current.empty() && !closePart()) return tooMany();
  return static_cast<std::int32_t>(closed);
}

// Word pass: word tags <mm:ss.xx> time the words of one part. The visible
// text is the words joined; each word's text is a run of it.
std::int32_t LrcManager::WordPass(std::int32_t start, bool endIsMinusOne, const PartSource& source,
                                  PartShape& part) {
  const std::string_view text = source.bytes;
  enum Mode { ModeStart, ModeWord, ModeTag };
  Mode mode = ModeStart;
  std::int32_t currentTime = -1;  // set only while not negative
  if (!wordScratch_) wordScratch_ = std::make_unique<WordScratch>();
  Collected& visible = wordScratch_->visible;
  Collected& tagBuffer = wordScratch_->tagBuffer;
  visible.Clear();
  tagBuffer.Clear();
  std::size_t wordBegin = 0;  // where the current word begins in the visible text
  bool atLineStart = false;   // the current time is the line's start, set by no tag
  // What the observer hears: where the word tag being read opened.
  const auto at = [&](std::size_t i) {
    return source.isRun ? source.fileOffset + i : LoadObserver::kNoPosition;
  };
  constexpr std::size_t kNone = LoadObserver::kNoPosition;
  std::size_t tagOpen = kNone;
  part.firstWord = static_cast<std::uint32_t>(words_.size());
  // The word ends here; it is kept when a time was set for it. Its span is
  // within the visible text until that text has its place.
  const auto endWord = [&] {
    if (currentTime >= 0) {
      words_.push_back(Word{atLineStart ? kAtLineStart : currentTime,
                            Span{static_cast<std::uint32_t>(wordBegin),
                                 static_cast<std::uint32_t>(visible.size() - wordBegin)}});
    }
    wordBegin = visible.size();
  };
  // A word's bytes count only while a time is set for it.
  const auto addToWord = [&](std::size_t pos, std::size_t count) {
    if (currentTime < 0) return;
    visible.Append(text, pos, count);
    if (observer_ != nullptr) observer_->VisibleText(at(pos), count);
  };
  if (observer_ != nullptr) observer_->PartText(at(0));
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Untagged text at the start of a part starts at the line's start.
    if (mode == ModeStart && text[i] != '<') {
      currentTime = start;
      mode = ModeWord;
      atLineStart = start >= 0;
      if (atLineStart) part.flags |= kStartsAtLine;
    }
    // A run of bytes no rule looks at goes to the word or the tag at once.
    const std::size_t run = SkipOrdinary(text, i, kWordTagByte);
    if (run > i) {
      if (mode == ModeTag) {
        tagBuffer.Append(text, i, run - i);
      } else if (mode == ModeWord) {
        addToWord(i, run - i);
      }
      i = run;
      if (i == text.size()) break;
    }
    const char b = text[i];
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
          if (observer_ != nullptr) {
            observer_->WordTag(at(i), at(close), text.substr(i + 1, close - i - 1), time);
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
        if (observer_ != nullptr && tagOpen != kNone) {
          observer_->WordTag(at(tagOpen), at(i), tagBuffer.View(text), currentTime);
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
  if (observer_ != nullptr && tagOpen != kNone) observer_->UnclosedWordTag(at(tagOpen));
  // The last item: empty when the part ends with a tag, marking where the last word ends.
  const bool started = currentTime >= 0;
  if (started) endWord();
  part.wordCount = static_cast<std::uint32_t>(words_.size() - part.firstWord);
  // The visible text has its place: a run of the file where it is one, else
  // the arena. The words' spans follow it.
  const Span shown = visible.IsRun() && source.isRun
                         ? SpanOfRun(source.fileOffset + visible.RunBegin(), visible.size())
                         : Keep(visible.View(text));
  bool ascending = true;
  for (std::size_t k = part.firstWord; k < words_.size(); ++k) {
    words_[k].text.offset += shown.offset;
    if (k > part.firstWord && words_[k].time == kAtLineStart) ascending = false;
    if (k > part.firstWord + 1 && words_[k].time < words_[k - 1].time) ascending = false;
  }
  if (ascending) part.flags |= kAscending;
  // A part that never started a word gets nothing more.
  if (!started) return 1;
  if (currentTime == start && endIsMinusOne) return -2;  // a part's end is never stored as -1
  part.flags |= kHasEnd;
  part.text = shown;
  return 1;
}

// ---- built lines as values ----

std::pair<std::int32_t, LyricLine> LrcManager::lyricLine(std::size_t i) const {
  const LineTiming& timing = lines_[i];
  LyricLine line;
  line.partCount = timing.partCount;
  for (std::size_t j = 0; j < 2; ++j) {
    const PartShape& part = PartOfLine(i, j);
    line.partRole[j] = part.role;
    line.partEnd[j] = timing.partEnd[j];
    line.partText[j] = std::string(Bytes(part.text));
    line.partWords[j].reserve(part.wordCount);
    for (std::uint32_t k = part.firstWord; k < part.firstWord + part.wordCount; ++k) {
      line.partWords[j].push_back(
          LyricItem{WordTime(words_[k], part, timing.start), std::string(Bytes(words_[k].text))});
    }
  }
  return {timing.start, std::move(line)};
}

LrcManager::LineTable LrcManager::lyricLines() const {
  LineTable table;
  table.reserve(lines_.size());
  for (std::size_t i = 0; i < lines_.size(); ++i) table.push_back(lyricLine(i));
  return table;
}

void LrcManager::SetLyricLinesForTest(const LineTable& lines) {
  lines_.clear();
  lineShapes_.clear();
  for (const auto& [start, line] : lines) {
    Shape shape;
    shape.partCount = std::clamp(line.partCount, 0, 2);
    LineTiming timing{start, shape.partCount, line.partEnd};
    for (std::size_t j = 0; j < 2; ++j) {
      PartShape& part = shape.parts[j];
      part.role = line.partRole[j];
      part.text = Keep(line.partText[j]);
      part.firstWord = static_cast<std::uint32_t>(words_.size());
      part.wordCount = static_cast<std::uint32_t>(line.partWords[j].size());
      part.flags = kAscending;
      for (std::size_t k = 0; k < line.partWords[j].size(); ++k) {
        const LyricItem& item = line.partWords[j][k];
        words_.push_back(Word{item.time, Keep(item.text)});
        if (k > 1 && item.time < line.partWords[j][k - 1].time) part.flags = 0;
      }
    }
    const std::uint32_t stored = StoreShape(shape);
    lines_.push_back(timing);
    lineShapes_.push_back(stored);
  }
  RebuildIndex();
}

// ---- the part index ----

void LrcManager::RebuildIndex() noexcept {
  follow_ = FollowHint{};
  try {
    index_ = PartIndex(lines_);
  } catch (...) {
    // Out of memory: the queries make their own index, or answer as an empty store.
    index_ = PartIndex();
  }
}

const PartIndex& LrcManager::Index(std::unique_ptr<PartIndex>& scratch) const {
  if (index_.ready()) return index_;
  scratch = std::make_unique<PartIndex>(lines_);
  return *scratch;
}

// ---- line index by time ----

std::int32_t LrcManager::ShowLyric(std::int32_t timeMs) const {
  if (timedTexts_.empty()) return 0;
  // The number of entries at or before timeMs, but never less than 1.
  const auto passed = timedTexts_.upper_bound(timeMs) - timedTexts_.begin();
  return std::max<std::int32_t>(1, static_cast<std::int32_t>(passed));
}

// ---- karaoke position ----

// The role of part number `number` (counted from 1); 0 for a number that names no part.
std::int32_t LrcManager::PartRole(const PartIndex& index, std::int32_t number) const {
  if (number <= 0 || number > index.partTotal()) return 0;
  const PartIndex::Place place = index.PlaceOf(number - 1);
  return PartOfLine(place.line, place.slot).role;
}

// The highlight of part `slot` of line `line` at timeMs, which is at or after the line's start.
std::int32_t LrcManager::PartPercent(std::size_t lineIndex, std::size_t slot,
                                     std::int32_t timeMs) const {
  const LineTiming& line = lines_[lineIndex];
  const PartShape& part = PartOfLine(lineIndex, slot);
  const std::int64_t start = line.start;
  const std::int64_t t = timeMs;
  const std::span<const Word> words(words_.data() + part.firstWord, part.wordCount);

  if (words.size() <= 1) {
    // Linear from the line's start to the part's end, not clamped. Formed in
    // 64 bits, which gives the 32-bit results wherever those are defined.
    const std::int64_t length = std::int64_t{line.partEnd[slot]} - start;
    // A part of no length is fully sung from its end on.
    if (length == 0) return 100;
    return SaturateToInt32((t - start) * 100 / length);
  }

  const auto timeOf = [&](std::size_t k) -> std::int64_t {
    return WordTime(words[k], part, line.start);
  };
  // Sung bytes in hundredths over the bytes of all words but the last. The
  // words' texts follow one another, so the bytes before word k are where it
  // begins less where the first begins.
  if (timeOf(0) >= t) return 0;
  const std::size_t last = words.size() - 1;
  if (t > timeOf(last)) return 100;
  const auto bytesBefore = [&](std::size_t k) -> std::int64_t {
    return std::int64_t{words[k].text.offset} - std::int64_t{words[0].text.offset};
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
    const auto length = static_cast<double>(words[k].text.length);
    const double share = to == from ? length * 100.0
                                    : length * 100.0 * static_cast<double>(t - from) /
                                          static_cast<double>(to - from);
    return std::trunc(share + (static_cast<double>(bytesBefore(k) * 100) + 0.5));
  };
  // Of the intervals that hold t, the last decides.
  double sung = 0.0;
  const bool ascending = (part.flags & kAscending) != 0 && timeOf(0) <= timeOf(1);
  if (ascending) {
    // The last word before the last one that starts at or before t.
    const auto after = std::upper_bound(
        words.begin() + 1, words.begin() + static_cast<std::ptrdiff_t>(last), timeMs,
        [](std::int32_t time, const Word& word) { return time < word.time; });
    sung = sungAt(static_cast<std::size_t>(after - words.begin()) - 1);
  } else {
    for (std::size_t k = 0; k < last; ++k) {
      if (timeOf(k) <= t && t <= timeOf(k + 1)) sung = sungAt(k);
    }
  }
  return TruncateToInt32(sung / static_cast<double>(counted) + 0.5);
}

KaraokePosition LrcManager::ShowLyric2(std::int32_t timeMs) const {
  KaraokePosition position;
  // Before the lyrics: the first line's start counts as before.
  if (lines_.empty() || lines_.front().start >= timeMs) {
    position.currentPart = 1;
    if (!lines_.empty() && lines_.front().partCount > 0) {
      position.currentRole = PartOfLine(0, 0).role;
    }
    return position;
  }
  std::unique_ptr<PartIndex> scratch;
  const PartIndex& index = Index(scratch);
  const std::int32_t total = index.partTotal();
  // The end of the lyrics: the last two parts, both fully sung. Lines without
  // any part have no part to name: both places are 0, 0, 0.
  if (total == 0) return position;
  if (timeMs >= index.lyricsEnd()) {
    position = {total - 1, 100, PartRole(index, total - 1), total, 100, PartRole(index, total)};
    return position;
  }
  // The walk over the parts, in closed form: every part of the lines that have
  // begun (up to the last line starting at or before timeMs) is current or
  // next when its window still holds timeMs, and the first part of a later
  // line is next at 0 as a part that has not begun.
  // A later time than the last call's starts where that call left off.
  const bool follows = follow_.valid && &index == &index_ && timeMs >= follow_.time;
  const auto startsBy = [timeMs](const LineTiming& line) { return line.start <= timeMs; };
  auto from = lines_.begin() + static_cast<std::ptrdiff_t>(follows ? follow_.begun : 0);
  // A tick usually stays in its line or moves to the next.
  for (int step = 0; follows && step < 2 && from != lines_.end() && startsBy(*from); ++step) ++from;
  const auto begun =
      static_cast<std::size_t>(std::partition_point(from, lines_.end(), startsBy) - lines_.begin());
  const std::int32_t begunParts = index.firstPart(begun);
  const std::int32_t searchFrom = follows ? std::min(follow_.searchFrom, begunParts) : 0;
  const std::int32_t first = index.FirstHolding(searchFrom, begunParts, timeMs);
  const std::int32_t second = first < 0 ? -1 : index.FirstHolding(first + 1, begunParts, timeMs);
  if (&index == &index_) follow_ = FollowHint{true, timeMs, begun, first < 0 ? begunParts : first};
  // The percentage and role of a part that has begun.
  const auto show = [&](std::int32_t part, std::int32_t& number, std::int32_t& percent,
                        std::int32_t& role) {
    const PartIndex::Place place = index.PlaceOf(part, begun);
    number = part + 1;
    percent = PartPercent(place.line, place.slot, timeMs);
    role = PartOfLine(place.line, place.slot).role;
  };
  if (first >= 0) show(first, position.currentPart, position.currentPercent, position.currentRole);
  // With no part current (lines without parts come before every line with
  // parts), the current place stays 0, 0, 0: nothing is being sung.
  if (second >= 0) {
    show(second, position.nextPart, position.nextPercent, position.nextRole);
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

// Appends to text while it holds fewer than limit bytes; false once it is full.
bool AppendUpTo(std::string& text, std::string_view bytes, std::size_t limit) {
  const std::size_t room = limit - std::min(limit, text.size());
  text.append(bytes.substr(0, room));
  return text.size() < limit;
}

}  // namespace

std::string LrcManager::GetLyric(std::int32_t n, std::size_t limit) const {
  std::string text;
  if (n == 0 || limit == 0) return text;
  if (timedTexts_.empty()) {
    // An untimed file is served line by line; its whole text ends every line.
    if (n == -1) {
      for (const Span line : sourceLines_) {
        if (!AppendUpTo(text, Bytes(line), limit) || !AppendUpTo(text, "\r\n", limit)) break;
      }
    } else if (n >= 1 && static_cast<std::size_t>(n) <= sourceLines_.size()) {
      AppendUpTo(text, Bytes(sourceLines_[static_cast<std::size_t>(n) - 1]), limit);
    }
    return text;
  }
  if (n == -1) {
    // Lines are separated, not ended; a single part sung by RoleMale carries no label.
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const auto parts = static_cast<std::size_t>(lines_[i].partCount);
      if (!text.empty() && !AppendUpTo(text, "\r\n", limit)) break;
      for (std::size_t k = 0; k < parts; ++k) {
        const std::int32_t role = PartOfLine(i, k).role;
        if (k > 0) AppendUpTo(text, " ", limit);
        if (parts > 1 || role != RoleMale) {
          AppendUpTo(text, "(", limit);
          AppendUpTo(text, RoleLabel(role), limit);
          AppendUpTo(text, ")", limit);
        }
        AppendUpTo(text, Bytes(PartOfLine(i, k).text), limit);
      }
      if (text.size() >= limit) break;
    }
    return text;
  }
  std::unique_ptr<PartIndex> scratch;
  const PartIndex& index = Index(scratch);
  if (n < 1 || n > index.partTotal()) return text;
  const PartIndex::Place place = index.PlaceOf(n - 1);
  const std::string_view partText = Bytes(PartOfLine(place.line, place.slot).text);
  // A part whose text is empty answers with one space.
  AppendUpTo(text, partText.empty() ? std::string_view(" ") : partText, limit);
  return text;
}
