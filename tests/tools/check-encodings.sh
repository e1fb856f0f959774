#!/bin/sh
# The encoding sonvex-inspect finds for files whose encoding is known, with
# no --codepage: every corpus file, by the encoding its sources list gives
# (SOURCES.tsv), and files made from corpus files in the code pages the
# corpus lacks (Big5, Shift_JIS, EUC-JP, UTF-16 without a mark) and in GBK.
#   check-encodings.sh INSPECT CORPUS SCRATCH
set -eu
inspect=$1
corpus=$2
scratch=$3
mkdir -p "$scratch"
failed=0

# check FILE NAME FOUND: the report names the encoding NAME, found as FOUND.
check() {
  found=$("$inspect" --json "$1" | jq -r '"\(.encoding.name) \(.encoding.found)"')
  if [ "$found" = "$2 $3" ]; then
    echo "ok   $(basename "$1"): $found"
  else
    echo "FAIL $(basename "$1"): $found, expected $2 $3"
    failed=1
  fi
}

# The corpus, by its sources list: file, then the encoding in the sixth column.
tab=$(printf '\t')
rows=$scratch/sources-rows.tsv
tail -n +2 "$corpus/SOURCES.tsv" | cut -d "$tab" -f 1,6 >"$rows"
while IFS="$tab" read -r file encoding; do
  case $file:$encoding in
    *:ascii | *:utf-8) check "$corpus/$file" UTF-8 valid-utf-8 ;;
    *:utf-8-bom) check "$corpus/$file" UTF-8 byte-order-mark ;;
    *:utf-16le-bom) check "$corpus/$file" UTF-16LE byte-order-mark ;;
    *:gbk) check "$corpus/$file" GBK detector ;;
    *) echo "FAIL $file: no expectation for the encoding '$encoding'"; failed=1 ;;
  esac
done <"$rows"

# Made here: corpus file | iconv's name for the code page | the name reported.
# Characters that Big5 lacks (simplified ones) are left out of its files.
for row in "016-utf8-chinese-noeol.lrc|BIG5|Big5" "011-utf8-chinese-translation-pair.lrc|BIG5|Big5" \
  "008-utf8-japanese-ms3.lrc|SHIFT_JIS|Shift_JIS" "009-utf8-japanese-multitag.lrc|SHIFT_JIS|Shift_JIS" \
  "008-utf8-japanese-ms3.lrc|EUC-JP|EUC-JP" "002-utf8-chinese-ms3.lrc|GBK|GBK"; do
  file=${row%%|*}
  rest=${row#*|}
  made=$scratch/${rest%%|*}-$file
  iconv -c -f UTF-8 -t "${rest%%|*}" "$corpus/$file" >"$made" || true
  check "$made" "${rest#*|}" detector
done
# UTF-16 without a byte-order mark, by where its NULs fall.
iconv -f UTF-8 -t UTF-16LE "$corpus/016-utf8-chinese-noeol.lrc" >"$scratch/utf16le-no-mark.lrc"
check "$scratch/utf16le-no-mark.lrc" UTF-16LE utf-16-pattern
iconv -f UTF-8 -t UTF-16BE "$corpus/016-utf8-chinese-noeol.lrc" >"$scratch/utf16be-no-mark.lrc"
check "$scratch/utf16be-no-mark.lrc" UTF-16BE utf-16-pattern
exit $failed
