#!/usr/bin/env bash
# Measures the dump conversion against a bare expat parse of the same dump
# (handlers that do nothing), side by side in one run, and the conversion's peak
# resident memory at two dump sizes. Builds both in Release without sanitizers.
#   usage: scripts/bench-convert.sh [MEGABYTES (default 600)] [ROUNDS (default 3)]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-600}
rounds=${2:-3}
build=$top/build/bench
work=$build/data
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target dumpconvert dumpbench >/dev/null
mkdir -p "$work"
trap 'rm -f "$work"/*.xml "$work"/*.sql' EXIT

tables=room,station_logon_log,schedule,app_log,employee
"$build/tests/bench/dumpbench" generate "$work/small.xml" 60
"$build/tests/bench/dumpbench" generate "$work/dump.xml" "$size"
bytes=$(stat -c %s "$work/dump.xml")
mb=$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1048576 }')
echo "dump: $mb MiB ($bytes bytes)"
# Both must read the whole dump, or the figures mean nothing; this also warms the page cache.
"$build/tests/bench/dumpbench" expat "$work/dump.xml"
"$build/updater/dumpconvert" "$work/dump.xml" "$work/dump.sql" "$tables"
echo "script: $(stat -c %s "$work/dump.sql") bytes, $(grep -c '^INSERT INTO' "$work/dump.sql") statements"
rm -f "$work/dump.sql"

seconds() { # command... -> elapsed seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}
best_expat=999999
best_convert=999999
for round in $(seq "$rounds"); do
  e=$(seconds "$build/tests/bench/dumpbench" expat "$work/dump.xml")
  c=$(seconds "$build/updater/dumpconvert" "$work/dump.xml" "$work/dump.sql" "$tables")
  rm -f "$work/dump.sql"
  echo "round $round: expat $e s, conversion $c s"
  best_expat=$(awk -v a="$best_expat" -v b="$e" 'BEGIN { print (b < a ? b : a) }')
  best_convert=$(awk -v a="$best_convert" -v b="$c" 'BEGIN { print (b < a ? b : a) }')
done
awk -v b="$bytes" -v e="$best_expat" -v c="$best_convert" 'BEGIN {
  printf "best: expat %.0f MiB/s, conversion %.0f MiB/s, ratio %.2f x expat\n", b / 1048576 / e, b / 1048576 / c, e / c }'

rss() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
small_rss=$(rss "$build/updater/dumpconvert" "$work/small.xml" "$work/small.sql" "$tables")
large_rss=$(rss "$build/updater/dumpconvert" "$work/dump.xml" "$work/dump.sql" "$tables")
expat_rss=$(rss "$build/tests/bench/dumpbench" expat "$work/dump.xml")
echo "peak RSS: conversion $small_rss KiB at 60 MiB, $large_rss KiB at $mb MiB; bare expat $expat_rss KiB"
