#!/bin/sh
# Builds Sonvex.dll and the 32-bit karaoke player, and plays
# samples/sample.lrc under Wine, eight times as fast as real time.
#   scripts/demo.sh [FILE.lrc [SPEED]]   plays another file, or at another speed
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh

lrc=$(realpath "${1:-samples/sample.lrc}")
[ -f "$lrc" ] || { echo "demo.sh: no such file: $lrc" >&2; exit 2; }
speed=${2:-8}
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target sonvex sonvex-player package_zip

prefix=$PWD/build/win32/wineprefix
echo "Starting Wine (the first start makes a prefix and takes a few seconds)"
tests/win32/run-under-wine.sh prefix "$prefix" "$PWD/build/win32/wine-logs"

export WINEPREFIX="$prefix" WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
# The player writes into a pipe, not into Wine's console, so the terminal
# itself draws the colours; without a terminal the frames come as plain text.
color=--no-color
if [ -t 1 ]; then color=--color; fi
wine build/win32/sonvex-player.exe "$color" --speed "$speed" \
  "Z:$(printf '%s' "$lrc" | tr / '\\')" | cat

# The version is the project's, as CMake read it from CMakeLists.txt.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/win32/CMakeCache.txt)
echo
echo "Sonvex.dll and the player: build/win32/; the package for hosts:" \
  "build/win32/Sonvex-$version-win32.zip"
