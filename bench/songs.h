// Generated LRC songs for the benchmarks: a typical song and long files in
// the same style (ID tags, a time tag per line, word tags, now and then a duet).
#ifndef SONVEX_BENCH_SONGS_H
#define SONVEX_BENCH_SONGS_H

#include <cstdint>
#include <string>

namespace bench {

// An LRC text of `lines` timed lines, one every stepMs milliseconds, CR LF line ends.
std::string MakeSong(std::int64_t lines, std::int32_t stepMs);

// The typical song: 60 lines, about 3 KB.
inline std::string TypicalSong() { return MakeSong(60, 3000); }

// The long files: one line every 2 s keeps 10^6 lines inside the 32-bit range of milliseconds.
constexpr std::int32_t kLongStepMs = 2000;

}  // namespace bench

#endif
