#!/bin/sh
# Runs the inspector (with its JSON and its timeline, and its text report),
# the converter and the player on every file of the given folders: each must
# end with one of its own exit statuses (0, 1 or 2), never crash or abort.
#   check-no-crash.sh PLAYER INSPECT CONVERT SCRATCH FOLDER...
set -u
player=$1
inspect=$2
convert=$3
scratch=$4
shift 4
mkdir -p "$scratch"
failed=0
runs=0
for folder in "$@"; do
  for file in "$folder"/*.lrc; do
    for command in "$inspect --json --svg $scratch/timeline.svg" "$inspect" \
      "$convert --to ass -o $scratch/out.ass" "$player --at 0 --at 5000 --at 2147483647"; do
      status=0
      # shellcheck disable=SC2086 # the command's words
      $command "$file" >/dev/null 2>"$scratch/stderr" || status=$?
      runs=$((runs + 1))
      if [ "$status" -gt 2 ]; then
        echo "FAIL: $command $file: exit status $status"
        head -n 5 "$scratch/stderr"
        failed=1
      fi
    done
  done
done
echo "$runs runs"
exit $failed
