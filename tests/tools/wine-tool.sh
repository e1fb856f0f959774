#!/bin/sh
# Runs a tool built for Windows under Wine as a user runs it: its output and
# its exit status come through unchanged (the tools' tests check both).
#   wine-tool.sh PREFIX PROGRAM [ARGUMENT...]
# PREFIX is the private Wine prefix the Windows tests share; arguments that
# are absolute paths are handed over in Wine's Z:\ form.
set -eu
WINEPREFIX=$1
program=$2
shift 2
export WINEPREFIX
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
for argument in "$@"; do
  case $argument in
    /*) argument=Z:$(printf '%s' "$argument" | tr / '\\') ;;
  esac
  set -- "$@" "$argument"
  shift
done
exec wine "$program" "$@"
