#!/usr/bin/env bash
# Measures the dump conversion of the Windows build under Wine against the native
# dumpconvert on the same generated dump, in alternated rounds:
#   - native: dumpconvert (Release, no sanitizers);
#   - wine tool: the win64 dumpconvert.exe under Wine, process start included;
#   - Updater: Updater.exe upgrading a fake old MySQL installation, whose xml-backup.bat
#     copies the dump into place; its time is the conversion step's, from the run log's
#     stamps ("Step 3" to the conversion's check).
# Prints each round, the medians and the ratios to native. Works in its own Wine prefix
# (build/win64/bench-wineprefix) and on its own virtual display.
#   usage: scripts/bench-convert-wine.sh [MEGABYTES (default 400)] [ROUNDS (default 3)]
#   BENCH_OUT=/dev/shm keeps the dumps and scripts off a shared disk.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-400}
rounds=${2:-3}
native=$top/build/bench
win=$top/build/win64
prefix=$win/bench-wineprefix
out=${BENCH_OUT:-$top/build/bench/data}/bench-convert-wine.$$
export WINEPREFIX=$prefix WINEDEBUG=-all WINELOADER=/usr/lib/wine/wine64
wine=$top/cmake/wine64.sh

cmake -S "$top" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$native" -j2 --target dumpconvert dumpbench >/dev/null
cmake --preset win64 -S "$top" >/dev/null
cmake --build "$win" -j2 --target Updater dumpconvert fakeuninstaller >/dev/null

mkdir -p "$out"
OWN_DISPLAY_PID=
cleanup() {
  "$top/scripts/wine-session.sh" stop "$prefix" >/dev/null 2>&1 || true
  [ -n "$OWN_DISPLAY_PID" ] && kill "$OWN_DISPLAY_PID" 2>/dev/null
  rm -rf "$out" "$prefix/drive_c/ksbench"
}
trap cleanup EXIT
. "$top/scripts/own-display.sh"
own_display 1280x1024x24
"$top/scripts/wine-session.sh" start "$prefix"

"$native/tests/bench/dumpbench" generate "$out/dump.xml" "$size"
bytes=$(stat -c %s "$out/dump.xml")
echo "dump: $(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1048576 }') MiB ($bytes bytes)"
dump_win="Z:$(echo "$out/dump.xml" | tr / '\\')"

# The fake old installation: MySQL data, its own dump script, a stand-in uninstaller.
root=$prefix/drive_c/ksbench
web=$root/old/tomcat/webapps/kestrin
layout() {
  rm -rf "$root"
  mkdir -p "$web/WEB-INF/sql/mysql" "$root/old/tomcat/conf" "$root/old/pgsql/bin" "$root/old/mysql5/bin" \
           "$root/new" "$root/setup/update_scripts"
  printf 'torque.database.maindb.adapter=mysql\r\n' >"$web/WEB-INF/db.properties"
  printf 'servers=1\r\n' >"$web/WEB-INF/servers.properties"
  printf 'agreement\r\n' >"$web/ua.txt"
  printf '<Server/>' >"$root/old/tomcat/conf/server.xml"
  : >"$root/old/pgsql/bin/psql.exe"
  : >"$root/old/mysql5/bin/mysqld.exe"
  cp "$win/bin/fakeuninstaller.exe" "$root/old/unins000.exe"
  printf '@echo off\r\necho old upgrade script\r\n' >"$web/WEB-INF/sql/mysql/upgrade_db.bat"
  printf '@echo off\r\ncopy /y "%s" full-backup.xml >nul\r\n' "$dump_win" >"$web/WEB-INF/sql/mysql/xml-backup.bat"
  cp "$win/bin/Updater.exe" "$root/setup/Updater.exe"
  cp "$top/updater/res/xml-backup.bat" "$root/setup/xml-backup.bat"
  printf '@echo off\r\necho upgraded\r\n' >"$root/setup/update_scripts/upgrade_db.bat"
  local key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Kestrin Server_is1'
  "$wine" reg add "$key" /v DisplayName /d "Kestrin Server 3.1" /f /reg:64 >/dev/null 2>&1
  "$wine" reg add "$key" /v UninstallString /d '"C:\ksbench\old\unins000.exe"' /f /reg:64 >/dev/null 2>&1
  "$wine" reg add "$key" /v InstallLocation /d 'C:\ksbench\old' /f /reg:64 >/dev/null 2>&1
}

