// The exports unit: the module's one lyric store, the GetLyric result buffer,
// the entry point and the exported functions. See include/Sonvex.h.
//
// Each export forwards to the store and catches everything, so that no
// exception reaches the host: a load that fails returns 0, a query that fails
// answers as an empty store would.
#define SONVEX_BUILDING
#include "Sonvex.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "Lrcmanager.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
void SendDebugMessage(const char* message) { OutputDebugStringA(message); }
#else
// Linux has no debugger channel: the message goes to the host's hook, if any.
constinit SonvexDebugOutputFn debugOutput = nullptr;

void SendDebugMessage(const char* message) {
  if (debugOutput != nullptr) {
    debugOutput(message);
  }
}
#endif

// Constructed by the module's start-up before the entry point runs, destroyed
// at unload, when it sends "~LrcManager()!!" through SendDebugMessage.
LrcManager store(SendDebugMessage);

constexpr std::size_t ResultBufferSize = 4096;
std::array<char, ResultBufferSize> resultBuffer{};

// UTF-8 text is cut before a character that does not fit whole: the length
// of text[0, length) without the start of a character cut at its end.
std::size_t WholeCharacters(const char* text, std::size_t length) noexcept {
  if (length == 0) return 0;
  std::size_t start = length - 1;  // where the last character starts
  while (start > 0 && length - start < 4 &&
         (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
    --start;
  const auto lead = static_cast<unsigned char>(text[start]);
  const std::size_t size = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return start + size > length ? start : length;
}

void Store(int* target, std::int32_t value) noexcept {
  if (target != nullptr) {
    *target = value;
  }
}

// A buffer the host may not hand over: nothing is written, the answer is -1.
bool UnusableBuffer(const char* buffer, int size) noexcept {
  return size < 0 || (buffer == nullptr && size > 0);
}

// Copies text into the host's buffer as snprintf does: at most size - 1 bytes
// and a NUL. Returns the text's full length; -1 for a length beyond int.
int CopyOut(std::string_view text, char* buffer, int size) noexcept {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return -1;
  if (size > 0) {
    const std::size_t length = std::min(text.size(), static_cast<std::size_t>(size) - 1);
    if (length > 0) std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
  }
  return static_cast<int>(text.size());
}

// A load that fails before it opens a file: the tables are emptied and the
// path of the load before it stays. The empty path names no file, and that
// load throws nothing.
int FailedLoad() noexcept {
  try {
    store.LoadFile(std::string());
  } catch (...) {
  }
  return 0;
}

}  // namespace

extern "C" {

#ifdef _WIN32
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif

int SONVEX_CALL LoadLrcFile(const char* path) {
  // A null path is a load that fails: it empties the store as every load does.
  if (path == nullptr) return FailedLoad();
  try {
    return store.LoadFile(std::string(path)) == 1 ? 1 : 0;
  } catch (...) {
    return FailedLoad();  // the path could not be copied
  }
}

#ifdef _WIN32
int SONVEX_CALL LoadLrcFileW(const wchar_t* path) {
  if (path == nullptr) return FailedLoad();
  try {
    return store.LoadFile(std::wstring(path)) == 1 ? 1 : 0;
  } catch (...) {
    return FailedLoad();  // the path could not be copied
  }
}
#endif

int SONVEX_CALL ShowLyric(int timeMs, int* index) {
  std::int32_t position = 0;  // an empty store's answer, kept if the query fails
  try {
    position = store.ShowLyric(timeMs);
  } catch (...) {
  }
  Store(index, position);
  return position;
}

void SONVEX_CALL ShowLyric2(int timeMs, int* currentPart, int* currentPercent, int* currentRole,
                            int* nextPart, int* nextPercent, int* nextRole) {
  KaraokePosition position;
  try {
    position = store.ShowLyric2(timeMs);
  } catch (...) {
    position = KaraokePosition{.currentPart = 1};
  }
  Store(currentPart, position.currentPart);
  Store(currentPercent, position.currentPercent);
  Store(currentRole, position.currentRole);
  Store(nextPart, position.nextPart);
  Store(nextPercent, position.nextPercent);
  Store(nextRole, position.nextRole);
}

char* SONVEX_CALL GetLyric(int n) {
  std::size_t length = 0;  // the empty text, kept if the query fails
  try {
    // The text's first bytes go straight into the buffer.
    length = store.WriteLyric(n, resultBuffer.data(), ResultBufferSize - 1);
    if (store.utf8Text()) length = WholeCharacters(resultBuffer.data(), length);
  } catch (...) {
  }
  resultBuffer[length] = '\0';
  return resultBuffer.data();
}

int SONVEX_CDECL ReloadLrc(void) {
  try {
    // The reload answers a path it has no memory to copy itself, as a failed load.
    return store.Reload() == 1 ? 1 : 0;
  } catch (...) {
    return FailedLoad();
  }
}

int SONVEX_CALL CopyLyric(int n, char* buffer, int size) {
  if (UnusableBuffer(buffer, size)) return -1;
  try {
    // Measured only as far as an int answers: a longer text answers INT_MAX,
    // which says it was cut, whatever the size of the host's buffer.
    constexpr std::uint64_t kMost = INT_MAX;
    const std::uint64_t length = store.LyricLength(n, kMost + 1);
    if (size > 0) {
      const auto room =
          static_cast<std::size_t>(std::min(length, static_cast<std::uint64_t>(size - 1)));
      buffer[store.WriteLyric(n, buffer, room)] = '\0';
    }
    return static_cast<int>(std::min(length, kMost));
  } catch (...) {
    return CopyOut({}, buffer, size);  // no memory for the query: as an empty store
  }
}

int SONVEX_CALL GetIdTag(const char* name, char* buffer, int size) {
  if (UnusableBuffer(buffer, size) || name == nullptr || *name == '\0') return -1;
  try {
    const auto& tags = store.idTags();
    const auto found = tags.find(std::string_view(name));
    if (found == tags.end()) return -1;
    return CopyOut(std::string_view(found->second), buffer, size);
  } catch (...) {
    return -1;  // a failed query answers as an empty store
  }
}

int SONVEX_CALL GetLyricTextCount(int index) {
  try {
    return store.TextCount(index);
  } catch (...) {
    return 0;
  }
}

int SONVEX_CALL CopyLyricText(int index, int k, char* buffer, int size) {
  if (UnusableBuffer(buffer, size)) return -1;
  try {
    const std::optional<std::string> text = store.TimeText(index, k);
    return text ? CopyOut(*text, buffer, size) : -1;
  } catch (...) {
    return -1;  // no memory to build the text: nothing is written
  }
}

int SONVEX_CALL GetTimeOffset(void) { return store.timeOffset(); }

int SONVEX_CALL SetTextEncoding(int codePage) { return store.SetTextEncoding(codePage); }

int SONVEX_CALL GetTextEncoding(void) { return store.TextEncoding(); }

#ifndef _WIN32
void SonvexSetDebugOutput(SonvexDebugOutputFn output) { debugOutput = output; }
#endif

}  // extern "C"
