#!/usr/bin/env bash
# Benchmark of the backup archive (not a test): packs synthetic installation
# trees with our packer, with 7-Zip (stored ZIP, -mx0) and with tar, in
# alternated rounds, and prints wall time and peak resident memory of each.
# Then packs one sparse file over 4 GiB and has unzip test the ZIP64 entry.
#   usage: scripts/bench-archive.sh [ROUNDS]       (default 3)
# Builds a Release tree without sanitizers in build/bench; the trees and
# archives live in a temporary folder under /tmp, removed at the end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-3}
for tool in 7z tar unzip python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench-archive: $tool missing (scripts/bootstrap.sh installs it)" >&2; exit 1; }
done

build=$top/build/bench
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target backup_pack -j2 >/dev/null
pack=$build/tests/backup/backup_pack

work=$(mktemp -d /tmp/ks-bench-archive.XXXXXX)
trap 'rm -rf "$work"' EXIT
results=$work/results

run() { # tree-label tool
  local label=$1 tool=$2 out=$work/out
  rm -f "$out".*; sync
  case $tool in
    ours) cmd=("$pack" "$work/tree" "$out.zip") ;;
    7z) cmd=(7z a -tzip -mx0 -bd "$out.zip" "$work/tree") ;;
    tar) cmd=(tar cf "$out.tar" -C "$work" tree) ;;
  esac
  /usr/bin/time -f "%e %M" -o "$work/time" "${cmd[@]}" >/dev/null
  echo "$label $tool $(cat "$work/time")" >> "$results"
}

for spec in "20000 2200" "70000 2200"; do
  set -- $spec
  label="$1-files-${2}MB"
  rm -rf "$work/tree"
  python3 "$top/scripts/make-bench-tree.py" "$work/tree" "$1" "$2"
  sync
  tools=(ours 7z tar)
  for ((r = 0; r < rounds; r++)); do
    for ((i = 0; i < 3; i++)); do run "$label" "${tools[(r + i) % 3]}"; done
  done
done
rm -rf "$work/tree" "$work"/out.*

python3 - "$results" <<'PY'
import collections, statistics, sys
runs = collections.defaultdict(list)
for line in open(sys.argv[1]):
    label, tool, seconds, kb = line.split()
    runs[label, tool].append((float(seconds), int(kb)))
for label in dict.fromkeys(k[0] for k in runs):
    print("%s (%d rounds)" % (label, len(runs[label, "ours"])))
    median = {t: statistics.median(s for s, _ in runs[label, t]) for t in ("ours", "7z", "tar")}
    for tool in ("ours", "7z", "tar"):
        times = sorted(s for s, _ in runs[label, tool])
        print("  %-4s median %6.2f s  (%s)  peak RSS %6.1f MB" % (
            tool, median[tool], " ".join("%.2f" % t for t in times),
            max(kb for _, kb in runs[label, tool]) / 1024))
    print("  ours / 7z  = %.2f   (bar: at most 1.1)" % (median["ours"] / median["7z"]))
    print("  ours / tar = %.2f   (bar: at most 2)" % (median["ours"] / median["tar"]))
PY

# One file over 4 GiB needs ZIP64 sizes; sparse, so it costs no disk to make.
mkdir -p "$work/large"
truncate -s 4700M "$work/large/pgdump.bin"
echo tail > "$work/large/after.txt"
/usr/bin/time -f "%e %M" -o "$work/time" "$pack" "$work/large" "$work/large.zip" >/dev/null
read -r seconds kb < "$work/time"
if unzip -tq "$work/large.zip" >/dev/null; then verdict="unzip -t: no errors"; else verdict="unzip -t: FAILED"; fi
awk -v s="$seconds" -v kb="$kb" -v v="$verdict" 'BEGIN { printf "4.7 GB file: %.2f s, peak RSS %.1f MB, %s\n", s, kb / 1024, v }'
