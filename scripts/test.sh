#!/bin/sh
# Builds the presets and runs every test: the core's unit tests and the
# shared library on Linux, the 32-bit and the 64-bit Sonvex.dll under Wine
# (win32, win64). Then the unit and robustness tests again under
# AddressSanitizer and UBSan (native-asan), and the fuzzer: its corpus
# replayed and 60 s of fuzzing (scripts/fuzz.sh).
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh

failed=""
for preset in native win32 win64 native-asan; do
  echo "==== $preset ===="
  if cmake --preset "$preset" && cmake --build --preset "$preset" && ctest --preset "$preset"; then
    :
  else
    failed="$failed $preset"
  fi
done

echo "==== fuzz ===="
scripts/fuzz.sh 60 || failed="$failed fuzz"

if [ -n "$failed" ]; then
  echo "test.sh: FAILED in$failed" >&2
  exit 1
fi
echo "test.sh: every test passed"
