#include "Lrcmanager.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

#include "Builder.h"
#include "Text.h"
#include "TextDecoding.h"
#include "TimeOffset.h"
#include "TimeTexts.h"
#include "Tokenizer.h"

// ---- lifecycle ----

LrcManager::LrcManager(DebugSink debugSink) : debugSink_(debugSink) {}

LrcManager::~LrcManager() {
  // The message goes out before any table is freed.
  if (debugSink_ != nullptr) debugSink_("~LrcManager()!!");
}

// Every table is emptied, and all but the small ones give their memory back: a
// small file after a big one holds little more than it needs. The read buffer
// stays, for the next load to reuse.
void LrcManager::ClearTables() noexcept {
  store_.Clear();
  follow_ = queries::FollowHint{};
  textRead_ = false;
  foundEncoding_ = text_decoding::FoundEncoding{};
}

// ---- loads ----

namespace {
// However a load ends, the tables it left empty give back the memory the
// emptying let them keep.
class EmptyTablesReleased {
 public:
  explicit EmptyTablesReleased(FlatStore& store) : store_(store) {}
  EmptyTablesReleased(const EmptyTablesReleased&) = delete;
  EmptyTablesReleased& operator=(const EmptyTablesReleased&) = delete;
  ~EmptyTablesReleased() { store_.ReleaseEmptyTables(); }

 private:
  FlatStore& store_;
};
}  // namespace

std::int32_t LrcManager::LoadFile(std::string path) { return LoadPath(std::move(path)); }

#ifdef _WIN32
std::int32_t LrcManager::LoadFile(std::wstring path) { return LoadPath(std::move(path)); }
#endif

// The file's status, the open, the path recorded, then one read of the opened file.
template <typename Path>
std::int32_t LrcManager::LoadPath(Path path) {
  const EmptyTablesReleased atEnd{store_};
  ClearTables();
  const std::optional<std::size_t> size = file_access::RegularFileSize(path);
  if (!size) return 0;
  file_access::FileHandle file = file_access::OpenForReading(path);
  if (!file) return 0;
  file_access::MakeAbsolute(path);
  path_ = std::move(path);
  return ReadOpened(std::move(file), *size);
}

std::int32_t LrcManager::Reload() {
  // The load records its path itself, so it gets a copy. Without memory for
  // the copy the load gets the empty path, which names no file: it still
  // empties the tables, as every load does, and returns 0.
  file_access::AnyPath path;
  try {
    path = path_;
  } catch (...) {
    path = std::string();
  }
  return std::visit([this](auto& copy) { return LoadPath(std::move(copy)); }, path);
}

std::int32_t LrcManager::ReadOpened(file_access::FileHandle file, std::size_t size) {
  try {
    // One buffer of S + 1 bytes, one read; the file is closed before parsing.
    store_.TakeBuffer(size);
    const std::size_t delivered = file_access::ReadInto(file, store_.file.get(), size);
    file.reset();
    store_.fileSize = delivered;
    store_.file[delivered] = '\0';
    return LoadBuffer();
  } catch (...) {
    // Out of memory: the tables keep what was stored before the failure.
    return 0;
  }
}

std::int32_t LrcManager::LoadText(std::string_view bytes) {
  const EmptyTablesReleased atEnd{store_};
  // Bytes of the store's own are copied first: the load empties the store.
  std::string own;
  try {
    if (store_.HoldsBytes(bytes)) bytes = own.assign(bytes);
  } catch (...) {
    ClearTables();
    return 0;
  }
  ClearTables();
  try {
    store_.TakeBuffer(bytes.size());
    std::copy(bytes.begin(), bytes.end(), store_.file.get());
    return LoadBuffer();
  } catch (...) {
    return 0;
  }
}

// Loads the read buffer's bytes: decoded when texts are UTF-8, the
// tokenizer, then the builder.
std::int32_t LrcManager::LoadBuffer() {
  ReadText();
  try {
    TokenizeFile(store_, observer_);  // which reads the offset tags as well
  } catch (...) {
    store_.Settle();  // the tables keep, in order, what was stored before the failure
    throw;
  }
  const bool settled = store_.Settle();
  const bool built = BuildLines(store_, observer_) == BuildResult::kBuilt;
  const bool weighed = !store_.utf8Text || text_decoding::MakeWeightIndexes(store_);
  // Memory that ran out while the tables settled, the build made the part
  // index or the weights were indexed fails the load too, as it does anywhere
  // else in the load.
  return settled && built && store_.index.ready() && weighed ? 1 : 0;
}

// The file buffer holds the file's bytes: in UTF-8 text they are decoded.
void LrcManager::ReadText() {
  textRead_ = true;
  if (encodingSetting_ != sonvex::text::kUtf8) return;
  foundEncoding_ =
      text_decoding::FindEncoding(std::string_view(store_.file.get(), store_.fileSize));
  text_decoding::DecodeFileBuffer(store_, foundEncoding_);
  store_.utf8Text = true;
}

std::int32_t LrcManager::SetTextEncoding(std::int32_t codePage) {
  if (codePage != text_decoding::kFileBytes && codePage != sonvex::text::kUtf8) return -1;
  return std::exchange(encodingSetting_, codePage);
}

// Bytes that were not decoded are still in the file buffer, where the code
// page is found when it is first asked for.
text_decoding::FoundEncoding LrcManager::FoundEncoding() const {
  if (textRead_ && foundEncoding_.codePage == 0) {
    foundEncoding_ =
        text_decoding::FindEncoding(std::string_view(store_.file.get(), store_.fileSize));
  }
  return foundEncoding_;
}

// ---- queries ----

std::int32_t LrcManager::ShowLyric(std::int32_t timeMs) const {
  return queries::ShowLyric(store_, timeMs);
}

KaraokePosition LrcManager::ShowLyric2(std::int32_t timeMs) const {
  return queries::ShowLyric2(store_, timeMs, follow_);
}

std::string LrcManager::GetLyric(std::int32_t n, std::size_t limit) const {
  return queries::GetLyric(store_, n, limit);
}

std::uint64_t LrcManager::LyricLength(std::int32_t n, std::uint64_t cap) const {
  return queries::LyricLength(store_, n, cap);
}

std::size_t LrcManager::WriteLyric(std::int32_t n, char* out, std::size_t room) const {
  return queries::WriteLyric(store_, n, out, room);
}

std::int32_t LrcManager::TextCount(std::int32_t position) const {
  return time_texts::TextCount(store_, position);
}

std::optional<std::string> LrcManager::TimeText(std::int32_t position, std::int32_t k) const {
  return time_texts::ShownText(store_, position, k);
}

// ---- read access ----

const std::string& LrcManager::filePath() const {
  static const std::string none;
  const std::string* narrow = std::get_if<std::string>(&path_);
  return narrow != nullptr ? *narrow : none;
}
