#!/usr/bin/env bash
# Measures the Server Manager's start under Wine and Xvfb: from the process start to its
# main window shown, against a minimal Win32 program that only opens a window, in
# alternated rounds (tests/bench/startbench.exe starts each and polls for its visible
# window). The same minimal program with visual styles (the common controls 6 by its
# manifest, as the manager has them) runs in each round too: under Wine, loading them parses
# Wine's own theme, which the plain program never does. And the manager's main window alone
# (tests/bench/maindialog.exe: the manager's own dialog resource, themed, shown by a program that
# does nothing else), the floor of any program that shows that window. The manager runs in a fixture
# installation with stand-in Tomcat8 (running) and pgsql (stopped) services. Prints every
# round, the medians, the ratios of the medians and the median of the rounds' own ratios with
# the interval it would fall in for 95 runs in 100: the programs of a round run back to back,
# so its ratio is taken under one load of this shared machine, while its times swing from run
# to run.
#   usage: scripts/bench-start.sh [ROUNDS (default 9)]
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

xvfb_pid=
root=$prefix/drive_c/ksstart
cleanup() {
  for name in Tomcat8 pgsql; do
    "$wine" "C:\\ksstart\\fakesvc.exe" /uninstall $name >/dev/null 2>&1 || true
  done
  "$top/scripts/wine-session.sh" stop "$prefix" >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT
# A display of our own: -displayfd picks one nobody uses.
exec 8< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
xvfb_pid=$!
read -r -t 20 display <&8
export DISPLAY=:$display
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
