#!/bin/sh
# Builds both presets and runs every test: the core's unit tests and the
# shared library on Linux, Sonvex.dll under Wine.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh

failed=""
for preset in native win32; do
  echo "==== $preset ===="
  if cmake --preset "$preset" && cmake --build --preset "$preset" && ctest --preset "$preset"; then
    :
  else
    failed="$failed $preset"
  fi
done

if [ -n "$failed" ]; then
  echo "test.sh: FAILED in$failed" >&2
  exit 1
fi
echo "test.sh: every test passed"
