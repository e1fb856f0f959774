#!/bin/sh
# Checks the top line of the player's frame: the title and the artist the
# file names, else its file name. With COPY-AS, the file is played under that
# name (a copy in SCRATCH), as a user's file named in any script.
#   check-heading.sh PLAYER FILE EXPECTED [SCRATCH COPY-AS]
set -eu
player=$1
file=$2
expected=$3
if [ $# -ge 5 ]; then
  mkdir -p "$4"
  cp "$file" "$4/$5"
  file=$4/$5
fi
heading=$("$player" --at 1000 "$file" | head -n 1)
if [ "$heading" != "$expected" ]; then
  echo "FAIL: the top line is '$heading', expected '$expected'"
  exit 1
fi
