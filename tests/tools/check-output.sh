#!/bin/sh
# Runs a command and compares what it prints with an expected file.
#   check-output.sh EXPECTED COMMAND [ARGUMENT...]
set -u
expected=$1
shift
actual=$(mktemp)
trap 'rm -f "$actual"' EXIT

status=0
"$@" >"$actual" || status=$?
if [ "$status" -ne 0 ]; then
  cat "$actual"
  echo "FAIL: $(basename "$1") exited with $status"
  exit 1
fi
if ! diff -u "$expected" "$actual"; then
  echo "FAIL: the output differs from $expected (- expected, + printed)"
  exit 1
fi
