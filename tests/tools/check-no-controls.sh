#!/bin/sh
# Runs a command and checks that what it prints holds no control character
# but the line feed: no other C0 byte, no DEL, no C1 control in UTF-8 (C2 80
# to C2 9F), so that none of a lyric file's controls reaches a terminal.
#   check-no-controls.sh COMMAND [ARGUMENT...]
set -u
output=$(mktemp)
trap 'rm -f "$output"' EXIT
"$@" >"$output" || [ $? -eq 1 ] || { echo "FAIL: $(basename "$1") failed"; exit 1; }
[ -s "$output" ] || { echo "FAIL: $(basename "$1") printed nothing"; exit 1; }
if LC_ALL=C grep -n -P '[\x00-\x09\x0b-\x1f\x7f]|\xc2[\x80-\x9f]' "$output" | head -5 | grep .; then
  echo "FAIL: $(basename "$1") printed the control characters above"
  exit 1
fi
