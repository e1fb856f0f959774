#!/bin/sh
# Unpacks a Windows zip and builds a host of its kind (32-bit or 64-bit)
# against what it holds: once with its MinGW import library, once with an
# import library made from its Sonvex.def (as MSVC's lib /def: makes one);
# runs both under Wine. Its DLL must be stripped, with a .gnu_debuglink to the
# Sonvex.dll.debug beside it that names it and carries its CRC.
#   zip-consume.sh ZIP SCRATCH SOURCE C-COMPILER DLLTOOL OBJDUMP OBJCOPY RUN-UNDER-WINE PREFIX LOGS
set -eu
zip=$1
scratch=$2
source=$3
cc=$4
dlltool=$5
objdump=$6
objcopy=$7
run=$8
prefix=$9
logs=${10}

rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"
cmake -E tar xf "$zip"
dir=$scratch/$(basename "$zip" .zip)
for file in Sonvex.dll Sonvex.dll.debug Sonvex.h Sonvex.def libSonvex.dll.a sonvex-player.exe \
  sonvex-inspect.exe sonvex-convert.exe LICENSE README.txt; do
  [ -f "$dir/$file" ] || { echo "FAIL: $file is not in $(basename "$zip")"; exit 1; }
done
grep -q '^MIT License' "$dir/LICENSE" || { echo "FAIL: LICENSE is not the MIT licence"; exit 1; }

# The DLL without debug sections, the debug file with them; the link names
# the file and holds its CRC-32 (the one gzip writes at its end, low byte first).
"$objdump" -h "$dir/Sonvex.dll" >"$scratch/dll-sections.txt"
if grep -q ' \.debug_' "$scratch/dll-sections.txt"; then
  echo "FAIL: Sonvex.dll carries debug sections"
  exit 1
fi
"$objdump" -h "$dir/Sonvex.dll.debug" | grep -q ' \.debug_info ' ||
  { echo "FAIL: Sonvex.dll.debug holds no .debug_info"; exit 1; }
"$objcopy" --dump-section .gnu_debuglink="$scratch/debuglink.bin" "$dir/Sonvex.dll" "$scratch/dll-copy"
link=$(od -An -c "$scratch/debuglink.bin" | tr -d ' \n')
case $link in
  'Sonvex.dll.debug\0'*) ;;
  *) echo "FAIL: the DLL's .gnu_debuglink names '$link'"; exit 1 ;;
esac
crc=$(tail -c 4 "$scratch/debuglink.bin" | od -An -tx1 | tr -d ' \n')
expected=$(gzip -c "$dir/Sonvex.dll.debug" | tail -c 8 | head -c 4 | od -An -tx1 | tr -d ' \n')
[ "$crc" = "$expected" ] || { echo "FAIL: the debug link's CRC $crc is not $expected"; exit 1; }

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
# And its converter.
"$(dirname "$0")/wine-tool.sh" "$prefix" "$dir/sonvex-convert.exe" "$source/samples/sample.lrc" --to srt |
  grep -q -F '(男)Where does it go? (女)Past the mill' ||
  { echo "FAIL: the zip's sonvex-convert.exe does not convert the sample"; exit 1; }
