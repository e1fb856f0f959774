// Benchmarks of the lyric store beside two baselines on the same files: the
// floor (read the file and split it into lines, nothing else) and FFmpeg's
// LRC demuxer. Also the single runs that heaptrack and callgrind measure (peak
// memory of a load, instruction counts). scripts/bench.sh drives it all.
//
//   sonvex_bench --songs DIR [benchmark flags]   writes the songs to DIR, runs the benchmarks
//   sonvex_bench --write-songs DIR               only writes the songs
//   sonvex_bench --load FILE [COUNT]             COUNT loads into one store (default 1)
//   sonvex_bench --later-load FILE               a first load, then one more into the same store
//   sonvex_bench --ffmpeg-load FILE              the demuxer's open and read, once
//   sonvex_bench --ticks FILE COUNT              one load, then COUNT ShowLyric2 ticks 20 ms apart
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "Lrcmanager.h"
#include "Text.h"
#include "songs.h"

namespace {

// The benchmarks a song is run in, given when it is made.
enum Runs : unsigned {
  kLoads = 1u << 0,        // load/floor and load/sonvex
  kFfmpegLoad = 1u << 1,   // load/ffmpeg
  kQueries = 1u << 2,      // query/ShowLyric, ShowLyric2, GetLyric(n) and (-1), tick/ShowLyric2
  kWordQueries = 1u << 3,  // query/ShowLyric2 over one part of a million words
  kWholeText = 1u << 4,    // query/GetLyric(-1) alone
  kTextLoads = 1u << 5,    // load/sonvex and load/sonvex-utf8
};

struct Song {
  std::string name;
  std::string path;
  std::int64_t lines;
  std::size_t bytes;
  unsigned runs;
  bool RunsIn(Runs benchmarks) const { return (runs & benchmarks) != 0; }
};

// The folder made absolute, so that a load does not make its path absolute itself.
std::string Absolute(const std::string& folder) {
  char resolved[PATH_MAX];
  return realpath(folder.c_str(), resolved) != nullptr ? std::string(resolved) : folder;
}

Song WriteSong(const std::string& folder, std::string name, std::int64_t lines,
               const std::string& text, unsigned runs) {
  std::string path = folder + "/" + name + ".lrc";
  std::ofstream(path, std::ios::binary)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
  return Song{std::move(name), std::move(path), lines, text.size(), runs};
}

std::vector<Song> WriteSongs(const std::string& given) {
  const std::string folder = Absolute(given);
  constexpr unsigned kAllLoads = kLoads | kFfmpegLoad;
  std::vector<Song> songs;
  songs.push_back(WriteSong(folder, "song", 60, bench::MakeSong(60, 3000), kAllLoads));
  for (const auto& [name, lines, runs] : {std::tuple{"1e2", 100, unsigned{kQueries}},
                                          {"1e3", 1000, kAllLoads},
                                          {"1e4", 10000, kAllLoads | kQueries},
                                          {"1e5", 100000, kAllLoads},
                                          {"1e6", 1000000, kAllLoads | kQueries}}) {
    songs.push_back(
        WriteSong(folder, name, lines, bench::MakeSong(lines, bench::kLongStepMs), runs));
  }
  // Hostile shapes: many time tags sharing one long text, and one part of a
  // million words. The demuxer copies the text for every tag (90 s a load of
  // the million-tag file): it loads none of a million tags or lines.
  songs.push_back(
      WriteSong(folder, "tags1e4-text64k", 1, bench::SharedText(10000, 64 << 10), kAllLoads));
  songs.push_back(
      WriteSong(folder, "tags1e6-text1k", 1, bench::SharedText(1000000, 1 << 10), kLoads));
  // Keys in order and shuffled: the table is sorted once where it is settled.
  songs.push_back(WriteSong(folder, "timed1e6", 1, bench::TimedLines(1000000, false), kLoads));
  songs.push_back(
      WriteSong(folder, "timed1e6-shuffled", 1, bench::TimedLines(1000000, true), kLoads));
  songs.push_back(WriteSong(folder, "ids950272", 1, bench::IdTagLines(950272, false), kLoads));
  songs.push_back(
      WriteSong(folder, "ids950272-shuffled", 1, bench::IdTagLines(950272, true), kLoads));
  songs.push_back(WriteSong(folder, "words1e6", 1, bench::OnePartOfWords(1000000), kWordQueries));
  songs.push_back(WriteSong(folder, "words1e6-swapped", 1, bench::OnePartOfWordsSwapped(1000000),
                            kWordQueries));
  songs.push_back(
      WriteSong(folder, "words1e6-early", 1, bench::OnePartOfWordsEarly(1000000), kWordQueries));
  songs.push_back(WriteSong(folder, "blank1e6", 1, bench::BlankLinesThenText(1000000), kWholeText));
  return songs;
}

// Chinese songs of about 380 KB in UTF-8, for the loads in UTF-8 text: in
// GBK, and in UTF-8 as Sonvex decodes it, without word tags and with one a character.
std::vector<Song> WriteTextSongs(const std::string& folder) {
  const std::string gbk = bench::MakeGbkSong(7500, false);
  return {WriteSong(folder, "cjk-gbk", 7500, gbk, kTextLoads),
          WriteSong(folder, "cjk-utf8", 7500, sonvex::text::DecodeToUtf8(gbk, 936), kTextLoads),
          WriteSong(folder, "cjk-utf8-words", 2200,
                    sonvex::text::DecodeToUtf8(bench::MakeGbkSong(2200, true), 936), kTextLoads)};
}

// ---- loads ----

void LoadOurs(benchmark::State& state, const Song& song, std::int32_t textEncoding) {
  LrcManager store;
  store.SetTextEncoding(textEncoding);
  for (auto _ : state) {
    if (store.LoadFile(song.path) != 1) state.SkipWithError("load failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(song.bytes));
  state.SetItemsProcessed(state.iterations() * song.lines);
}

// What any loader must do at least: the file into memory in one read, then
// each line found with memchr.
std::size_t ReadAndSplit(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return 0;
  const auto size = static_cast<std::size_t>(status.st_size);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  const auto buffer = std::make_unique_for_overwrite<char[]>(size + 1);
  const std::size_t length = std::fread(buffer.get(), 1, size, file);
  std::fclose(file);
  buffer[length] = '\0';
  std::size_t lines = 0;
  const char* at = buffer.get();
  const char* const end = at + length;
  while (at < end) {
    const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    const char* stop = found == nullptr ? end : static_cast<const char*>(found);
    benchmark::DoNotOptimize(stop);
    lines += stop > at;
    at = stop + 1;
  }
  return lines;
}

void LoadFloor(benchmark::State& state, const Song& song) {
  for (auto _ : state) benchmark::DoNotOptimize(ReadAndSplit(song.path));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(song.bytes));
  state.SetItemsProcessed(state.iterations() * song.lines);
}

// FFmpeg's LRC demuxer: open (which parses the whole file), then every
// packet. The number of packets, or -1 when the file does not open.
std::int64_t DemuxFfmpeg(const std::string& path) {
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, path.c_str(), av_find_input_format("lrc"), nullptr) < 0) {
    return -1;
  }
  AVPacket* packet = av_packet_alloc();
  std::int64_t packets = 0;
  while (packet != nullptr && av_read_frame(context, packet) >= 0) {
    ++packets;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&context);
  return packets;
}

