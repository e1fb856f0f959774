// What a load asks of the file system: whether a path names a regular file
// and its size, opening it for reading, the buffer its bytes go into, and the
// absolute form of its path. POSIX calls on Linux; on Windows the Win32 file
// API, which reads the double-byte names of the ANSI code page as names and
// also takes UTF-16 paths.
#ifndef SONVEX_FILEACCESS_H
#define SONVEX_FILEACCESS_H

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace file_access {

#ifdef _WIN32
struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;
#else
// An open file descriptor, closed when the handle goes: a load reads its file
// in one call into its own buffer, so no stream and no stream buffer.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int descriptor) : descriptor_(descriptor) {}
  FileHandle(FileHandle&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      reset();
      descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { reset(); }

  explicit operator bool() const { return descriptor_ >= 0; }
  int get() const { return descriptor_; }
  void reset() noexcept;

 private:
  int descriptor_ = -1;
};
#endif

// The size in bytes of the regular file at path; nothing for a missing file,
// a directory, a device or a FIFO (which could block the open), and for a
// file beyond the loader's signed 32-bit byte count (2^31 bytes or more).
std::optional<std::size_t> RegularFileSize(const std::string& path);

// The file at path opened for reading in binary mode, or null. On Windows a
// handle that is not a disk file (a console, a pipe) is closed and refused.
FileHandle OpenForReading(const std::string& path);

// Reads the opened file from where it stands into buffer: size bytes, or
// fewer when the file ends sooner or a read fails. Returns how many it read.
std::size_t ReadInto(FileHandle& file, char* buffer, std::size_t size) noexcept;

// Makes a relative path absolute, against the current folder, so that it
// names the same file after the host changes its folder. A path that is
// absolute already stays as given, byte for byte (no allocation); without
// memory or a current folder, a relative one does too.
void MakeAbsolute(std::string& path) noexcept;

// A path as a load was given it: narrow bytes, or on Windows also UTF-16.
#ifdef _WIN32
using AnyPath = std::variant<std::string, std::wstring>;
#else
using AnyPath = std::variant<std::string>;
#endif

#ifdef _WIN32
// The same for UTF-16 paths.
std::optional<std::size_t> RegularFileSize(const std::wstring& path);
FileHandle OpenForReading(const std::wstring& path);
void MakeAbsolute(std::wstring& path) noexcept;
#endif

}  // namespace file_access

#endif
