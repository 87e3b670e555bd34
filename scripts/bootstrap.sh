#!/usr/bin/env bash
# Makes a fresh Debian machine ready to build and test the project:
#   1. installs the Debian packages the build and the tests need (once);
#   2. makes the machine run 32-bit Windows programs: Debian's 32-bit Wine beside the 64-bit one,
#      and, only where this kernel refuses 32-bit x86 code, QEMU user emulation for it;
#   3. builds pugixml, expat, libzip (zlib only) and GoogleTest/GMock as static
#      libraries for both mingw-w64 targets from Debian's source packages.
# The third-party builds are cached outside the work tree, keyed by the
# scripts that make them, so a second run (or another clone) costs nothing.
#   usage: scripts/bootstrap.sh
# Prints the deps prefix root on its last line ("deps: DIR").
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

packages=(
  cmake ninja-build g++ pkg-config dpkg-dev
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix binutils-mingw-w64-i686
  libz-mingw-w64-dev
  libpugixml-dev libexpat1-dev libzip-dev zipcmp zipmerge ziptool
  googletest libgtest-dev libgmock-dev
  wine64 wine32:i386 fonts-wine xvfb xauth x11-utils imagemagick iproute2 util-linux
  unzip python3 p7zip-full time
  mariadb-server mariadb-client postgresql postgresql-client
)

# The shipped build is 32-bit: its programs run under wine32, an i386 package.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "bootstrap: adding the i386 architecture for wine32"
  dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

"$here/run-32bit.sh"

# The cache key covers everything that decides what lands in the prefix.
key=$(cat "$here/deps/"*.sh "$here/../cmake/mingw-common.cmake" "$here/../cmake/"*-w64-mingw32.cmake |
      sha256sum | cut -c1-16)
root=${KESTRIN_DEPS_CACHE:-$HOME/.cache/kestrin-deps}/$key
triples=(x86_64-w64-mingw32 i686-w64-mingw32)
todo=()
for t in "${triples[@]}"; do
  [ -f "$root/$t/.complete" ] || todo+=("$t")
done
if [ ${#todo[@]} -gt 0 ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  "$here/deps/fetch-sources.sh" "$work/src"
  for t in "${todo[@]}"; do
    rm -rf "$root/$t"
    BUILD_ROOT="$work/build" "$here/deps/build-deps.sh" "$t" "$root/$t" "$work/src"
    touch "$root/$t/.complete"
  done
fi
echo "deps: $root"