seconds() { # command... -> elapsed seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}
stamp() { # log line -> seconds of the day
  sed -E 's/^\[[0-9.]+ ([0-9]+):([0-9]+):([0-9.]+)\].*/\1 \2 \3/' <<<"$1" | awk '{ printf "%.3f", $1 * 3600 + $2 * 60 + $3 }'
}
updater_round() { # -> the conversion step's seconds
  layout
  "$wine" 'C:\ksbench\setup\Updater.exe' 'C:\ksbench\old' 'C:\ksbench\new' >/dev/null 2>&1 || true
  local log=$root/new/backup/Updater.log first last
  first=$(grep -a 'Step 3: Converting MySQL database' "$log" || true)
  last=$(grep -a 'Check passed: conversion' "$log" || true)
  if [ -z "$first" ] || [ -z "$last" ]; then
    echo "the Updater did not convert the dump; its log:" >&2
    cat "$log" >&2
    exit 1
  fi
  # The script must be the native tool's, byte for byte.
  cmp -s "$root/new/backup/full-backup.sql" "$out/native.sql" || { echo "the Updater's script differs" >&2; exit 1; }
  awk -v a="$(stamp "$first")" -v b="$(stamp "$last")" 'BEGIN { d = b - a; if (d < 0) d += 86400; printf "%.3f", d }'
}

# The table list the Updater takes from its TABLES resource, read from a first run's log.
layout
"$wine" 'C:\ksbench\setup\Updater.exe' 'C:\ksbench\old' 'C:\ksbench\new' >/dev/null 2>&1 || true
tables=$(grep -a 'Tables for export - ' "$root/new/backup/Updater.log" | sed 's/.*Tables for export - //' | tr -d '\r')
[ -n "$tables" ] || { echo "no table list in the Updater's log" >&2; cat "$root/new/backup/Updater.log" >&2; exit 1; }
"$native/updater/dumpconvert" "$out/dump.xml" "$out/native.sql" "$tables" 2>/dev/null
"$wine" "$win/bin/dumpconvert.exe" "$dump_win" "Z:$(echo "$out/wine.sql" | tr / '\\')" "$tables" >/dev/null 2>&1
cmp "$out/native.sql" "$out/wine.sql"
echo "script: $(stat -c %s "$out/native.sql") bytes, the same from all three"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
n_all= t_all= u_all=
for round in $(seq "$rounds"); do
  n=$(seconds "$native/updater/dumpconvert" "$out/dump.xml" "$out/n.sql" "$tables")
  t=$(seconds "$wine" "$win/bin/dumpconvert.exe" "$dump_win" "Z:$(echo "$out/t.sql" | tr / '\\')" "$tables")
  u=$(updater_round)
  rm -f "$out/n.sql" "$out/t.sql"
  echo "round $round: native $n s, dumpconvert.exe under Wine $t s, Updater's conversion step $u s"
  n_all+="$n"$'\n' t_all+="$t"$'\n' u_all+="$u"$'\n'
done
n=$(printf '%s' "$n_all" | median)
t=$(printf '%s' "$t_all" | median)
u=$(printf '%s' "$u_all" | median)
awk -v b="$bytes" -v n="$n" -v t="$t" -v u="$u" 'BEGIN {
  printf "median: native %.2f s (%.0f MiB/s), dumpconvert.exe %.2f s (%.2f x native), Updater %.2f s (%.2f x native)\n",
         n, b / 1048576 / n, t, t / n, u, u / n }'
