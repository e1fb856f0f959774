#!/bin/sh
# Runs a Windows test program under Wine and checks the DLL's unload message.
#
#   run-under-wine.sh prefix PREFIX LOGDIR [ARCH]
#       makes the private Wine prefix PREFIX once, for ARCH: win32 (the
#       default) or win64, which runs 64-bit and 32-bit programs; later calls
#       find it ready.
#   run-under-wine.sh run PREFIX LOGDIR PROGRAM [ARGUMENT...]
#       runs PROGRAM in PREFIX; arguments that are absolute paths are handed
#       over in Wine's Z:\ form. Passes when the program exits with 0 and
#       Sonvex.dll sent "~LrcManager()!!" through OutputDebugStringA exactly
#       once, and, when the program marks its FreeLibrary call, inside it.
set -eu

mode=$1
WINEPREFIX=$2
logs=$3
shift 3
export WINEPREFIX
# The prefix's architecture, as it was made; a prefix of older runs is win32.
if [ "$mode" = prefix ]; then
  WINEARCH=${1:-win32}
else
  WINEARCH=$(cat "$WINEPREFIX/.sonvex-ready" 2>/dev/null || true)
fi
export WINEARCH=${WINEARCH:-win32}
# No Mono or Gecko installer prompts, no fixme noise; OutputDebugStringA shown.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=fixme-all,warn+debugstr
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$logs"

if [ "$mode" = prefix ]; then
  if [ -f "$WINEPREFIX/.sonvex-ready" ]; then
    exit 0
  fi
  rm -rf "$WINEPREFIX"
  wineboot --init >"$logs/wineboot.log" 2>&1 || { cat "$logs/wineboot.log"; exit 1; }
  wineserver -w
  echo "$WINEARCH" >"$WINEPREFIX/.sonvex-ready"
  exit 0
fi

program=$1
shift
# The logs are named by the program and its arguments that are not paths.
name=$(basename "$program" .exe)
for argument in "$@"; do
  case $argument in
    /*) ;;
    *) name=$name-$argument ;;
  esac
done
name=$(printf '%s' "$name" | tr -c 'A-Za-z0-9_.-' '_')
out=$logs/$name.out
err=$logs/$name.err

# Hand absolute paths over as Z:\path\to\file.
for argument in "$@"; do
  case $argument in
    /*) argument=Z:$(printf '%s' "$argument" | tr / '\\') ;;
  esac
  set -- "$@" "$argument"
  shift
done

status=0
wine "$program" "$@" >"$out" 2>"$err" || status=$?

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

[ "$status" -eq 0 ] || fail "$(basename "$program") exited with $status"

message='OutputDebugStringA "~LrcManager()!!"'
count=$(grep -c -F "$message" "$err" || true)
[ "$count" -eq 1 ] || fail "the unload message came $count times, expected once"

if grep -q -F 'FreeLibrary begins' "$err"; then
  # The message lies between the two marks, so it came from FreeLibrary.
  order=$(tr -d '\r' <"$err" | grep -F -e 'FreeLibrary begins' -e "$message" -e 'FreeLibrary ended' |
    sed -e 's/.*OutputDebugStringA.*/message/' -e 's/^dll_host: FreeLibrary //' |
    tr '\n' ' ')
  [ "$order" = "begins message ended " ] || fail "unload message out of place: $order"
fi

cat "$out"
if [ "$failed" -ne 0 ]; then
  echo "---- stderr of $(basename "$program") ($err) ----"
  cat "$err"
  exit 1
fi
