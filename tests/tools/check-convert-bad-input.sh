#!/bin/sh
# sonvex-convert on input it cannot convert: each case must end with its
# exit status and a message, and leave no output file behind.
#   check-convert-bad-input.sh CONVERT SCRATCH SAMPLE TRIO
set -u
convert=$1
scratch=$2
sample=$3
trio=$4
rm -rf "$scratch"
mkdir -p "$scratch/in" "$scratch/out"
# Files that are no LRC text: empty, binary (a PNG header). (UTF-16 without a
# byte-order mark is read: the detector finds it by its NULs.)
: >"$scratch/in/empty.lrc"
printf '\211PNG\r\n\032\n\000\000\000\rIHDR\000\000\001\000' >"$scratch/in/binary.lrc"
mkdir "$scratch/out/folder"
failed=0

# expect STATUS ARGUMENT...: the converter ends with STATUS, says why on
# stderr, and scratch/out holds nothing new.
expect() {
  status=$1
  shift
  result=0
  "$convert" "$@" >"$scratch/stdout" 2>"$scratch/stderr" || result=$?
  if [ "$result" -ne "$status" ]; then
    echo "FAIL: sonvex-convert $*: exit status $result, expected $status"
    failed=1
  elif [ ! -s "$scratch/stderr" ] || ! grep -q -v ': UTF-8 (' "$scratch/stderr"; then
    echo "FAIL: sonvex-convert $*: no message"
    failed=1
  elif [ -s "$scratch/stdout" ]; then
    echo "FAIL: sonvex-convert $*: wrote to stdout although it failed"
    failed=1
  else
    echo "ok   $status: $(tail -n 1 "$scratch/stderr")"
  fi
  left=$(cd "$scratch/out" && find . ! -name . ! -name folder)
  if [ -n "$left" ]; then
    echo "FAIL: sonvex-convert $* left $left behind"
    failed=1
    rm -rf "$scratch/out/"*
    mkdir -p "$scratch/out/folder"
  fi
}

expect 2 "$scratch/in/empty.lrc" --to ass -o "$scratch/out/empty.ass"
expect 2 "$scratch/in/binary.lrc" --to vtt -o "$scratch/out/binary.vtt"
expect 2 "$scratch/in/missing.lrc" --to ass -o "$scratch/out/missing.ass"
expect 2 "$sample" --to mp4 -o "$scratch/out/sample.mp4"
expect 2 "$sample" -o "$scratch/out/sample.txt"
expect 2 "$sample" --to ass -o "$scratch/out/no-such-folder/sample.ass"
expect 2 "$sample" --to ass -o "$scratch/out/folder"
expect 2 "$sample" --to ass --codepage EBCDIC -o "$scratch/out/sample.ass"
expect 1 "$trio" --to ass -o "$scratch/out/trio.ass"

# option VALUE: refused with 2, the message naming the option.
refused() {
  expect 2 "$sample" --to ass "$@" -o "$scratch/out/sample.ass"
  grep -q -e "$1" "$scratch/stderr" || {
    echo "FAIL: sonvex-convert $*: the message does not name $1"
    failed=1
  }
}
refused --hold -5
refused --hold 0
refused --hold 1e3
refused --size 0
refused --size 1001
refused --lead-in 86400001
refused --lead-in ''
refused --shift 86400001
refused --shift 5ms
refused --colours '#30A0FF,#FF40C0'
refused --colours '#30A0FF,#FF40C0,#FFC80'
refused --colours '#30A0FF,#FF40C0,#FFC8G0'
refused --colours '#30A0FF,#FF40C0,#FFC800,'
refused --position middle
refused --labels fr
refused --font ''
refused --font 'a,b'
exit $failed
