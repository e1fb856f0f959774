#!/bin/sh
# Builds Sonvex.dll and a small 32-bit host, and runs the host under Wine on
# samples/sample.lrc (or the LRC file given as the argument).
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh

lrc=$(realpath "${1:-samples/sample.lrc}")
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target sonvex demo_host
echo "Sonvex.dll: build/win32/Sonvex.dll"

run=tests/win32/run-under-wine.sh
prefix=$PWD/build/win32/wineprefix
logs=$PWD/build/win32/wine-logs
echo "Starting Wine (the first start makes a prefix and takes a few seconds)"
$run prefix "$prefix" "$logs"
$run run "$prefix" "$logs" build/win32/demo_host.exe "$lrc"
