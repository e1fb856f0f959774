#!/bin/sh
# The inspector's costs are bounded by the file, not by what its times say:
#   - a file of 10^4 time tags before one 64 KiB text (every line shares the
#     text) gives its text, JSON and SVG reports inside 256 MiB of address
#     space, each text written once; so does a text of 4 KiB that 2,000 times
#     have beside their own (another text of each time);
#   - a word tag 24 days after its line draws a picture of the lyrics' own
#     span, and three hours of song stop at the picture's cap of rows, which
#     the picture says;
#   - a full standard output ends with exit status 2 and a message.
#   check-inspect-bounds.sh INSPECT SCRATCH [LIMIT-KB]
# LIMIT-KB is the address space the first three get (none under Wine, which
# maps more than the program itself; the 32-bit program has 2 GiB at most).
set -u
inspect=$1
scratch=$2
limit=${3:-}
rm -rf "$scratch"
mkdir -p "$scratch"
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

python3 - "$scratch" <<'PYTHON'
import sys
scratch = sys.argv[1]
tags = "".join("[%d:%02d.%02d]" % (i // 6000, i // 100 % 60, i % 100) for i in range(10000))
with open(scratch + "/shared.lrc", "w") as out:
    out.write(tags + "la " * 21846 + "\n")
tags = "".join("[%d:%02d.%02d]" % (i // 6000, i // 100 % 60, i % 100) for i in range(2000))
with open(scratch + "/earlier.lrc", "w") as out:
    out.write(tags + "lo " * 1366 + "\n" + tags + "la\n")
with open(scratch + "/far-word.lrc", "w") as out:
    out.write("[00:00.00]a<9999999:00>\n" * 20)
with open(scratch + "/three-hours.lrc", "w") as out:
    out.write("[00:00.00]first\n[180:00.00]last\n")
PYTHON

for options in "" "--json" "--svg $scratch/shared.svg"; do
  # shellcheck disable=SC2086 # the options' words
  if ! ([ -z "$limit" ] || ulimit -v "$limit"; "$inspect" $options "$scratch/shared.lrc" >"$scratch/report" 2>"$scratch/stderr"); then
    fail "sonvex-inspect $options on 10^4 tags before a 64 KiB text did not finish (address space: ${limit:-unlimited} KB):"
    head -n 3 "$scratch/stderr"
  fi
  size=$(wc -c <"$scratch/report")
  [ "$size" -lt 4000000 ] || fail "sonvex-inspect $options wrote $size bytes for a file of 155 KB"
done
"$inspect" --json "$scratch/shared.lrc" | jq -e '.lines[1].parts[0].textOf == 0 and
  (.lines[0].parts[0].text | length) == 65538' >/dev/null ||
  fail "the JSON report does not name the shared text by its first time"
for options in "" "--json"; do
  # shellcheck disable=SC2086 # the options' words
  "$inspect" $options "$scratch/earlier.lrc" >"$scratch/report"
  size=$(wc -c <"$scratch/report")
  [ "$size" -lt 1000000 ] || fail "sonvex-inspect $options wrote $size bytes for a file of 40 KB"
done
"$inspect" --json "$scratch/earlier.lrc" | jq -e '.lines[1].otherTexts == [{"textOf": 0}] and
  (.lines[0].otherTexts[0].text | length) == 4098' >/dev/null ||
  fail "the JSON report does not name a shared other text by its first time"

"$inspect" --svg "$scratch/far-word.svg" "$scratch/far-word.lrc" >/dev/null
size=$(wc -c <"$scratch/far-word.svg")
[ "$size" -lt 100000 ] || fail "a word tag 24 days late drew a picture of $size bytes"

"$inspect" --svg "$scratch/three-hours.svg" "$scratch/three-hours.lrc" >/dev/null
grep -q 'drawn up to 120:00.000 of 180:' "$scratch/three-hours.svg" ||
  fail "the picture of three hours does not say that it stops at its cap"
rows=$(grep -c '>male</text>' "$scratch/three-hours.svg")
[ "$rows" -eq 360 ] || fail "the picture of three hours has $rows rows, not 360"

if [ -w /dev/full ]; then
  status=0
  "$inspect" "$scratch/shared.lrc" >/dev/full 2>"$scratch/stderr" || status=$?
  [ "$status" -eq 2 ] || fail "a full standard output ended with $status, not 2"
  grep -q 'cannot write' "$scratch/stderr" || fail "a full standard output gave no message"
fi
exit $failed
