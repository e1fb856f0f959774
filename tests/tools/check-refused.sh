#!/bin/sh
# Hands a tool a directory and a FIFO as its LRC file: it must refuse both at
# once (a FIFO without a writer would block a plain open), with a message that
# says why, exit with STATUS, and leave no output file in SCRATCH/out.
#   check-refused.sh STATUS SCRATCH KINDS COMMAND [ARGUMENT...]
# KINDS is "folder fifo", or "folder" where there are no FIFOs (Windows). The
# file is added as the command's last argument.
set -u
status=$1
scratch=$2
kinds=$3
shift 3
rm -rf "$scratch"
mkdir -p "$scratch/out" "$scratch/folder.lrc"
mkfifo "$scratch/fifo.lrc"
failed=0
for kind in $kinds; do
  file=$scratch/$kind.lrc
  result=0
  timeout 20 "$@" "$file" >"$scratch/stdout" 2>"$scratch/stderr" || result=$?
  if [ "$result" -ne "$status" ]; then
    echo "FAIL: $(basename "$1") $(basename "$file"): exit status $result, expected $status"
    failed=1
  fi
  if ! grep -q -F 'not a regular file' "$scratch/stderr"; then
    echo "FAIL: $(basename "$1") $(basename "$file"): no 'not a regular file' in:"
    cat "$scratch/stderr"
    failed=1
  fi
  if [ -n "$(ls -A "$scratch/out")" ]; then
    echo "FAIL: $(basename "$1") $(basename "$file") left output behind: $(ls -A "$scratch/out")"
    failed=1
  fi
done
exit $failed
