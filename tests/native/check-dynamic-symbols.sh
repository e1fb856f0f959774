#!/bin/sh
# Checks that libsonvex.so exports exactly the listed functions:
#   check-dynamic-symbols.sh NM LIBRARY EXPECTED
set -eu
actual=$("$1" -D --defined-only "$2" | awk 'NF == 3 { print $3 }' | sort)
expected=$(sort "$3")
if [ "$actual" != "$expected" ]; then
  echo "FAIL: $2 exports"
  echo "$actual"
  echo "expected"
  echo "$expected"
  exit 1
fi
