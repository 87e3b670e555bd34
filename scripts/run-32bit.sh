#!/usr/bin/env bash
# Makes sure this machine runs 32-bit x86 programs, which 32-bit Wine is (part of the bootstrap).
# Machines of one kind differ here: some kernels run 32-bit code themselves (IA32 emulation),
# others refuse it. Only where it is refused, QEMU's user emulation from bookworm-backports is
# registered for i386 ELF programs in binfmt_misc, with the flag F (the kernel opens the
# emulator once, at registration). bookworm's own QEMU 7.2 ignores MAP_FIXED_NOREPLACE, and each
# 32-bit Wine process then takes about 43 s to start; QEMU 10 about a third of a second.
# KS_FORCE_QEMU=1 takes the emulated way on a kernel that needs none, to try it; the entry, once
# registered, stands for every 32-bit program until the machine restarts or
# "echo -1 > /proc/sys/fs/binfmt_misc/kestrin-i386" removes it.
set -euo pipefail
probe=/usr/lib/wine/wine
binfmt=/proc/sys/fs/binfmt_misc
entry=kestrin-i386

runs() { "$probe" --version >/dev/null 2>&1; }

if [ -z "${KS_FORCE_QEMU:-}" ] && runs; then
  exit 0
fi
[ -e "$binfmt/$entry" ] && runs && exit 0

echo "run-32bit: this kernel does not run 32-bit x86 code${KS_FORCE_QEMU:+ (or QEMU is asked for)}; using QEMU 10's user emulation"
emulator=
find_emulator() {
  for q in /usr/bin/qemu-i386-static /usr/bin/qemu-i386; do
    if [ -x "$q" ] && "$q" --version 2>/dev/null | grep -qE 'version ([1-9][0-9]|9)\.'; then
      emulator=$q
      return 0
    fi
  done
  return 1
}
if ! find_emulator; then
  # The backports suite from the same mirror as the machine's own bookworm packages.
  list=/etc/apt/sources.list.d/kestrin-backports.sources
  if [ ! -f "$list" ]; then
    mirror=$(awk '/^$/ {u=""} /^URIs:/ {u=$2} /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == "bookworm" && u != "") { print u; exit } }' \
             /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
    [ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $3 == "bookworm" {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
    [ -n "$mirror" ] || { echo "run-32bit: no Debian mirror found in the apt sources" >&2; exit 1; }
    printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$mirror" > "$list"
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends -t bookworm-backports qemu-user-static >/dev/null
  find_emulator || { echo "run-32bit: QEMU 9 or later did not install" >&2; exit 1; }
fi

[ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt"
if [ ! -e "$binfmt/$entry" ]; then
  # 32-bit little-endian ELF executables and shared objects for the i386 machine (3).
  magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  printf '%s' ":$entry:M::$magic:$mask:$emulator:F" > "$binfmt/register"
fi
runs || { echo "run-32bit: 32-bit programs do not start under $emulator either" >&2; exit 1; }
echo "run-32bit: 32-bit programs run under $("$emulator" --version | head -1)"
