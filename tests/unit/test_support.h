// Helpers shared by the unit tests: fixture files on disk and short names.
#ifndef SONVEX_TEST_SUPPORT_H
#define SONVEX_TEST_SUPPORT_H

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "Lrcmanager.h"

namespace testing_support {

// A file in a fresh temporary folder, removed with the object.
class TempFile {
 public:
  explicit TempFile(std::string_view bytes, std::string_view name = "song.lrc") {
    static int counter = 0;
    folder_ = std::filesystem::temp_directory_path() /
              ("sonvex-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(folder_);
    path_ = (folder_ / std::string(name)).string();
    Write(bytes);
  }
  ~TempFile() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  void Write(std::string_view bytes) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string& path() const { return path_; }
  std::string folder() const { return folder_.string(); }

 private:
  std::filesystem::path folder_;
  std::string path_;
};

inline std::string FixturePath(std::string_view name) {
  return std::string(SONVEX_SOURCE_DIR) + "/tests/fixtures/" + std::string(name);
}

}  // namespace testing_support

#endif
