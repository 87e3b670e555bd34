#!/usr/bin/env bash
# Benchmark of the backup archive under Wine (not a test): the win64 build of the
# packer (backup_pack.exe --verify: list, pack and read back, the Updater's whole
# archive step through the same code) on the 70,000-file tree of
# scripts/bench-archive.sh, alternated with a native `tar cf` of that tree, and
# prints wall time and the peak resident memory of the Windows process.
#   usage: scripts/bench-archive-wine.sh [ROUNDS]  (default 3)
# Needs the win64 preset configured (KESTRIN_DEPS set); runs its own wineserver
# on build/win64/wineprefix and stops it at the end. BENCH_OUT names the folder
# for the archives (such as /dev/shm) instead of the temporary one under /tmp.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-3}
for tool in tar python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench-archive-wine: $tool missing (scripts/bootstrap.sh installs it)" >&2; exit 1; }
done

build=$top/build/win64
cmake --build --preset win64 --target backup_pack -j2 >/dev/null
pack=$build/bin/backup_pack.exe
prefix=$build/wineprefix

work=$(mktemp -d /tmp/ks-bench-archive-wine.XXXXXX)
outdir=$(mktemp -d "${BENCH_OUT:-$work}/ks-bench-out.XXXXXX")
"$top/scripts/wine-session.sh" start "$prefix"
trap '"$top/scripts/wine-session.sh" stop "$prefix"; rm -rf "$work" "$outdir"' EXIT
results=$work/results
winpath() { echo "Z:${1//\//\\}"; }

python3 "$top/scripts/make-bench-tree.py" "$work/tree" 70000 2200
sync
for ((r = 0; r < rounds; r++)); do
  for tool in ours tar; do
    rm -f "$outdir"/out.*; sync
    case $tool in
      ours) cmd=("$top/cmake/wine-run.sh" "$prefix" "$pack" --verify "$(winpath "$work/tree")" "$(winpath "$outdir/out.zip")") ;;
      tar) cmd=(tar cf "$outdir/out.tar" -C "$work" tree) ;;
    esac
    /usr/bin/time -f "%e %M" -o "$work/time" "${cmd[@]}" >/dev/null
    echo "$tool $(cat "$work/time")" >> "$results"
  done
done

python3 - "$results" <<'PY'
import collections, statistics, sys
runs = collections.defaultdict(list)
for line in open(sys.argv[1]):
    tool, wall, kb = line.split()
    runs[tool].append((float(wall), int(kb)))
wall = {t: statistics.median(r[0] for r in runs[t]) for t in runs}
print("70000-files-2200MB under Wine (%d rounds; wall seconds)" % len(runs["ours"]))
print("  backup_pack.exe --verify  wall median %6.2f (%s)  peak RSS %5.1f MB   (bar: at most 48 MB)" % (
    wall["ours"], " ".join("%.2f" % r[0] for r in sorted(runs["ours"])), max(r[1] for r in runs["ours"]) / 1024))
print("  native tar cf             wall median %6.2f" % wall["tar"])
print("  ours under Wine / tar     wall %.2f" % (wall["ours"] / wall["tar"]))
PY
