#!/bin/sh
# Runs Wine's 64-bit loader (WINE64, default /usr/lib/wine/wine64) with the
# address space laid out without randomisation; every Wine program of the tests,
# the demo and the benchmarks starts through here.
#   wine64.sh program.exe [args...]
# Debian's Wine has no preloader, which would reserve Windows' fixed addresses
# before anything else is mapped. Its loader sits at 0x7d000000 and the kernel
# puts the loader's heap at a random place up to 1 GB above it, so now and then
# the heap covers 0x7ffe0000, the shared data page every Windows process maps
# first. Such a process ends at once with status 1 and, with Wine's messages off,
# without a word ("failed to map the shared user data: c0000018" on its err
# channel). Without randomisation the heap starts right after the loader, far
# below that page. The processes Wine starts inherit the layout. Where the
# layout cannot be fixed (a sandbox that forbids it), Wine runs as it is.
wine=${WINE64:-/usr/lib/wine/wine64}
arch=$(uname -m)
if setarch "$arch" -R true 2>/dev/null; then
  exec setarch "$arch" -R "$wine" "$@"
fi
exec "$wine" "$@"
