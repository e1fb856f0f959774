// One input as the fuzzer takes it, and as the regression test replays what
// the fuzzer found: the file is loaded into a store of its own, whose tables
// must be those of the byte-at-a-time loader (reference_load.h), which must
// keep the rules of store_checks.h and answer every query as the plain walks
// over its tables do; a reload must give the same tables; and the exports, loading the
// same file into the module's store, must give the same answers (texts cut at
// 4095 bytes), also after ReloadLrc. Needs the exports unit (src/Sonvex.cpp)
// linked in.
#ifndef SONVEX_INPUT_CHECK_H
#define SONVEX_INPUT_CHECK_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "Lrcmanager.h"
#include "Sonvex.h"
#include "reference_load.h"
#include "store_checks.h"

namespace input_check {

// The exports give what the core gives, at the times and numbers that matter.
inline std::string CompareExports(const LrcManager& store, const std::vector<std::int32_t>& times,
                                  const char* when) {
  for (const std::int32_t t : times) {
    int index = -77;
    const int line = ShowLyric(t, &index);
    if (line != store.ShowLyric(t) || index != line) {
      return std::string(when) + ": ShowLyric(" + std::to_string(t) + ") of the export";
    }
    int v[6] = {-7, -7, -7, -7, -7, -7};
    ShowLyric2(t, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    if (KaraokePosition{v[0], v[1], v[2], v[3], v[4], v[5]} != store.ShowLyric2(t)) {
      return std::string(when) + ": ShowLyric2(" + std::to_string(t) + ") of the export";
    }
  }
  const std::int32_t last = store_checks::LastNumberToAsk(store);
  for (std::int32_t n = -2; n <= last; ++n) {
    if (std::string(GetLyric(n)) != store.GetLyric(n).substr(0, 4095)) {
      return std::string(when) + ": GetLyric(" + std::to_string(n) + ") of the export";
    }
  }
  return {};
}

// The first problem with the bytes, or the empty text, loaded as a text. At
// most `timeLimit` of the times that matter are asked (the four fixed ones
// always), and the plain walks cost at most `walkBudget` line visits.
inline std::string CheckBytes(std::string_view bytes, std::size_t timeLimit,
                              std::size_t walkBudget) {
  LrcManager store;
  const std::int32_t result = store.LoadText(bytes);
  std::string problem = store_checks::Check(store, result, timeLimit, walkBudget);
  if (!problem.empty()) return "load: " + problem;

  // The tables are those of the byte-at-a-time loader.
  problem = reference_load::Compare(store, result, reference_load::Load(bytes));
  if (!problem.empty()) return "the reference loader gives other " + problem;

  // A second load, into a store that holds other bytes and one that holds
  // these, gives the same tables: nothing of a load outlives it.
  LrcManager fresh;
  fresh.LoadText("[00:01.00]{M}<00:01.00>other<00:02.00>{W}bytes\n[ti:other]");
  if (fresh.LoadText(bytes) != result) return "a second load gave another result";
  if (!store_checks::SameTables(store, fresh)) return "a second load gave other tables";
  if (fresh.LoadText(bytes) != result || !store_checks::SameTables(store, fresh)) {
    return "loading the same bytes again gave other tables";
  }
  return {};
}

// The bytes of the file at path; none when it cannot be read.
inline std::string BytesOf(const std::string& path) {
  std::string bytes;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
      bytes.append(chunk, got);
    }
    std::fclose(file);
  }
  return bytes;
}

// CheckBytes for the file's bytes, then the file loaded by path, reloaded,
// and through the exports.
inline std::string CheckFile(const std::string& path, std::size_t timeLimit,
                             std::size_t walkBudget) {
  const std::string bytes = BytesOf(path);
  std::string problem = CheckBytes(bytes, timeLimit, walkBudget);
  if (!problem.empty()) return problem;

  LrcManager store;
  const std::int32_t result = store.LoadText(bytes);
  LrcManager fromFile;
  if (fromFile.LoadFile(path) != result) return "the load of the file gave another result";
  if (!store_checks::SameTables(store, fromFile)) return "the load of the file gave other tables";
  if (fromFile.Reload() != result) return "the reload gave another result";
  if (!store_checks::SameTables(store, fromFile)) return "the reload gave other tables";

  const std::vector<std::int32_t> times = store_checks::QueryTimes(store, timeLimit);
  if (LoadLrcFile(path.c_str()) != result) return "LoadLrcFile gave another result";
  problem = CompareExports(store, times, "after LoadLrcFile");
  if (!problem.empty()) return problem;
  if (ReloadLrc() != result) return "ReloadLrc gave another result";
  return CompareExports(store, times, "after ReloadLrc");
}

}  // namespace input_check

#endif
