#!/bin/sh
# Benchmarks Sonvex beside its baselines on the same generated files and
# prints one table: load times against the read-and-split floor, FFmpeg's LRC
# demuxer and lrc-kit (timed inside node), query costs at 10^2 to 10^6 lines,
# peak heap of a load (heaptrack) and callgrind instruction counts.
# Installs what it needs first; run as root on Debian 12.
#
#   scripts/bench.sh            five repetitions, the table on stdout
#   SONVEX_BENCH_REPETITIONS=N  another number of repetitions (the median is shown)
set -eu
cd "$(dirname "$0")/.."
# node and npm may come from another package than Debian's; either serves.
extra="libbenchmark-dev libavformat-dev pkg-config heaptrack valgrind"
command -v node > /dev/null 2>&1 || extra="$extra nodejs"
command -v npm > /dev/null 2>&1 || extra="$extra npm"
scripts/setup.sh $extra >&2
# lrc-kit, at the version of the lock file, into bench/js/node_modules (ignored by git).
(cd bench/js && npm ci --no-audit --no-fund --loglevel=error >&2)

cmake --preset bench >&2
cmake --build --preset bench >&2

repetitions="${SONVEX_BENCH_REPETITIONS:-5}"
export SONVEX_BENCH_REPETITIONS="$repetitions"
run=build/bench/run
bin=build/bench/bench/sonvex_bench
rm -rf "$run"
mkdir -p "$run/songs"

echo "bench.sh: Google Benchmark, $repetitions repetitions" >&2
# Repetitions interleaved at random, so that a burst of load on a shared
# machine spoils one run of several benchmarks, not every run of one.
"$bin" --songs "$run/songs" --benchmark_repetitions="$repetitions" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true --benchmark_out="$run/benchmark.json" \
  --benchmark_out_format=json >&2

echo "bench.sh: lrc-kit in node" >&2
node bench/js/lrc_kit_bench.js "$run"/songs/song.lrc "$run"/songs/1e3.lrc \
  "$run"/songs/1e4.lrc "$run"/songs/1e5.lrc "$run"/songs/1e6.lrc > "$run/lrc-kit.jsonl"

echo "bench.sh: peak heap with heaptrack" >&2
# Sonvex's load runs in a host that does nothing else; libavformat's in the
# benchmark's binary, which links it.
for size in 1e4 1e5 1e6 tags1e4-text64k tags1e6-text1k; do
  for who in sonvex ffmpeg; do
    case "$size" in tags*) [ "$who" = ffmpeg ] && continue ;; esac
    if [ "$who" = ffmpeg ]; then
      heaptrack -o "$run/heap-$who-$size" "$bin" --ffmpeg-load "$run/songs/$size.lrc" > /dev/null 2>&1
    else
      heaptrack -o "$run/heap-$who-$size" "$(dirname "$bin")/sonvex_load_once" "$run/songs/$size.lrc" \
        > /dev/null 2>&1
    fi
    heaptrack_print "$run/heap-$who-$size".* 2> /dev/null |
      sed -n 's/^peak heap memory consumption: //p' > "$run/peak-$who-$size.txt"
  done
done

# The same loads' own peaks, without the process's start-up.
for size in 1e4 1e5 1e6; do
  "$(dirname "$bin")/sonvex_load_peak" "$run/songs/$size.lrc" > "$run/load-peak-$size.txt"
done

echo "bench.sh: instruction counts with callgrind" >&2
# The first load of a process (the dynamic linker binds the library calls it
# makes, the path is made absolute) apart from a later one by an absolute path.
valgrind --tool=callgrind --callgrind-out-file="$run/callgrind-load-first.out" \
  --toggle-collect='LrcManager::LoadFile*' "$bin" --load "$run/songs/song.lrc" 2> /dev/null
for size in song 1e4; do
  valgrind --tool=callgrind --callgrind-out-file="$run/callgrind-load-$size.out" \
    --toggle-collect='bench::LaterLoad*' "$bin" --later-load "$run/songs/$size.lrc" 2> /dev/null
done
valgrind --tool=callgrind --callgrind-out-file="$run/callgrind-ticks.out" \
  --toggle-collect='bench::Ticks*' "$bin" --ticks "$run/songs/song.lrc" 10000 > /dev/null 2>&1
# The same ticks at 10^2 and 10^6 lines: the work of a query, apart from the
# cache misses that a store of half a gigabyte costs (about a minute under valgrind).
for size in 1e2 1e6; do
  valgrind --tool=callgrind --callgrind-out-file="$run/callgrind-ticks-$size.out" \
    --toggle-collect='bench::Ticks*' "$bin" --ticks "$run/songs/$size.lrc" 10000 > /dev/null 2>&1
done

node bench/js/report.js "$run"
