// Helpers shared by the unit tests: fixture files on disk and short names.
#ifndef SONVEX_TEST_SUPPORT_H
#define SONVEX_TEST_SUPPORT_H

#include <string>
#include <string_view>

#include "../common/temp_folder.h"
#include "Lrcmanager.h"

namespace testing_support {

using ::TempFile;

inline std::string FixturePath(std::string_view name) {
  return std::string(SONVEX_SOURCE_DIR) + "/tests/fixtures/" + std::string(name);
}

}  // namespace testing_support

#endif
