// The exports unit: the module's one lyric store, the GetLyric result buffer,
// the entry point and the five exported functions. See include/Sonvex.h.
//
// Each export forwards to the store and catches everything, so that no
// exception reaches the host: a load that fails returns 0, a query that fails
// answers as an empty store would.
#define SONVEX_BUILDING
#include "Sonvex.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>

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

// Copies at most ResultBufferSize - 1 bytes of text and a NUL into the buffer.
char* FillResultBuffer(const std::string& text) noexcept {
  const std::size_t length = std::min(text.size(), ResultBufferSize - 1);
  std::memcpy(resultBuffer.data(), text.data(), length);
  resultBuffer[length] = '\0';
  return resultBuffer.data();
}

void Store(int* target, std::int32_t value) noexcept {
  if (target != nullptr) {
    *target = value;
  }
}

}  // namespace

extern "C" {

#ifdef _WIN32
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif

int SONVEX_CALL LoadLrcFile(const char* path) {
  if (path == nullptr) {
    return 0;
  }
  try {
    return store.LoadFile(std::string(path)) == 1 ? 1 : 0;
  } catch (...) {
    // The path could not be copied. The load still empties the store, as
    // every load does: the empty path names no file, and that load throws nothing.
    try {
      store.LoadFile(std::string());
    } catch (...) {
    }
    return 0;
  }
}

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
  try {
    return FillResultBuffer(store.GetLyric(n));
  } catch (...) {
    resultBuffer[0] = '\0';
    return resultBuffer.data();
  }
}

int SONVEX_CDECL ReloadLrc(void) {
  try {
    return store.Reload();
  } catch (...) {
    return 0;
  }
}

#ifndef _WIN32
void SonvexSetDebugOutput(SonvexDebugOutputFn output) { debugOutput = output; }
#endif

}  // extern "C"
