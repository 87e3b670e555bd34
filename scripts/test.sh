#!/usr/bin/env bash
# Runs every test: installs what the machine lacks, builds the native, win64 and win32 trees,
# runs the native tests, then the Windows tests under Wine: the whole suite against the shipped
# 32-bit build and, side by side, against the 64-bit build (scripts/windows-suite.sh: each in
# shards, each shard in a network namespace, on a display and with a wineserver of its own).
#   usage: scripts/test.sh [ctest arguments for every test run...]
# KS_SHARDS sets the number of shards of each Windows suite (default: from the number of cores).
# Prints each phase's time and each suite's closing lines; exits non-zero when any test failed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

# "== NAME" when a phase starts, "== NAME: N s" when it ends.
phase_name=
phase_started=$SECONDS
phase() {
  [ -z "$phase_name" ] || echo "== $phase_name: $((SECONDS - phase_started)) s"
  phase_name=$*
  phase_started=$SECONDS
  [ -z "$phase_name" ] || echo "== $phase_name"
}

phase "bootstrap"
deps=$("$top/scripts/bootstrap.sh" | tee /dev/stderr | sed -n 's/^deps: //p' | tail -1)
export KESTRIN_DEPS=$deps

for preset in native win64 win32; do
  phase "build $preset"
  cmake --preset "$preset" > /dev/null
  cmake --build --preset "$preset"
done

phase "native tests"
status=0
ctest --preset native -j"$(nproc)" "$@" 2>&1 | tee build/native/tests.log || status=1

# The Windows tests spend most of their time waiting for Wine's windows and services, not on a
# processor: a shard keeps about a third of a core busy.
cores=$(nproc)
shards=${KS_SHARDS:-$(( cores < 4 ? 2 : cores / 2 > 8 ? 8 : cores / 2 ))}
phase "Windows tests under Wine: win32 and win64 side by side, $shards shards each"
scripts/windows-suite.sh win32 --shards "$shards" "$@" > build/win32/suite.log 2>&1 &
win32=$!
scripts/windows-suite.sh win64 --shards "$shards" "$@" > build/win64/suite.log 2>&1 &
win64=$!
wait $win32 || status=1
echo "== the win32 suite ended after $((SECONDS - phase_started)) s"
wait $win64 || status=1
phase ""
for preset in win32 win64; do
  echo "== $preset suite"
  cat "build/$preset/suite.log"
done
echo "== the test command took $SECONDS s"

# Each run's closing line, and all of them added up.
echo "== closing lines"
logs=(build/native/tests.log build/win32/shard-*.log build/win64/shard-*.log)
grep -H -E '^[0-9]+% tests passed' "${logs[@]}" | sed 's|^build/||' || true
awk '/^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+/ { failed += $4; total += $NF }
     /\(Skipped\)$/ { skipped++ }
     END { printf "tests: %d passed, %d failed, %d skipped\n", total - failed - skipped, failed, skipped }' "${logs[@]}"
exit $status
