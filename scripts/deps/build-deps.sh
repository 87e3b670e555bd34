#!/usr/bin/env bash
# Cross-builds static pugixml, expat, libzip (zlib only) and GoogleTest/GMock
# for one mingw-w64 target and installs them, with their CMake package
# configs, into PREFIX.
#   usage: build-deps.sh x86_64-w64-mingw32|i686-w64-mingw32 PREFIX SRCDIR
# SRCDIR holds the unpacked sources pugixml/ expat/ libzip/ (fetch-sources.sh);
# GoogleTest comes from /usr/src/googletest (Debian package googletest).
set -euo pipefail
triple=${1:?triple}; prefix=${2:?prefix}; src=${3:?srcdir}
case $triple in x86_64-w64-mingw32|i686-w64-mingw32) ;; *) echo "build-deps: bad triple $triple" >&2; exit 2;; esac
here=$(cd "$(dirname "$0")" && pwd)
gtest_src=${GTEST_SRC:-/usr/src/googletest}
mkdir -p "$prefix"; prefix=$(cd "$prefix" && pwd)
bld=${BUILD_ROOT:-$(mktemp -d)}/$triple
mkdir -p "$bld"
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/../../cmake/$triple.cmake"
        -DMINGW_DEPS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib
        -DBUILD_SHARED_LIBS=OFF -Wno-dev --log-level=WARNING)

build() { # name srcdir [cmake args...]
  local name=$1 s=$2; shift 2
  local t0=$SECONDS
  cmake -S "$s" -B "$bld/$name" "${common[@]}" "$@" > "$bld/$name.log" 2>&1 &&
    cmake --build "$bld/$name" >> "$bld/$name.log" 2>&1 &&
    cmake --install "$bld/$name" >> "$bld/$name.log" 2>&1 ||
    { tail -30 "$bld/$name.log" >&2; echo "build-deps: $name failed for $triple" >&2; exit 1; }
  echo "build-deps: $triple $name $((SECONDS - t0)) s"
}

build pugixml "$src/pugixml" -DPUGIXML_BUILD_TESTS=OFF

# Debian's security backports test "#if XML_DTD == 1", but expat's CMake
# template emits an empty "#define XML_DTD" (Debian builds with autotools):
# build from a copy whose template defines both macros to 1.
rm -rf "$bld/expat-src"; cp -a "$src/expat/expat" "$bld/expat-src"
sed -i -E 's/^#cmakedefine (XML_DTD|XML_NS)$/#cmakedefine \1 1/' "$bld/expat-src/expat_config.h.cmake"
build expat "$bld/expat-src" \
  -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
  -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF

build libzip "$src/libzip" \
  -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
  -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
  -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
# The static libzip target links ZLIB::ZLIB, but its installed config does
# not look for ZLIB: add the lookup so find_package(libzip) works alone.
cfg=$prefix/lib/cmake/libzip/libzip-config.cmake
grep -q 'find_dependency(ZLIB)' "$cfg" ||
  sed -i 's|^include("${CMAKE_CURRENT_LIST_DIR}/libzip-targets.cmake")|include(CMakeFindDependencyMacro)\nfind_dependency(ZLIB)\n&|' "$cfg"

build googletest "$gtest_src" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
