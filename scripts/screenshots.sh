#!/usr/bin/env bash
# Screenshots of the Server Manager as a user meets it — the main window, the
# progress dialog of a start, every settings page, the reason dialog of a failed
# start and the Logs dialog — at 96 and 144 DPI, under
# Wine with its own fonts, on a virtual display of their own.
#   usage: scripts/screenshots.sh [FOLDER (default build/screenshots)]
# Writes FOLDER/<dpi>dpi/*.png.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$top/build/screenshots}" && cd "${1:-$top/build/screenshots}" && pwd)
deps=$("$top/scripts/bootstrap.sh" | sed -n 's/^deps: //p' | tail -1)
export KESTRIN_DEPS=$deps
cd "$top"
cmake --preset win64 >/dev/null
cmake --build --preset win64 --target uishots KsManager fakesvc >/dev/null

# A prefix of their own: the resolution is a setting of the prefix.
prefix=$top/build/screenshots-wineprefix
export WINEPREFIX=$prefix WINEDEBUG=-all WINELOADER=/usr/lib/wine/wine64
OWN_DISPLAY_PID=
trap '"$top/scripts/wine-session.sh" stop "$prefix" >/dev/null 2>&1 || true; [ -z "$OWN_DISPLAY_PID" ] || kill "$OWN_DISPLAY_PID" 2>/dev/null || true' EXIT
. "$top/scripts/own-display.sh"
own_display 1600x1200x24

status=0
for dpi in 96 144; do
  # The resolution is read when the session starts.
  "$top/scripts/wine-session.sh" start "$prefix"
  "$top/cmake/wine64.sh" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
    </dev/null >/dev/null 2>&1
  "$top/scripts/wine-session.sh" stop "$prefix"
  "$top/scripts/wine-session.sh" start "$prefix"
  folder=$out/${dpi}dpi
  rm -rf "$folder"; mkdir -p "$folder"
  "$top/cmake/wine64.sh" "$top/build/win64/bin/uishots.exe" "Z:${folder//\//\\}" </dev/null || status=1
  for bmp in "$folder"/*.bmp; do
    [ -e "$bmp" ] || continue
    convert "$bmp" "${bmp%.bmp}.png" && rm "$bmp"
  done
  "$top/scripts/wine-session.sh" stop "$prefix"
  echo "$dpi dpi: $(ls "$folder" | tr '\n' ' ')"
done
exit $status
