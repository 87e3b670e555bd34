#!/usr/bin/env bash
# Runs one build's Windows tests under Wine, apart from everything else on the machine:
#   - in a network namespace of its own with only a loopback device, so the tests' ports never
#     meet a server of the machine (a Tomcat on 8080, a PostgreSQL on 15432) or another run;
#   - on a virtual display of its own (Xvfb picks a free number);
#   - with one wineserver for a prefix of its own, stopped at the end.
# Two runs at once, of one clone or of two, share nothing but the files they were given.
#   usage: scripts/windows-suite.sh PRESET [--shards N] [ctest arguments...]
# --shards N splits the tests into N shards that run side by side, each apart as above in a
# prefix of its own (build/PRESET/wineprefix-K): shard K runs every N-th test from the K-th on.
# Each shard's output goes to build/PRESET/shard-K.log and is printed when all have ended.
# Every run starts from fresh prefixes, copies of build/PRESET/wineprefix-template as wineboot
# made it, which no program runs in: what a test left behind in an earlier run (a service
# registered by a run that was ended, a registry value) is never seen by the next.
# Where no namespace can be made (not root, or a sandbox that forbids it), the suite runs in the
# machine's network and says so: its tests then need their ports free.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
preset=$1; shift
shards=1
if [ "${1:-}" = --shards ]; then
  shards=$2; shift 2
  case $shards in
    [1-9]|[1-9][0-9]) ;;
    *) echo "windows-suite: --shards takes a number from 1 to 99, not $shards" >&2; exit 2 ;;
  esac
fi
build=$top/build/$preset

# One shard inside its namespace: a wineserver for its prefix, then ctest on its share of the
# tests. KS_SHARD is "K/N".
run_isolated() {
  k=${KS_SHARD%/*} n=${KS_SHARD#*/} prefix=$build/wineprefix-${KS_SHARD%/*}
  export KS_WINEPREFIX=$prefix WINEPREFIX=$prefix WINEDEBUG=-all WINELOADER=/usr/lib/wine/wine64
  trap '"$top/scripts/wine-session.sh" stop "$prefix" || true' EXIT
  "$top/scripts/wine-session.sh" start "$prefix"
  # A program that crashes ends at once, its backtrace in the test's output, instead of waiting
  # in Wine's crash dialog until the test's time limit.
  "$top/cmake/wine64.sh" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    </dev/null >/dev/null 2>&1
  if [ "$n" -gt 1 ]; then
    ctest --preset "$preset" -I "$k,,$n" "$@"
  else
    ctest --preset "$preset" "$@"
  fi
}

# One shard: its display, then the rest in a network namespace of its own. The display starts
# in the machine's network, where Xvfb's choice of a free number sees every other display (in a
# namespace every server would take :0, and they would replace each other's socket file); the
# namespace reaches it through that socket file.
run_shard() {
  . "$top/scripts/own-display.sh"
  own_display 1280x1024x24
  trap 'kill "$OWN_DISPLAY_PID" 2>/dev/null || true' EXIT
  echo "windows-suite: $preset, shard $KS_SHARD, on display $DISPLAY"
  if unshare --net -- true 2>/dev/null; then
    KS_SUITE_ISOLATED=1 unshare --net -- sh -c 'ip link set lo up && exec "$0" "$@"' \
      "$0" "$preset" --shards "$shards" "$@"
  else
    echo "windows-suite: no network namespace of its own; the $preset tests use the machine's ports" >&2
    run_isolated "$@"
  fi
}
if [ -n "${KS_SUITE_ISOLATED:-}" ]; then
  run_isolated "$@"
  exit
fi
if [ -n "${KS_SHARD:-}" ]; then
  run_shard "$@"
  exit
fi

# A fresh prefix for each shard, copied from the build's own. Wine's DLL folders (1.2 GB of a
# 1.3 GB prefix) are linked, not copied: nothing writes into them once wineboot has made them.
template=$build/wineprefix-template
KS_WINEPREFIX= "$top/cmake/wine-run.sh" "$template"
WINEPREFIX=$template /usr/lib/wine/wineserver64 -w
shared=(drive_c/windows/system32 drive_c/windows/syswow64 drive_c/windows/winsxs)
for k in $(seq "$shards"); do
  prefix=$build/wineprefix-$k
  rm -rf "$prefix"
  mkdir -p "$prefix"
  (cd "$template" && tar "${shared[@]/#/--exclude=./}" -cf - .) | (cd "$prefix" && tar -xf -)
  for folder in "${shared[@]}"; do cp -al "$template/$folder" "$prefix/$folder"; done
done

# The test programs list their tests when ctest first starts (and again only when rebuilt). The
# shards share the build tree, so the lists are made once here, before any shard reads them.
(export KS_SHARD=1/1; run_shard -N) >/dev/null

pids=()
for k in $(seq "$shards"); do
  KS_SHARD=$k/$shards "$0" "$preset" --shards "$shards" "$@" >"$build/shard-$k.log" 2>&1 </dev/null &
  pids+=($!)
done
status=0
for k in $(seq "$shards"); do
  wait "${pids[$((k - 1))]}" || status=1
done
for k in $(seq "$shards"); do
  [ "$shards" -eq 1 ] || echo "== $preset, shard $k of $shards"
  cat "$build/shard-$k.log"
done
exit $status
