#!/bin/sh
# Unpacks the Windows zip and builds a 32-bit host against what it holds:
# once with its MinGW import library, once with an import library made from
# its Sonvex.def (as MSVC's lib /def: makes one); runs both under Wine.
#   zip-consume.sh ZIP SCRATCH SOURCE C-COMPILER DLLTOOL RUN-UNDER-WINE PREFIX LOGS
set -eu
zip=$1
scratch=$2
source=$3
cc=$4
dlltool=$5
run=$6
prefix=$7
logs=$8

rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"
cmake -E tar xf "$zip"
dir=$scratch/$(basename "$zip" .zip)
for file in Sonvex.dll Sonvex.h Sonvex.def libSonvex.dll.a sonvex-player.exe sonvex-inspect.exe \
  README.txt; do
  [ -f "$dir/$file" ] || { echo "FAIL: $file is not in $(basename "$zip")"; exit 1; }
done

consumer=$source/tests/tools/consumer/consumer.c
flags="-std=c11 -Wall -Wextra -Wpedantic -Werror -static"
# shellcheck disable=SC2086 # the flags are separate words
"$cc" $flags -I"$dir" "$consumer" "$dir/libSonvex.dll.a" -o "$dir/consumer.exe"
"$dlltool" -d "$dir/Sonvex.def" -D Sonvex.dll -k -l "$scratch/libSonvex-from-def.a"
# shellcheck disable=SC2086
"$cc" $flags -I"$dir" "$consumer" "$scratch/libSonvex-from-def.a" -o "$dir/consumer-def.exe"

"$run" run "$prefix" "$logs" "$dir/consumer.exe" "$source/samples/sample.lrc"
"$run" run "$prefix" "$logs" "$dir/consumer-def.exe" "$source/samples/sample.lrc"

# The inspector in the zip, as a user runs it beside the player.
"$(dirname "$0")/wine-tool.sh" "$prefix" "$dir/sonvex-inspect.exe" --json "$source/samples/sample.lrc" |
  grep -q '"loaded":true' || { echo "FAIL: the zip's sonvex-inspect.exe does not load the sample"; exit 1; }
