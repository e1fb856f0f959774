#!/bin/sh
# Builds the libFuzzer target (clang, AddressSanitizer, UndefinedBehaviorSanitizer),
# replays every seed and every crasher found so far, then fuzzes.
#   scripts/fuzz.sh [SECONDS]   fuzz for SECONDS after the replay (default 60; 0: replay only)
# Fails on a crash, a sanitizer report, a leak, a broken rule of the checks, or
# an input that takes more than 10 s. New inputs go to build/fuzz/found, a
# failing input to build/fuzz/crash-* (leak-*, timeout-*): keep it in
# tests/robustness/fixtures/fuzz/ once its fault is mended.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build/fuzz

cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 2
fuzzer=$build/sonvex_lrc_fuzzer

# The seeds: the project's own, the crashers, and the corpus's copyleft files
# read in place (they are not copied into the project). Where the corpus lies
# is SONVEX_CORPUS_DIR of the build's cache.
seeds="fuzz/seeds/corpus fuzz/seeds/edge tests/robustness/fixtures/fuzz"
copyleft=$(sed -n 's/^SONVEX_CORPUS_DIR:PATH=//p' "$build/CMakeCache.txt")/copyleft
if [ -d "$copyleft" ]; then
  seeds="$seeds $copyleft"
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
options="-timeout=10 -rss_limit_mb=4096 -max_len=65536 -dict=fuzz/lrc.dict -artifact_prefix=$build/"

# Replay: each seed and crasher once, as it is (no cut to -max_len).
inputs=$(find $seeds -type f ! -name '*.md' | sort)
count=$(printf '%s\n' "$inputs" | wc -l)
echo "fuzz.sh: replaying $count inputs"
# shellcheck disable=SC2086  # one argument per file; the names hold no spaces
"$fuzzer" $options $inputs >"$build/replay.log" 2>&1 || {
  cat "$build/replay.log"
  echo "fuzz.sh: the replay failed" >&2
  exit 1
}
echo "fuzz.sh: replay clean: $(grep -c '^Executed ' "$build/replay.log") inputs executed"

[ "$seconds" -gt 0 ] || exit 0
mkdir -p "$build/found"
echo "fuzz.sh: fuzzing for $seconds s"
# shellcheck disable=SC2086
if ! "$fuzzer" $options -max_total_time="$seconds" -print_final_stats=1 \
  "$build/found" $seeds >"$build/fuzz.log" 2>&1; then
  tail -60 "$build/fuzz.log"
  echo "fuzz.sh: the fuzzer found a failing input (see $build/fuzz.log and $build/crash-*)" >&2
  exit 1
fi
grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$build/fuzz.log" || true
echo "fuzz.sh: fuzzing clean"
