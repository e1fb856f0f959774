// Hostile paths and files that are not what they seem: each has a clear
// outcome, the load never hangs (only regular files are read), and nothing of
// the file loaded before survives. A load that fails before it opened a file
// keeps the path of the load before it, for ReloadLrc.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "../common/temp_folder.h"
#include "Lrcmanager.h"
#include "Sonvex.h"
#include "alloc_hook.h"
#include "store_checks.h"

namespace {

const std::string kDuet = SONVEX_SOURCE_DIR "/tests/robustness/fixtures/duet-words.lrc";

bool IsEmpty(const LrcManager& store) {
  return store.sourceLines().empty() && store.idTags().empty() && store.timedTexts().empty() &&
         store.lyricLines().empty();
}

// Loads path into a store that held the duet, and through the exports after
// the duet: the load gives 0, every table is empty, the path of the duet stays
// for the reload, and every query answers as an empty store.
void ExpectRefused(const std::string& path) {
  LrcManager store;
  ASSERT_EQ(store.LoadFile(kDuet), 1);
  EXPECT_EQ(store.LoadFile(path), 0);
  EXPECT_TRUE(IsEmpty(store));
  EXPECT_EQ(store.filePath(), kDuet);
  EXPECT_EQ(store_checks::Check(store, 0), "");
  EXPECT_EQ(store.Reload(), 1);

  ASSERT_EQ(LoadLrcFile(kDuet.c_str()), 1);
  EXPECT_EQ(LoadLrcFile(path.c_str()), 0);
  EXPECT_EQ(std::string(GetLyric(-1)), "");
  EXPECT_EQ(ShowLyric(1000, nullptr), 0);
  EXPECT_EQ(ReloadLrc(), 1);  // the duet again
}

// The duet at path loads and reloads, in a store and through the exports.
void ExpectLoads(const std::string& path) {
  LrcManager store;
  EXPECT_EQ(store.LoadFile(path), 1);
  EXPECT_EQ(store.filePath(), path);
  EXPECT_EQ(store.Reload(), 1);
  EXPECT_EQ(LoadLrcFile(path.c_str()), 1);
  EXPECT_EQ(ReloadLrc(), 1);
}

// The load of path on a thread of its own, given `seconds` to answer. A load
// that hangs fails the test, and `release` is called to let it go.
std::int32_t LoadWithDeadline(const std::string& path, int seconds, void (*release)(const char*)) {
  auto load = std::async(std::launch::async, [&path] {
    LrcManager store;
    return store.LoadFile(path);
  });
  if (load.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
    ADD_FAILURE() << "the load of " << path << " hangs";
    if (release != nullptr) release(path.c_str());
  }
  return load.get();
}

// ---- paths ----

TEST(HostilePath, TheEmptyPathIsRefused) { ExpectRefused(""); }

TEST(HostilePath, AMissingFileIsRefused) {
  TempFolder folder;
  ExpectRefused(folder.path() + "/missing.lrc");
  ExpectRefused("/nonexistent-sonvex-folder/missing.lrc");
}

TEST(HostilePath, ADirectoryIsRefused) {
  TempFolder folder;
  ExpectRefused(folder.path());
  ExpectRefused(folder.path() + "/");
  ExpectRefused("/");
}

TEST(HostilePath, APathLongerThanTheSystemTakesIsRefused) {
  // 1 MiB of path, and one just past PATH_MAX (4096 on Linux).
  ExpectRefused(std::string(1u << 20, 'a'));
  ExpectRefused("/" + std::string(4200, 'b') + ".lrc");
  std::string deep = "/tmp";
  while (deep.size() < 5000) deep += "/" + std::string(200, 'c');
  ExpectRefused(deep + "/song.lrc");
}

TEST(HostilePath, ALongPathThatExistsLoads) {
  // Nested folders of 200-byte names, to a path of about 4000 bytes.
  TempFolder folder;
  std::string path = folder.path();
  while (path.size() < 3800) {
    path += "/" + std::string(200, 'd');
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path.size();
  }
  path += "/song.lrc";
  ASSERT_TRUE(std::filesystem::copy_file(kDuet, path));
  ExpectLoads(path);
}

TEST(HostilePath, BytesOf0x80AndAboveAreHandedOnAsTheyAre) {
  // A Big5 name, Latin-1 bytes and bytes that are no UTF-8 at all.
  TempFolder folder;
  for (const std::string name : {"\xA8\x6B\xA4\x6B.lrc", "chanson-\xE9t\xE9.lrc",
                                 "\x80\xFF\xC0.lrc", "[00:01.00]{W}<.lrc"}) {
    SCOPED_TRACE(name);
    const std::string path = folder.path() + "/" + name;
    ASSERT_TRUE(std::filesystem::copy_file(kDuet, path));
    ExpectLoads(path);
    // The same bytes for a file that is not there.
    ExpectRefused(folder.path() + "/missing-" + name);
  }
}

TEST(HostilePath, ARelativePathIsKeptInItsAbsoluteForm) {
  // The host changes its folder after the load, as file dialogs do: the
  // reload opens the same file.
  TempFolder folder;
  ASSERT_EQ(::mkdir((folder.path() + "/sub").c_str(), 0755), 0);
  ASSERT_TRUE(std::filesystem::copy_file(kDuet, folder.path() + "/song.lrc"));
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  const std::string here = std::filesystem::current_path().string();
  for (const std::string relative : {"song.lrc", "./song.lrc", "sub/../song.lrc"}) {
    SCOPED_TRACE(relative);
    std::filesystem::current_path(here);
    LrcManager store;
    EXPECT_EQ(store.LoadFile(relative), 1);
    EXPECT_EQ(store.filePath(), here + "/" + relative);
    EXPECT_EQ(LoadLrcFile(relative.c_str()), 1);
    std::filesystem::current_path("/");
    EXPECT_EQ(store.Reload(), 1);
    EXPECT_EQ(ReloadLrc(), 1);
    EXPECT_NE(std::string(GetLyric(-1)), "");
  }
  std::filesystem::current_path(before);
}

TEST(HostilePath, SymbolicLinksAreFollowedToWhatTheyName) {
  TempFolder folder;
  const std::string link = folder.path() + "/link.lrc";
  ASSERT_EQ(::symlink(kDuet.c_str(), link.c_str()), 0);
  LrcManager store;
  EXPECT_EQ(store.LoadFile(link), 1);
  // A link to nothing, and a loop of links.
  const std::string dangling = folder.path() + "/dangling.lrc";
  ASSERT_EQ(::symlink((folder.path() + "/nothing.lrc").c_str(), dangling.c_str()), 0);
  ExpectRefused(dangling);
  const std::string loopA = folder.path() + "/a.lrc";
  const std::string loopB = folder.path() + "/b.lrc";
  ASSERT_EQ(::symlink(loopB.c_str(), loopA.c_str()), 0);
  ASSERT_EQ(::symlink(loopA.c_str(), loopB.c_str()), 0);
  ExpectRefused(loopA);
}

// ---- files that are not regular ----

void OpenFifoForWriting(const char* path) {
  // A writer that comes and goes ends a reader's wait.
  const int fd = ::open(path, O_WRONLY | O_NONBLOCK);
  if (fd >= 0) ::close(fd);
}

TEST(HostilePath, AFifoIsRefusedWithoutWaitingForAWriter) {
  TempFolder folder;
  const std::string fifo = folder.path() + "/fifo.lrc";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(LoadWithDeadline(fifo, 10, OpenFifoForWriting), 0);
  ExpectRefused(fifo);
  // A link to it too.
  const std::string link = folder.path() + "/fifo-link.lrc";
  ASSERT_EQ(::symlink(fifo.c_str(), link.c_str()), 0);
  EXPECT_EQ(LoadWithDeadline(link, 10, OpenFifoForWriting), 0);
}

TEST(HostilePath, DeviceNodesAreRefused) {
  // /dev/zero and /dev/urandom never end; /dev/tty may wait for a terminal.
  for (const char* device : {"/dev/null", "/dev/zero", "/dev/urandom", "/dev/tty"}) {
    SCOPED_TRACE(device);
    if (!std::filesystem::exists(device)) continue;
    EXPECT_EQ(LoadWithDeadline(device, 10, nullptr), 0);
    ExpectRefused(device);
  }
}

TEST(HostilePath, AFileWhoseStatusSaysNoBytesIsReadAsEmpty) {
  // Files of /proc are regular files of size 0 that have bytes to read: the
  // one read of S = 0 bytes reads nothing, and the store stays empty.
  LrcManager store;
  EXPECT_EQ(store.LoadFile("/proc/self/status"), 1);
  EXPECT_TRUE(IsEmpty(store));
}

// ---- files that cannot be read ----

// The load of path as the user nobody, in a child process: root reads any file.
int LoadAsNobody(const std::string& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    LrcManager store;
    const std::int32_t result = store.LoadFile(path);
    ::_exit(result == 0 && IsEmpty(store) && store.filePath().empty() ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(HostilePath, AFileThatCannotBeOpenedIsRefused) {
  TempFolder folder;
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  const std::string path = folder.path() + "/locked.lrc";
  ASSERT_TRUE(std::filesystem::copy_file(kDuet, path));
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  EXPECT_EQ(LoadAsNobody(path), 0) << "as nobody, the load gave 1, kept tables or set the path";
  // A readable file in a folder that cannot be searched: the status query fails.
  const std::string closed = folder.path() + "/closed";
  ASSERT_EQ(::mkdir(closed.c_str(), 0755), 0);
  ASSERT_TRUE(std::filesystem::copy_file(kDuet, closed + "/song.lrc"));
  ASSERT_EQ(::chmod(closed.c_str(), 0), 0);
  EXPECT_EQ(LoadAsNobody(closed + "/song.lrc"), 0);
  ::chmod(closed.c_str(), 0755);  // so that the folder can be removed
}

// ---- files that change under the load ----

std::string changingFile;
off_t changedSize = 0;
std::size_t bufferSize = 0;

void ResizeFile(std::size_t size) {
  bufferSize = size;
  EXPECT_EQ(::truncate(changingFile.c_str(), changedSize), 0);
}

// Loads a file of `bytes` that is cut (or extended with NUL bytes) to
// `changed` bytes between the status query and the read: at the first
// allocation of the load, its buffer.
void LoadChanging(LrcManager& store, const std::string& bytes, off_t changed) {
  TempFolder folder;
  changingFile = folder.Write("changing.lrc", bytes);
  changedSize = changed;
  bufferSize = 0;
  std::string argument = changingFile;  // the caller's copy is made before
  alloc_hook::CallAt(1, ResizeFile);
  EXPECT_EQ(store.LoadFile(std::move(argument)), 1);
  EXPECT_EQ(bufferSize, bytes.size() + 1) << "the first allocation was not the file buffer";
}

TEST(HostilePath, AFileThatShrinksBeforeTheReadLoadsWhatTheReadDelivers) {
  const std::string bytes = "[00:01.00]first\n[00:02.00]second\n[00:03.00]third\n";
  LrcManager store;
  LoadChanging(store, bytes, 27);  // up to "[00:02.00]s"
  EXPECT_EQ(store.sourceLines(), (std::vector<std::string>{"[00:01.00]first", "[00:02.00]s"}));
  EXPECT_EQ(store.timedTexts().size(), 2u);
  EXPECT_EQ(store.GetLyric(2), "s");
  EXPECT_EQ(store_checks::Check(store, 1), "");
  // Cut to nothing: an empty store. A fresh one, whose first allocation is
  // its read buffer (a store reuses the buffer of its last load).
  LrcManager fresh;
  LoadChanging(fresh, bytes, 0);
  EXPECT_TRUE(IsEmpty(fresh));
}

TEST(HostilePath, AFileThatGrowsBeforeTheReadLoadsTheBytesItHadAtTheStatusQuery) {
  const std::string bytes = "[00:01.00]first\n";
  LrcManager store;
  LoadChanging(store, bytes, 1 << 20);  // a MiB of NUL bytes added: never read
  EXPECT_EQ(store.sourceLines(), std::vector<std::string>{"[00:01.00]first"});
  EXPECT_EQ(store_checks::Check(store, 1), "");
}

// ---- files too large for the loader ----

// A sparse file of `size` bytes at path: no disk is used.
void MakeSparseFile(const std::string& path, off_t size) {
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

TEST(HostilePath, AFileOf2GiBOrMoreIsRefusedAtOnce) {
  // The load reads none of it.
  TempFolder folder;
  const std::string path = folder.path() + "/huge.lrc";
  for (const off_t size : {off_t{2147483648}, off_t{5} << 30}) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    MakeSparseFile(path, size);
    const auto begin = std::chrono::steady_clock::now();
    ExpectRefused(path);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
  }
}

TEST(HostilePath, AFileOf2GiBLessOneByteTakesTheRoadOfEveryFile) {
  // Under 2 GiB, the status query takes it and its path is recorded; its
  // buffer of S + 1 bytes is beyond the 32-bit byte count: 0, nothing read.
  TempFolder folder;
  const std::string path = folder.path() + "/huge.lrc";
  MakeSparseFile(path, off_t{2147483647});
  LrcManager store;
  ASSERT_EQ(store.LoadFile(kDuet), 1);
  EXPECT_EQ(store.LoadFile(path), 0);
  EXPECT_TRUE(IsEmpty(store));
  EXPECT_EQ(store.filePath(), path);
  EXPECT_EQ(store_checks::Check(store, 0), "");
  // A reload tries that file again, not the one before it.
  EXPECT_EQ(store.Reload(), 0);
  EXPECT_EQ(store.filePath(), path);

  ASSERT_EQ(LoadLrcFile(kDuet.c_str()), 1);
  EXPECT_EQ(LoadLrcFile(path.c_str()), 0);
  EXPECT_EQ(std::string(GetLyric(-1)), "");
  EXPECT_EQ(ReloadLrc(), 0);
  // Once the file is a song again, the reload reads it.
  std::filesystem::remove(path);
  ASSERT_TRUE(std::filesystem::copy_file(kDuet, path));
  EXPECT_EQ(ReloadLrc(), 1);
  EXPECT_EQ(store.Reload(), 1);
}

}  // namespace
