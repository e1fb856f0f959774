#!/bin/sh
# Runs sonvex-inspect --json on a file and checks its exit status and, with
# jq, the facts the report must hold.
#   check-inspect.sh INSPECT FILE STATUS FILTER [OPTION...]
# FILTER is a jq expression that is true for a right report; the options go
# to the inspector.
set -u
inspect=$1
file=$2
expected_status=$3
filter=$4
shift 4
report=$(mktemp)
trap 'rm -f "$report"' EXIT

status=0
"$inspect" --json "$@" "$file" >"$report" || status=$?
failed=0
if [ "$status" -ne "$expected_status" ]; then
  echo "FAIL: exit status $status, expected $expected_status"
  failed=1
fi
if ! jq -e "$filter" "$report" >/dev/null; then
  echo "FAIL: the report does not hold: $filter"
  failed=1
fi
if [ "$failed" -ne 0 ]; then
  echo "---- the report, without the tables of lines ----"
  jq 'del(.sourceLines, .timedTexts, .lines)' "$report" || cat "$report"
  exit 1
fi
