#!/bin/sh
# Runs a Windows program of either build under Wine (ctest's emulator).
#   wine-run.sh PREFIX program.exe [args...]   run a program
#   wine-run.sh PREFIX                         only make sure the prefix exists
# KS_WINEPREFIX, when set, names the prefix instead of PREFIX: a test suite run in
# shards gives each shard a prefix, and so a wineserver, of its own.
# Calls the 64-bit loader directly (through wine64.sh, which fixes the address
# space layout); for a 32-bit program it starts Wine's 32-bit loader itself, and
# so does every process that starts another.
# The prefix is created once, without prompts (flock-serialised):
#   - no Mono or Gecko installers;
#   - unmanaged top-level windows (without a window manager every hide or
#     destroy of a managed window otherwise stalls for 2 s);
#   - Windows 10 reported, so programs without a manifest see 6.2, as on Windows.
# Making sure of the prefix also puts Wine's own fonts (package fonts-wine: Tahoma for
# dialogs, Marlett for the title-bar buttons) into its Fonts folder: Debian's Wine reads
# them only from there, and without them the buttons draw as letters and text is wider.
set -eu
WINEPREFIX=${KS_WINEPREFIX:-$1}; shift
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
WINE64=${WINE64:-/usr/lib/wine/wine64}
export WINE64 WINELOADER="$WINE64"
wine=$(dirname "$0")/wine64.sh
if [ ! -f "$WINEPREFIX/.prefix-ready" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.prefix-ready" ]; then
      WINEDLLOVERRIDES="mscoree,mshtml=" "$wine" wineboot -i </dev/null >/dev/null 2>&1
      "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f </dev/null >/dev/null 2>&1
      "$wine" winecfg -v win10 </dev/null >/dev/null 2>&1
      touch "$WINEPREFIX/.prefix-ready"
    fi
  ) 9>"$WINEPREFIX/.prefix-lock"
fi
if [ $# -eq 0 ]; then
  fonts=$WINEPREFIX/drive_c/windows/Fonts
  if [ -d /usr/share/wine/fonts ] && [ -d "$fonts" ]; then
    cp -n /usr/share/wine/fonts/* "$fonts/"
  fi
  exit 0
fi
exec "$wine" "$@"
