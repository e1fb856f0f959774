#!/bin/sh
# The player applies the file's offset ([offset:2000]: the lyrics come 2 s
# sooner) and --shift on top of it, clips what moves before the start to 0
# and says so, and ends a song whose last line is word-timed for longer than
# 30 s at 30 s after that line's start.
#   check-player-offset.sh PLAYER OFFSET.lrc LONG-LAST-LINE.lrc
set -u
player=$1
offset=$2
long=$3
failed=0
# The parts of a frame: its rows after the time.
parts() {
  "$player" "$@" 2>/dev/null | tail -n 2
}
expect() {
  if [ "$1" != "$2" ]; then
    echo "FAIL: $3: '$1', expected '$2'"
    failed=1
  fi
}
# The same file without its offset tag, and the frames for the times it gives.
plain=$(mktemp)
trap 'rm -f "$plain"' EXIT
grep -v '^\[offset:' "$offset" >"$plain"
for case in "3000||5000" "2500|--shift 500|5000" "2900|--offset 500 --shift -400|5000" \
  "6000|--shift -2000|6000" "1000|--shift -3000|0"; do
  at=${case%%|*}
  rest=${case#*|}
  options=${rest%|*}
  file_time=${rest##*|}
  # shellcheck disable=SC2086 # the options' words
  expect "$(parts $options --at "$at" "$offset")" "$(parts --at "$file_time" "$plain")" \
    "the parts at $at ms with '$options'"
done
length=$("$player" --at 0 "$offset" 2>/dev/null | sed -n 's|.* / \([0-9:.]*\) .*|\1|p')
expect "$length" 00:07.000 "the song's length in playback time"
"$player" --at 0 "$offset" 2>&1 >/dev/null | grep -q 'moves the lyrics from 00:01.000 before the song' ||
  { echo "FAIL: the player does not say that the offset moves a line before the start"; failed=1; }
if "$player" --at 0 "$offset" --shift -2000 2>&1 >/dev/null | grep -q 'before the song'; then
  echo "FAIL: the player says a line moves before the start where none does"
  failed=1
fi
status=0
"$player" --shift 86400001 --at 0 "$offset" >/dev/null 2>&1 || status=$?
expect "$status" 2 "the exit status for a shift of more than a day"
length=$("$player" --at 0 "$long" 2>/dev/null | sed -n 's|.* / \([0-9:.]*\) .*|\1|p')
expect "$length" 00:40.000 "the length of a song whose last line is sung for 37 s"
exit $failed
