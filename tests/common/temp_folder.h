// A fresh temporary folder for one test, removed with everything in it; and
// TempFile, such a folder holding one file.
#ifndef SONVEX_TEMP_FOLDER_H
#define SONVEX_TEMP_FOLDER_H

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

class TempFolder {
 public:
  TempFolder() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("sonvex-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string path() const { return path_.string(); }

  // Writes `bytes` to the file `name` in the folder, replacing what it held,
  // and returns its path.
  std::string Write(std::string_view name, std::string_view bytes) const {
    const std::string file = (path_ / std::string(name)).string();
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out != nullptr) {
      std::fwrite(bytes.data(), 1, bytes.size(), out);
      std::fclose(out);
    }
    return file;
  }

 private:
  std::filesystem::path path_;
};

// One file of `bytes` in a folder of its own.
class TempFile {
 public:
  explicit TempFile(std::string_view bytes, std::string_view name = "song.lrc")
      : name_(name), path_(folder_.Write(name_, bytes)) {}

  void Write(std::string_view bytes) const { folder_.Write(name_, bytes); }
  const std::string& path() const { return path_; }
  std::string folder() const { return folder_.path(); }

 private:
  TempFolder folder_;
  std::string name_;
  std::string path_;
};

#endif
