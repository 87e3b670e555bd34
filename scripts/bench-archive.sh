#!/usr/bin/env bash
# Benchmark of the backup archive (not a test): packs synthetic installation
# trees with our packer, with 7-Zip (stored ZIP, -mx0) and with tar, in
# alternated rounds, and prints wall time and peak resident memory of each.
# Then packs one sparse file over 4 GiB and has unzip and 7-Zip test the ZIP64
# entries and Python's zipfile read their sizes and offsets.
#   usage: scripts/bench-archive.sh [ROUNDS]       (default 3)
# Builds a Release tree without sanitizers in build/bench; the trees live in a
# temporary folder under /tmp, removed at the end, and so do the archives
# unless BENCH_OUT names another folder (such as /dev/shm, which keeps a disk
# shared with other work out of the figures).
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
outdir=$(mktemp -d "${BENCH_OUT:-$work}/ks-bench-out.XXXXXX")
trap 'rm -rf "$work" "$outdir"' EXIT
results=$work/results

run() { # tree-label tool
  local label=$1 tool=$2 out=$outdir/out
  rm -f "$out".*; sync
  case $tool in
    ours) cmd=("$pack" "$work/tree" "$out.zip") ;;
    7z) cmd=(7z a -tzip -mx0 -bd "$out.zip" "$work/tree") ;;
    tar) cmd=(tar cf "$out.tar" -C "$work" tree) ;;
  esac
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "${cmd[@]}" >/dev/null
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
rm -rf "$work/tree" "$outdir"/out.*

python3 - "$results" <<'PY'
import collections, statistics, sys
runs = collections.defaultdict(list)
for line in open(sys.argv[1]):
    label, tool, wall, user, system, kb = line.split()
    runs[label, tool].append((float(wall), float(user) + float(system), int(kb)))
tools = ("ours", "7z", "tar")
for label in dict.fromkeys(k[0] for k in runs):
    print("%s (%d rounds; wall and CPU (user+system) seconds)" % (label, len(runs[label, "ours"])))
    wall = {t: statistics.median(r[0] for r in runs[label, t]) for t in tools}
    cpu = {t: statistics.median(r[1] for r in runs[label, t]) for t in tools}
    for tool in tools:
        print("  %-4s wall median %6.2f (%s)  CPU median %6.2f  peak RSS %5.1f MB" % (
            tool, wall[tool], " ".join("%.2f" % r[0] for r in sorted(runs[label, tool])), cpu[tool],
            max(r[2] for r in runs[label, tool]) / 1024))
    for other, bar in (("7z", 1.1), ("tar", 1.2)):
        print("  ours / %-3s wall %.2f  CPU %.2f   (bar: at most %g)" % (
            other, wall["ours"] / wall[other], cpu["ours"] / cpu[other], bar))
    print("  ours peak RSS %.1f MB   (bar: at most 32 MB at 70,000 entries)" % (
        max(r[2] for r in runs[label, "ours"]) / 1024))
PY

# One file over 4 GiB needs ZIP64 sizes; sparse, so it costs no disk to make.
mkdir -p "$work/large"
truncate -s 4700M "$work/large/pgdump.bin"
# Listed after the large file, so its header lies beyond 4 GiB.
echo tail > "$work/large/tail.txt"
/usr/bin/time -f "%e %M" -o "$work/time" "$pack" "$work/large" "$outdir/large.zip" >/dev/null
read -r seconds kb < "$work/time"
verdict=()
if unzip -tq "$outdir/large.zip" >/dev/null; then verdict+=("unzip -t: no errors"); else verdict+=("unzip -t: FAILED"); fi
if 7z t "$outdir/large.zip" >/dev/null; then verdict+=("7z t: no errors"); else verdict+=("7z t: FAILED"); fi
if python3 - "$outdir/large.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as zf:
    big, after = zf.getinfo("\\pgdump.bin"), zf.getinfo("\\tail.txt")
    sys.exit(0 if big.file_size == 4700 << 20 and after.header_offset > 1 << 32 and zf.read(after) == b"tail\n" else 1)
PY
then verdict+=("zipfile: sizes and offsets right"); else verdict+=("zipfile: FAILED"); fi
awk -v s="$seconds" -v kb="$kb" -v v="$(IFS=,; echo "${verdict[*]}")" \
  'BEGIN { printf "4.7 GB file: %.2f s, peak RSS %.1f MB, %s\n", s, kb / 1024, v }'
