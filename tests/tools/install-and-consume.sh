#!/bin/sh
# Installs the native build into a scratch prefix, moves the tree elsewhere
# (the package files find their prefix from their own place), and builds and
# runs a host against it twice: through find_package(Sonvex) and through
# pkg-config. The installed player plays one frame as well. The hosts are
# compiled with the project's C flags (a sanitizer build needs them to link).
#   install-and-consume.sh BUILD LIBDIR SCRATCH SOURCE C-COMPILER OBJDUMP [C-FLAGS]
set -eu
build=$1
libdir=$2
scratch=$3
source=$4
cc=$5
objdump=$6
cflags=${7:-}
sample=$source/samples/sample.lrc

rm -rf "$scratch"
mkdir -p "$scratch"
cmake --install "$build" --prefix "$scratch/staged" >"$scratch/install.log"
mv "$scratch/staged" "$scratch/moved"
prefix=$scratch/moved

for file in include/Sonvex.h "$libdir/libsonvex.so" "$libdir/libsonvex.so.1" \
  "$libdir/pkgconfig/sonvex.pc" "$libdir/cmake/Sonvex/SonvexConfig.cmake" \
  "$libdir/cmake/Sonvex/SonvexConfigVersion.cmake" bin/sonvex-player bin/sonvex-inspect \
  bin/sonvex-convert \
  share/doc/Sonvex/LICENSE; do
  [ -e "$prefix/$file" ] || { echo "FAIL: $file is not installed"; exit 1; }
done
soname=$("$objdump" -p "$prefix/$libdir/libsonvex.so" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = libsonvex.so.1 ] || { echo "FAIL: SONAME '$soname', expected libsonvex.so.1"; exit 1; }

echo "-- find_package(Sonvex)"
cmake -S "$source/tests/tools/consumer" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" >"$scratch/consumer-configure.log" ||
  { cat "$scratch/consumer-configure.log"; exit 1; }
cmake --build "$scratch/consumer"
"$scratch/consumer/consumer" "$sample"

echo "-- pkg-config sonvex"
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
pkg-config --exact-version=1.0.0.5 sonvex
# shellcheck disable=SC2046,SC2086 # the flags are separate words
"$cc" $cflags -std=c11 -Wall -Wextra -Wpedantic -Werror "$source/tests/tools/consumer/consumer.c" \
  $(pkg-config --cflags --libs sonvex) -Wl,-rpath,"$(pkg-config --variable=libdir sonvex)" \
  -o "$scratch/consumer-pc"
"$scratch/consumer-pc" "$sample"

echo "-- the installed player"
"$prefix/bin/sonvex-player" --at 8000 "$sample" | grep -F 'part 4   female' >/dev/null ||
  { echo "FAIL: the installed player shows no part 4 at 8 s"; exit 1; }
