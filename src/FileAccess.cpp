#include "FileAccess.h"

#include <cstdint>
#include <limits>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#endif

namespace file_access {

namespace {

// The loader counts bytes in a signed 32-bit integer.
constexpr std::uint64_t kLargestCount = std::numeric_limits<std::int32_t>::max();

std::optional<std::size_t> CountableSize(std::uint64_t size) {
  if (size > kLargestCount) return std::nullopt;
  return static_cast<std::size_t>(size);
}

#ifdef _WIN32

template <typename Char>
bool IsSeparator(Char c) {
  return c == Char('\\') || c == Char('/');
}

// "X:\..." and "\\server\share\..." (also "\\?\..."). A path that starts with
// a letter, a ':' or two separators is ASCII there: no double-byte character
// can begin with those bytes or end in the ':'.
template <typename Char>
bool IsAbsolute(const std::basic_string<Char>& path) {
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) return true;
  const Char drive = path.empty() ? Char(0) : path[0];
  const bool letter =
      (drive >= Char('A') && drive <= Char('Z')) || (drive >= Char('a') && drive <= Char('z'));
  return letter && path.size() >= 3 && path[1] == Char(':') && IsSeparator(path[2]);
}

// A directory or a device by its attributes is not a file to read.
std::optional<std::size_t> RegularSize(const WIN32_FILE_ATTRIBUTE_DATA& data) {
  if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return std::nullopt;
  }
  return CountableSize((std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
}

FileHandle OnlyDiskFile(std::FILE* opened) {
  FileHandle file(opened);
  if (file) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file.get())));
    if (GetFileType(handle) != FILE_TYPE_DISK) file.reset();
  }
  return file;
}

DWORD FullPathName(const char* path, DWORD size, char* full) {
  return GetFullPathNameA(path, size, full, nullptr);
}
DWORD FullPathName(const wchar_t* path, DWORD size, wchar_t* full) {
  return GetFullPathNameW(path, size, full, nullptr);
}

template <typename Char>
void MakeAbsoluteWith(std::basic_string<Char>& path) noexcept {
  if (path.empty() || IsAbsolute(path)) return;
  try {
    const DWORD needed = FullPathName(path.c_str(), 0, nullptr);  // with its NUL
    if (needed == 0) return;
    std::basic_string<Char> full(needed, Char(0));
    const DWORD written = FullPathName(path.c_str(), needed, full.data());
    if (written == 0 || written >= needed) return;
    full.resize(written);
    path = std::move(full);
  } catch (...) {
    // No memory for the absolute form: the path stays as given.
  }
}

#endif

}  // namespace

#ifdef _WIN32

std::optional<std::size_t> RegularFileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return RegularSize(data);
}

std::optional<std::size_t> RegularFileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return RegularSize(data);
}

FileHandle OpenForReading(const std::string& path) {
  return OnlyDiskFile(std::fopen(path.c_str(), "rb"));
}

FileHandle OpenForReading(const std::wstring& path) {
  return OnlyDiskFile(_wfopen(path.c_str(), L"rb"));
}

std::size_t ReadInto(FileHandle& file, char* buffer, std::size_t size) noexcept {
  return std::fread(buffer, 1, size, file.get());
}

void MakeAbsolute(std::string& path) noexcept { MakeAbsoluteWith(path); }
void MakeAbsolute(std::wstring& path) noexcept { MakeAbsoluteWith(path); }

#else

std::optional<std::size_t> RegularFileSize(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
    return std::nullopt;
  }
  return CountableSize(static_cast<std::uint64_t>(status.st_size));
}

void FileHandle::reset() noexcept {
  if (descriptor_ >= 0) close(descriptor_);
  descriptor_ = -1;
}

FileHandle OpenForReading(const std::string& path) {
  int descriptor = -1;
  do {
    descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  return FileHandle(descriptor);
}

std::size_t ReadInto(FileHandle& file, char* buffer, std::size_t size) noexcept {
  // A read may deliver less than asked, a signal may cut it short: read on
  // until the size, the end of the file or an error.
  std::size_t delivered = 0;
  while (delivered < size) {
    const ssize_t got = read(file.get(), buffer + delivered, size - delivered);
    if (got > 0) {
      delivered += static_cast<std::size_t>(got);
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  return delivered;
}

void MakeAbsolute(std::string& path) noexcept {
  if (path.empty() || path.front() == '/') return;
  try {
    std::error_code error;
    const std::string folder = std::filesystem::current_path(error).string();
    if (error || folder.empty()) return;
    path.insert(0, folder.back() == '/' ? folder : folder + '/');
  } catch (...) {
    // No memory for the absolute form: the path stays as given.
  }
}

#endif

}  // namespace file_access
