#!/bin/sh
# Keeps one wineserver, with Wine's own services, running for a prefix while a
# test suite runs, so each test process does not start and stop them.
#   wine-session.sh start PREFIX   creates the prefix when needed
#   wine-session.sh stop  PREFIX   wineserver -k: ends every process of the prefix
# Everything starts with stdin, stdout and stderr on /dev/null: Wine's services
# inherit the stdio of the process that starts them, and ctest would otherwise
# wait forever for the pipe of the test that happened to start them.
set -eu
cmd=$1; WINEPREFIX=$2; export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
WINE64=${WINE64:-/usr/lib/wine/wine64}
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver64}
export WINE64 WINELOADER="$WINE64"
top=$(cd "$(dirname "$0")/.." && pwd)
case $cmd in
  start)
    "$WINESERVER" -k 2>/dev/null || true
    "$top/cmake/wine-run.sh" "$WINEPREFIX" </dev/null >/dev/null 2>&1
    "$WINESERVER" -w
    "$WINESERVER" -p </dev/null >/dev/null 2>&1
    "$top/cmake/wine64.sh" wineboot </dev/null >/dev/null 2>&1 ;;
  stop)
    "$WINESERVER" -k 2>/dev/null || true
    "$WINESERVER" -w ;;
  *) echo "usage: $0 start|stop PREFIX" >&2; exit 2 ;;
esac
