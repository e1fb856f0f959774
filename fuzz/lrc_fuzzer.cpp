// libFuzzer target: the input bytes become an LRC file, which is loaded into
// a store of its own and through the exports, every query is asked at the
// times that matter (every key, word time and part end, each +-1, and
// INT_MIN, -1, 0, INT_MAX), GetLyric for -2 up to the part or line count + 1,
// each answer compared with a plain walk over the tables, and the file is
// reloaded both ways. Any broken rule aborts, so that libFuzzer keeps the
// input as a crasher; ASan, UBSan and LeakSanitizer report the rest.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "input_check.h"

namespace {

// One file per fuzzing process, rewritten for every input; /dev/shm when there is one.
const std::string& InputPath() {
  static const std::string path = [] {
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(folder) + "/sonvex-fuzz-" + std::to_string(getpid()) + ".lrc";
  }();
  return path;
}

void RemoveInputFile() { std::remove(InputPath().c_str()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::atexit(RemoveInputFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = InputPath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
    std::fprintf(stderr, "sonvex fuzzer: cannot write %s\n", path.c_str());
    std::abort();
  }
  // At most 512 of the times that matter, and walks of at most 200000 line
  // visits: an input of many tags stays fast.
  const std::string problem = input_check::CheckFile(path, 512, 200000);
  if (!problem.empty()) {
    std::fprintf(stderr, "sonvex fuzzer: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
