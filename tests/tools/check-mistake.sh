#!/bin/sh
# Runs sonvex-inspect on a fixture that holds one author's mistake and checks
# that both reports, JSON and text, name exactly that one, at its place.
#   check-mistake.sh INSPECT FILE KIND LINE COLUMN TIME
# TIME is in milliseconds, or null for a mistake outside timed text.
set -u
inspect=$1
file=$2
kind=$3
line=$4
column=$5
time=$6
json=$(mktemp)
text=$(mktemp)
trap 'rm -f "$json" "$text"' EXIT

"$inspect" --json "$file" >"$json"
"$inspect" "$file" >"$text"
failed=0
expected="[[\"$kind\", $line, $column, $time]]"
if ! jq -e "[.diagnostics[] | [.kind, .line, .column, .time]] == $expected" "$json" >/dev/null; then
  echo "FAIL: the JSON report does not hold exactly $expected:"
  jq -c '.diagnostics[] | [.kind, .line, .column, .time]' "$json"
  failed=1
fi
place="line $line, column $column"
if [ "$time" != null ]; then
  place="$place, $(printf '%02d:%02d.%03d' $((time / 60000)) $((time / 1000 % 60)) $((time % 1000)))"
fi
if ! grep -F "  $place: " "$text" | grep -q -F "($kind)"; then
  echo "FAIL: the text report has no '$place: ... ($kind)':"
  sed -n '/^diagnostics:/,$p' "$text"
  failed=1
fi
exit $failed