void LoadFfmpeg(benchmark::State& state, const Song& song) {
  for (auto _ : state) {
    const std::int64_t packets = DemuxFfmpeg(song.path);
    if (packets < 0) {
      state.SkipWithError("avformat_open_input failed");
      break;
    }
    benchmark::DoNotOptimize(packets);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(song.bytes));
  state.SetItemsProcessed(state.iterations() * song.lines);
}

// ---- queries ----

// Stores loaded once and kept for the query benchmarks.
const LrcManager& Loaded(const Song& song) {
  static std::map<std::string, std::unique_ptr<LrcManager>> stores;
  auto& store = stores[song.path];
  if (!store) {
    store = std::make_unique<LrcManager>();
    store->LoadFile(song.path);
  }
  return *store;
}

// 1024 values spread evenly over [first, last], visited in a scattered order
// (a stride coprime to 1024), so that no two calls in a row are neighbours.
std::vector<std::int32_t> Spread(std::int64_t first, std::int64_t last) {
  std::vector<std::int32_t> values(1024);
  for (std::size_t k = 0; k < values.size(); ++k) {
    const auto slot = static_cast<std::int64_t>((k * 389) % values.size());
    values[k] = static_cast<std::int32_t>(first + (last - first) * slot / 1023);
  }
  return values;
}

