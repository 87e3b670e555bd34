#!/usr/bin/env bash
# Measures the Server Manager's status check of both services (the watcher's work per
# tick) under Wine: Tomcat8 running and pgsql stopped, both stand-in services
# (fakesvc.exe); prints the median, the 95th percentile and the worst of N checks.
#   usage: scripts/bench-status.sh [N (default 500)]
# Works in the benchmarks' Wine prefix (BENCH_PREFIX, default build/win64/bench-wineprefix),
# which it starts and stops: run one Wine benchmark at a time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-500}
win=$top/build/win64
prefix=${BENCH_PREFIX:-$win/bench-wineprefix}
export WINEPREFIX=$prefix WINEDEBUG=-all WINELOADER=/usr/lib/wine/wine64
wine=$top/cmake/wine64.sh

cmake --preset win64 -S "$top" >/dev/null
cmake --build "$win" -j2 --target statusbench fakesvc >/dev/null
trap '"$top/scripts/wine-session.sh" stop "$prefix" >/dev/null 2>&1 || true' EXIT
"$top/scripts/wine-session.sh" start "$prefix"
mkdir -p "$prefix/drive_c/ksbench"
cp "$win/bin/fakesvc.exe" "$win/bin/statusbench.exe" "$prefix/drive_c/ksbench/"
for name in Tomcat8 pgsql; do
  # A run that was ended early may have left them.
  "$wine" 'C:\ksbench\fakesvc.exe' /uninstall $name >/dev/null 2>&1 || true
  "$wine" 'C:\ksbench\fakesvc.exe' /install $name >/dev/null 2>&1
done
"$wine" sc start Tomcat8 >/dev/null 2>&1
sleep 1
"$wine" 'C:\ksbench\statusbench.exe' "$rounds"
"$wine" sc stop Tomcat8 >/dev/null 2>&1 || true
sleep 1
"$wine" 'C:\ksbench\fakesvc.exe' /uninstall Tomcat8 >/dev/null 2>&1
"$wine" 'C:\ksbench\fakesvc.exe' /uninstall pgsql >/dev/null 2>&1
