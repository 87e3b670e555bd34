#!/usr/bin/env bash
# Runs every test: installs what the machine lacks, builds the native, win64
# and win32 trees, runs the native tests, then the Windows tests under Wine
# (one wineserver and one Xvfb display for the whole run).
#   usage: scripts/test.sh [ctest arguments for both test runs...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

deps=$("$top/scripts/bootstrap.sh" | tee /dev/stderr | sed -n 's/^deps: //p' | tail -1)
export KESTRIN_DEPS=$deps

for preset in native win64 win32; do
  echo "== build $preset"
  cmake --preset "$preset" > /dev/null
  cmake --build --preset "$preset"
done

echo "== native tests"
ctest --preset native -j2 "$@"

echo "== Windows tests under Wine"
prefix=$top/build/win64/wineprefix
OWN_DISPLAY_PID=
cleanup() {
  "$top/scripts/wine-session.sh" stop "$prefix" || true
  [ -z "$OWN_DISPLAY_PID" ] || kill "$OWN_DISPLAY_PID" 2>/dev/null || true
}
trap cleanup EXIT
. "$top/scripts/own-display.sh"
own_display 1280x1024x24
"$top/scripts/wine-session.sh" start "$prefix"
ctest --preset win64 "$@"
