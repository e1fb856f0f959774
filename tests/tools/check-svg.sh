#!/bin/sh
# Draws a file's timeline with sonvex-inspect --svg and checks that it is
# well-formed XML with one group per part, as many as the report counts.
#   check-svg.sh INSPECT FILE SCRATCH
set -eu
inspect=$1
file=$2
scratch=$3
mkdir -p "$scratch"
svg=$scratch/$(basename "$file" .lrc).svg
rm -f "$svg"

"$inspect" --json --svg "$svg" "$file" >"$svg.json" || [ $? -eq 1 ]
xmllint --noout "$svg"
parts=$(jq .partTotal "$svg.json")
groups=$(xmllint --xpath "count(/*[local-name()='svg']/*[local-name()='g'])" "$svg")
if [ "$groups" != "$parts" ]; then
  echo "FAIL: $groups part bars in $svg, the report counts $parts parts"
  exit 1
fi
