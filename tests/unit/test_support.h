// Helpers shared by the unit tests: fixture and corpus files on disk, and the
// loop that loads each case of a table.
#ifndef SONVEX_TEST_SUPPORT_H
#define SONVEX_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "../common/temp_folder.h"
#include "Lrcmanager.h"

namespace testing_support {

using ::TempFile;

inline std::string FixturePath(std::string_view name) {
  return std::string(SONVEX_SOURCE_DIR) + "/tests/fixtures/" + std::string(name);
}

inline std::string CorpusPath(std::string_view name) {
  return std::string(SONVEX_CORPUS_DIR) + "/" + std::string(name);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Loads each case's bytes into a fresh store and expects answer(store) to be
// the case's expected member.
template <typename Case, std::size_t N, typename Expected, typename Answer>
void ExpectAnswerOfEachLoad(const Case (&cases)[N], Expected Case::*expected, Answer answer) {
  for (const Case& c : cases) {
    LrcManager store;
    store.LoadText(c.bytes);
    EXPECT_EQ(answer(store), c.*expected) << c.name;
  }
}

}  // namespace testing_support

// A test that reads a corpus file is skipped where the corpus is not beside
// the checkout (a macro: GTEST_SKIP returns from the test itself).
#define SKIP_WITHOUT_CORPUS(name)                                  \
  if (!std::filesystem::exists(testing_support::CorpusPath(name))) \
  GTEST_SKIP() << "no corpus: " << (name)

#endif