std::vector<std::int32_t> SongTimes(const Song& song, std::int32_t stepMs) {
  return Spread(0, 1000 + song.lines * stepMs);
}

template <typename Call>
void QueryLoop(benchmark::State& state, const std::vector<std::int32_t>& arguments, Call call) {
  std::size_t k = 0;
  for (auto _ : state) {
    call(arguments[k]);
    k = (k + 1) & 1023;
  }
}

void QueryShowLyric(benchmark::State& state, const Song& song) {
  const LrcManager& store = Loaded(song);
  QueryLoop(state, SongTimes(song, bench::kLongStepMs),
            [&](std::int32_t t) { benchmark::DoNotOptimize(store.ShowLyric(t)); });
}

void QueryShowLyric2(benchmark::State& state, const Song& song) {
  const LrcManager& store = Loaded(song);
  QueryLoop(state, SongTimes(song, bench::kLongStepMs),
            [&](std::int32_t t) { benchmark::DoNotOptimize(store.ShowLyric2(t)); });
}

// One part of a million words: the highlight at times spread over it.
void QueryShowLyric2Words(benchmark::State& state, const Song& song) {
  const LrcManager& store = Loaded(song);
  QueryLoop(state, Spread(1000, 1000 + 1000000 * 10),
            [&](std::int32_t t) { benchmark::DoNotOptimize(store.ShowLyric2(t)); });
}

void QueryGetLyricPart(benchmark::State& state, const Song& song) {
  const LrcManager& store = Loaded(song);
  const auto parts = static_cast<std::int64_t>(store.lineCount());  // at least one part each
  QueryLoop(state, Spread(1, parts),
            [&](std::int32_t n) { benchmark::DoNotOptimize(store.GetLyric(n)); });
}

// What the export asks for: the first 4095 bytes of the whole lyric.
void QueryGetLyricAll(benchmark::State& state, const Song& song) {
  const LrcManager& store = Loaded(song);
  for (auto _ : state) {
    const std::string text = store.GetLyric(-1, 4095);
    benchmark::DoNotOptimize(text.data());
  }
}

// Display ticks: times 20 ms apart through the song, in order.
void TickShowLyric2(benchmark::State& state, const Song& song) {
  const LrcManager& store = Loaded(song);
  const std::int32_t last = store.lyricLine(store.lineCount() - 1).first + 2000;
  std::int32_t t = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store.ShowLyric2(t));
    t = t + 20 > last ? 0 : t + 20;
  }
}

}  // namespace

// ---- single runs for heaptrack and callgrind ----

namespace bench {

// Not inlined and not in an unnamed namespace, so that callgrind can count
// exactly these functions (--toggle-collect='bench::Ticks*').

// A load into a store that has loaded before, by an absolute path: what a
// player does for every song after the first, without the dynamic linker's
// first binding of library calls.
[[gnu::noinline]] std::int32_t LaterLoad(LrcManager& store, const std::string& path) {
  return store.LoadFile(path);
}

[[gnu::noinline]] std::int64_t Ticks(const LrcManager& store, std::int32_t count,
                                     std::int32_t lastMs) {
  std::int64_t sum = 0;
  for (std::int32_t k = 0; k < count; ++k) {
    // Display ticks: 20 ms apart from the start, round again past the end.
    const auto t = static_cast<std::int32_t>(std::int64_t{k} * 20 % (std::int64_t{lastMs} + 1));
    const KaraokePosition p = store.ShowLyric2(t);
    sum += p.currentPart + p.currentPercent + p.nextPart + p.nextPercent;
  }
  return sum;
}

}  // namespace bench

