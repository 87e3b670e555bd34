#!/usr/bin/env bash
# Measures the Server Manager's start under Wine and Xvfb: from the process start to its
# main window shown, against a minimal Win32 program that only opens a window, in
# alternated rounds (tests/bench/startbench.exe starts each and polls for its visible
# window). The same minimal program with visual styles (the common controls 6 by its
# manifest, as the manager has them) runs in each round too: under Wine, loading them brings
# the window system and Wine's theme up before the program's own code runs, which the plain
# program does only once it opens its window. And the manager's main window alone
# (tests/bench/maindialog.exe: the manager's own dialog resource, themed, shown by a program that
# does nothing else), the floor of any program that shows that window. The manager runs in a fixture
# installation with stand-in Tomcat8 (running) and pgsql (stopped) services. Prints every
# round, the medians, the ratios of the medians and the median of the rounds' own ratios with
# the interval it would fall in for 95 runs in 100: the programs of a round run back to back,
# so its ratio is taken under one load of this shared machine, while its times swing from run
# to run. Last, one start of each with the wineserver tracing it counts the requests each made
# to the server until its window showed, a figure that does not swing.
#   usage: scripts/bench-start.sh [ROUNDS (default 9)]
#   BENCH_TRACE=FILE keeps the server's trace there, to see which requests a change added or saved.
# Works in the benchmarks' Wine prefix (BENCH_PREFIX, default build/win64/bench-wineprefix),
# which it starts and stops, on a display of its own: run one Wine benchmark at a time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-9}
win=$top/build/win64
prefix=${BENCH_PREFIX:-$win/bench-wineprefix}
export WINEPREFIX=$prefix WINEDEBUG=-all WINELOADER=/usr/lib/wine/wine64
wine=$top/cmake/wine64.sh

cmake --preset win64 -S "$top" >/dev/null
cmake --build "$win" -j2 --target KsManager fakesvc startbench minwindow minwindow_themed maindialog >/dev/null

