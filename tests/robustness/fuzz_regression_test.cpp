// The fuzzer's inputs as regression tests: every crasher it found
// (fixtures/fuzz/), its seeds (fuzz/seeds/), and the shared corpus read in
// place (its copyleft/ files are not copied into the project), each checked
// as the fuzzer checks an input (input_check.h), with no limit on the times
// asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "input_check.h"

namespace {

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> files;
  if (!std::filesystem::is_directory(folder)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() != ".md") {
      files.push_back(entry.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

void CheckEvery(const std::string& folder, std::size_t atLeast) {
  const std::vector<std::string> files = FilesIn(folder);
  EXPECT_GE(files.size(), atLeast) << folder;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    EXPECT_EQ(input_check::CheckFile(file, static_cast<std::size_t>(-1), 50000000), "");
  }
}

TEST(FuzzRegression, EveryCrasherFound) {
  CheckEvery(SONVEX_SOURCE_DIR "/tests/robustness/fixtures/fuzz", 1);
}

TEST(FuzzRegression, EverySeedOfTheFuzzer) {
  CheckEvery(SONVEX_SOURCE_DIR "/fuzz/seeds/edge", 30);
  CheckEvery(SONVEX_SOURCE_DIR "/fuzz/seeds/corpus", 30);
}

TEST(FuzzRegression, TheSharedCorpusInPlace) {
  if (!std::filesystem::is_directory(SONVEX_CORPUS_DIR)) GTEST_SKIP() << "no shared corpus";
  CheckEvery(SONVEX_CORPUS_DIR, 30);
  CheckEvery(SONVEX_CORPUS_DIR "/copyleft", 20);
}

}  // namespace
