// The lyric store as the exports and the tools use it: the loads (a file by
// its narrow or its UTF-16 path, the reload, bytes in memory), the three
// queries, and read access to the tables. It owns the flat store and hands it
// to the stages in turn: the tokenizer, the builder, the queries.
#ifndef SONVEX_LRCMANAGER_H
#define SONVEX_LRCMANAGER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "FileAccess.h"
#include "FlatStore.h"
#include "LoadObserver.h"
#include "LyricTypes.h"
#include "Queries.h"
#include "SortedTable.h"
#include "TextDecoding.h"

// Receives the store's one debug message ("~LrcManager()!!") when it is destroyed.
using DebugSink = void (*)(const char* message);

class LrcManager {
 public:
  // Value tables, for tests and tools that want a copy that owns its texts.
  using LineTable = ::LineTable;
  using IdTagTable = SortedTable<std::string, std::string>;
  using TimedTextTable = SortedTable<std::int32_t, std::string>;

  explicit LrcManager(DebugSink debugSink = nullptr);
  ~LrcManager();
  LrcManager(const LrcManager&) = delete;
  LrcManager& operator=(const LrcManager&) = delete;

  // ---- loads ----
  // Each returns 1 when the text was read and every line was built, else 0,
  // and empties the tables first, whatever happens after. A load that opens
  // its file records its path, made absolute, for the reload; one that does
  // not keeps the path of the load before it.
  std::int32_t LoadFile(std::string path);
#ifdef _WIN32
  // The same for a UTF-16 path; filePath is empty after it.
  std::int32_t LoadFile(std::wstring path);
#endif
  // Loads the recorded path again.
  std::int32_t Reload();
  // Loads the bytes as the content of a file: what LoadFile does once it has
  // read its file. The recorded path stays as it is.
  std::int32_t LoadText(std::string_view bytes);

  // ---- text encoding ----
  // 0 (the default): texts are the file's bytes. 65001: every later load
  // decodes its file and every text answer is UTF-8. Returns the setting
  // before the call; any other value answers -1 and changes nothing.
  std::int32_t SetTextEncoding(std::int32_t codePage);
  // The code page the last load found its text in, in either setting; 0 when
  // no load read a text.
  std::int32_t TextEncoding() const { return FoundEncoding().codePage; }
  // The same with how it was found, for the tools.
  text_decoding::FoundEncoding FoundEncoding() const;

  // ---- queries: read-only, answer from whatever the tables hold ----
  std::int32_t ShowLyric(std::int32_t timeMs) const;
  KaraokePosition ShowLyric2(std::int32_t timeMs) const;
  // The text for n; with a limit, only its first `limit` bytes, which is all
  // that is built.
  std::string GetLyric(std::int32_t n, std::size_t limit = std::string::npos) const;
  // The same text measured, counted up to cap, and written into the caller's
  // buffer (its first `room` bytes, no NUL), without building it.
  std::uint64_t LyricLength(std::int32_t n, std::uint64_t cap) const;
  std::size_t WriteLyric(std::int32_t n, char* out, std::size_t room) const;
  // How many texts the time at `position` (from 1, as ShowLyric counts) has;
  // 0 for a position that names no time.
  std::int32_t TextCount(std::int32_t position) const;
  // Text k of them, from 0 in the file's order, as its line shows it: the
  // last is the line's own. None for a position or k that names no text.
  std::optional<std::string> TimeText(std::int32_t position, std::int32_t k) const;

  // ---- read access, for tests and tools ----
  // The recorded path when it is a narrow one, else empty.
  const std::string& filePath() const;
  // The file's "[offset:N]" in ms (the last well-formed one), 0 when it has
  // none: a positive offset makes the lyrics come sooner, so the lyrics'
  // time for a playback time t is t + timeOffset().
  std::int32_t timeOffset() const { return store_.timeOffset; }
  // Whether the texts are the file's decoded to UTF-8 (SetTextEncoding).
  bool utf8Text() const { return store_.utf8Text; }
  // Line n of the file is sourceLines()[n - 1]: line numbers run from 1 without gaps.
  SourceLineView sourceLines() const { return SourceLineView(store_); }
  IdTagView idTags() const { return IdTagView(store_); }
  TimedTextView timedTexts() const { return TimedTextView(store_); }
  // The built lines, as values made on request.
  std::size_t lineCount() const { return store_.lines.size(); }
  std::pair<std::int32_t, LyricLine> lyricLine(std::size_t i) const { return LineValue(store_, i); }
  LineTable lyricLines() const { return LineValues(store_); }

  // The observer that hears the passes of the loads that follow; nullptr for
  // none. The store does not own it.
  void SetObserver(LoadObserver* observer) { observer_ = observer; }

  // What the store holds, in bytes of its arrays' capacity, for tests of its size.
  std::size_t MemoryInUse() const { return store_.MemoryInUse(); }

 private:
  void ClearTables() noexcept;
  template <typename Path>
  std::int32_t LoadPath(Path path);
  std::int32_t ReadOpened(file_access::FileHandle file, std::size_t size);
  std::int32_t LoadBuffer();
  void ReadText();

  DebugSink debugSink_;
  LoadObserver* observer_ = nullptr;
  // The path of the last load that opened its file, as it was given. Destroyed
  // after the store's tables.
  file_access::AnyPath path_;
  FlatStore store_;
  mutable queries::FollowHint follow_;
  std::int32_t encodingSetting_ = 0;
  // Whether the last load read a text, and the code page found in it: found
  // at the load in UTF-8 text, else on the first question (0 until then).
  bool textRead_ = false;
  mutable text_decoding::FoundEncoding foundEncoding_;
};

#endif