OWN_DISPLAY_PID=
root=$prefix/drive_c/ksstart
cleanup() {
  for name in Tomcat8 pgsql; do
    "$wine" "C:\\ksstart\\fakesvc.exe" /uninstall $name >/dev/null 2>&1 || true
  done
  "$top/scripts/wine-session.sh" stop "$prefix" >/dev/null 2>&1 || true
  [ -n "$OWN_DISPLAY_PID" ] && kill "$OWN_DISPLAY_PID" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT
. "$top/scripts/own-display.sh"
own_display 1280x1024x24
"$top/scripts/wine-session.sh" start "$prefix"

# The installation as the manager expects it around itself.
rm -rf "$root"
mkdir -p "$root/kestrin/manager" "$root/kestrin/bin" "$root/kestrin/tomcat/conf" "$root/kestrin/jre/bin" \
         "$root/kestrin/backup" "$root/kestrin/tomcat/webapps/kestrin/WEB-INF"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<Server port="8005"><Service name="Catalina">\n  <Connector port="8080" protocol="HTTP/1.1"/>\n</Service></Server>\n' \
  >"$root/kestrin/tomcat/conf/server.xml"
printf '<web-app/>' >"$root/kestrin/tomcat/webapps/kestrin/WEB-INF/web.xml"
cp "$win/bin/KsManager.exe" "$root/kestrin/manager/"
cp "$win/bin/fakesvc.exe" "$win/bin/startbench.exe" "$win/bin/minwindow.exe" "$win/bin/minwindow_themed.exe" \
   "$win/bin/maindialog.exe" "$root/"
for name in Tomcat8 pgsql; do
  # A run that was ended early may have left them.
  "$wine" 'C:\ksstart\fakesvc.exe' /uninstall $name >/dev/null 2>&1 || true
  "$wine" 'C:\ksstart\fakesvc.exe' /install $name >/dev/null 2>&1
done
"$wine" sc start Tomcat8 >/dev/null 2>&1

run() { "$wine" 'C:\ksstart\startbench.exe' "$@" 2>/dev/null | tr -d '\r'; }
# One start of each first: the first start of a program reads its files from disk.
run TMinimalWindow 'C:\ksstart\minwindow.exe' >/dev/null
run TMinimalWindow 'C:\ksstart\minwindow_themed.exe' >/dev/null
run TMainForm 'C:\ksstart\maindialog.exe' >/dev/null
run TMainForm 'C:\ksstart\kestrin\manager\KsManager.exe' >/dev/null
minimal_all= themed_all= dialog_all= manager_all= ratios_all= themed_ratios_all= dialog_ratios_all= floor_ratios_all=
for round in $(seq "$rounds"); do
  m=$(run TMinimalWindow 'C:\ksstart\minwindow.exe')
  t=$(run TMinimalWindow 'C:\ksstart\minwindow_themed.exe')
  d=$(run TMainForm 'C:\ksstart\maindialog.exe')
  k=$(run TMainForm 'C:\ksstart\kestrin\manager\KsManager.exe')
  [ -n "$m" ] && [ -n "$t" ] && [ -n "$d" ] && [ -n "$k" ] || { echo "a program showed no window" >&2; exit 1; }
  echo "round $round: minimal window $m ms, with visual styles $t ms, main window alone $d ms, Server Manager $k ms"
  minimal_all+="$m"$'\n' themed_all+="$t"$'\n' dialog_all+="$d"$'\n' manager_all+="$k"$'\n'
  dialog_ratios_all+=$(awk -v d="$d" -v k="$k" 'BEGIN { print k / d }')$'\n'
  floor_ratios_all+=$(awk -v m="$m" -v d="$d" 'BEGIN { print d / m }')$'\n'
  ratios_all+=$(awk -v m="$m" -v k="$k" 'BEGIN { print k / m }')$'\n'
  themed_ratios_all+=$(awk -v t="$t" -v k="$k" 'BEGIN { print k / t }')$'\n'
done
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
m=$(printf '%s' "$minimal_all" | median)
t=$(printf '%s' "$themed_all" | median)
d=$(printf '%s' "$dialog_all" | median)
k=$(printf '%s' "$manager_all" | median)
# Where the median of the rounds' ratios would fall in 95 of 100 runs like this one: the 2.5th
# and 97.5th percentiles of the medians of 2,000 resamplings of the rounds (a bootstrap), so a
# figure is not read more finely than the machine's noise lets it be.
interval() {
  awk 'function med(a, n,   i, j, t) {
         for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
         return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
       { v[NR] = $1 }
       END { srand(1); for (b = 1; b <= 2000; b++) { for (i = 1; i <= NR; i++) s[i] = v[int(rand() * NR) + 1]; m[b] = med(s, NR) }
             med(m, 2000); printf "%.2f-%.2f", m[50], m[1951] }'
}
r=$(printf '%s' "$ratios_all" | median)
rt=$(printf '%s' "$themed_ratios_all" | median)
rd=$(printf '%s' "$dialog_ratios_all" | median)
rf=$(printf '%s' "$floor_ratios_all" | median)
ri=$(printf '%s' "$ratios_all" | interval)
rti=$(printf '%s' "$themed_ratios_all" | interval)
rdi=$(printf '%s' "$dialog_ratios_all" | interval)
rfi=$(printf '%s' "$floor_ratios_all" | interval)
awk -v m="$m" -v t="$t" -v d="$d" -v k="$k" -v r="$r" -v rt="$rt" -v rd="$rd" -v rf="$rf" \
    -v ri="$ri" -v rti="$rti" -v rdi="$rdi" -v rfi="$rfi" 'BEGIN {
  printf "medians: minimal window %.0f ms, with visual styles %.0f ms, main window alone %.0f ms, Server Manager %.0f ms\n", m, t, d, k
  printf "ratio of the medians to the minimal window %.2f (bar: at most 1.3); to the one with visual styles %.2f\n", k / m, k / t
  printf "median of the rounds\047 ratios to the minimal window %.2f (95%% interval %s); to the one with visual styles %.2f (%s)\n", r, ri, rt, rti
  printf "the main window alone to the minimal window %.2f (%s); the Server Manager to the main window alone %.2f (%s)\n", rf, rfi, rd, rdi }'

# The same starts counted in requests to the wineserver until the window showed. Unlike the times,
# the counts are the same on every run, whatever else the machine does: they tell a change of the
# work from a change of the load. A tracing server is slow, so it serves only these starts: one of
# each to warm the prefix up again after the server's restart, then the one counted.
trace=${BENCH_TRACE:-$(mktemp)}
"$top/scripts/wine-session.sh" stop "$prefix" >/dev/null 2>&1
# The first program finds no server and starts one; with the server channel on, Wine starts it
# tracing every request onto the standard error it inherits, the trace file.
WINEDEBUG=+server "$wine" 'C:\ksstart\startbench.exe' TMinimalWindow 'C:\ksstart\minwindow.exe' >/dev/null 2>"$trace"
for pass in warm counted; do
  [ "$pass" = warm ] || run TMinimalWindow 'C:\ksstart\minwindow.exe' >/dev/null
  run TMinimalWindow 'C:\ksstart\minwindow_themed.exe' >/dev/null
  run TMainForm 'C:\ksstart\maindialog.exe' >/dev/null
  run TMainForm 'C:\ksstart\kestrin\manager\KsManager.exe' >/dev/null
done
"$top/scripts/wine-session.sh" stop "$prefix" >/dev/null 2>&1
python3 "$top/scripts/wine-requests.py" "$trace" minwindow.exe minwindow_themed.exe maindialog.exe KsManager.exe |
  awk '{ n[NR] = $2 } END {
    printf "wineserver requests until the window showed (the same on every run): minimal window %s, with visual styles %s, main window alone %s, Server Manager %s", n[1], n[2], n[3], n[4]
    if (n[3] + 0 > 0 && n[4] + 0 > 0) printf " (%+d beyond the main window alone)", n[4] - n[3]
    printf "\n" }'
[ -n "${BENCH_TRACE:-}" ] || rm -f "$trace"