namespace {

int RunTool(int argc, char** argv) {
  const std::string mode = argc >= 2 ? argv[1] : "";
  if (mode == "--write-songs" && argc == 3) {
    WriteSongs(argv[2]);
    WriteTextSongs(argv[2]);
    return 0;
  }
  if (mode == "--load" && (argc == 3 || argc == 4)) {
    LrcManager store;
    const int count = argc == 4 ? std::atoi(argv[3]) : 1;
    for (int k = 0; k < count; ++k) {
      if (store.LoadFile(argv[2]) != 1) return 1;
    }
    return 0;
  }
  if (mode == "--later-load" && argc == 3) {
    LrcManager store;
    const std::string path = Absolute(argv[2]);
    if (store.LoadFile(path) != 1) return 1;
    return bench::LaterLoad(store, path) == 1 ? 0 : 1;
  }
  if (mode == "--ffmpeg-load" && argc == 3) {
    av_log_set_level(AV_LOG_QUIET);
    return DemuxFfmpeg(argv[2]) >= 0 ? 0 : 1;
  }
  if (mode == "--ticks" && argc == 4) {
    LrcManager store;
    if (store.LoadFile(argv[2]) != 1 || store.lineCount() == 0) return 1;
    const std::int32_t last = store.lyricLine(store.lineCount() - 1).first + 2000;
    std::printf("%lld\n", static_cast<long long>(bench::Ticks(store, std::atoi(argv[3]), last)));
    return 0;
  }
  std::fprintf(stderr, "usage: see the top of bench/sonvex_bench.cpp\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[1], "--songs") != 0) return RunTool(argc, argv);
  const std::vector<Song> songs = WriteSongs(argv[2]);
  av_log_set_level(AV_LOG_QUIET);
  for (const Song& song : songs) {
    if (!song.RunsIn(kLoads)) continue;
    benchmark::RegisterBenchmark(("load/floor/" + song.name).c_str(), LoadFloor, song);
    benchmark::RegisterBenchmark(("load/sonvex/" + song.name).c_str(), LoadOurs, song, 0);
    if (song.RunsIn(kFfmpegLoad)) {
      benchmark::RegisterBenchmark(("load/ffmpeg/" + song.name).c_str(), LoadFfmpeg, song);
    }
  }
  for (const Song& song : songs) {
    if (!song.RunsIn(kQueries)) continue;
    benchmark::RegisterBenchmark(("query/ShowLyric/" + song.name).c_str(), QueryShowLyric, song);
    benchmark::RegisterBenchmark(("query/ShowLyric2/" + song.name).c_str(), QueryShowLyric2, song);
    benchmark::RegisterBenchmark(("query/GetLyric(n)/" + song.name).c_str(), QueryGetLyricPart,
                                 song);
    benchmark::RegisterBenchmark(("query/GetLyric(-1)/" + song.name).c_str(), QueryGetLyricAll,
                                 song);
    benchmark::RegisterBenchmark(("tick/ShowLyric2/" + song.name).c_str(), TickShowLyric2, song);
  }
  for (const Song& song : songs) {
    if (!song.RunsIn(kWordQueries)) continue;
    benchmark::RegisterBenchmark(("query/ShowLyric2/" + song.name).c_str(), QueryShowLyric2Words,
                                 song);
  }
  // Loads in UTF-8 text (SetTextEncoding(65001)) beside the default mode's.
  for (const Song& song : WriteTextSongs(argv[2])) {
    if (!song.RunsIn(kTextLoads)) continue;
    benchmark::RegisterBenchmark(("load/sonvex/" + song.name).c_str(), LoadOurs, song, 0);
    benchmark::RegisterBenchmark(("load/sonvex-utf8/" + song.name).c_str(), LoadOurs, song,
                                 sonvex::text::kUtf8);
  }
  // The whole text after a million lines that add none.
  for (const Song& song : songs) {
    if (!song.RunsIn(kWholeText)) continue;
    benchmark::RegisterBenchmark(("query/GetLyric(-1)/" + song.name).c_str(), QueryGetLyricAll,
                                 song);
  }
  argv[2] = argv[0];  // the benchmark flags follow the folder
  int rest = argc - 2;
  benchmark::Initialize(&rest, argv + 2);
  if (benchmark::ReportUnrecognizedArguments(rest, argv + 2)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
