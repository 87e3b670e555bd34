#!/bin/sh
# Runs the EnumIP test inside a network namespace of its own with more
# interfaces than a 1 KB interface list holds (13 records), so the growing
# reply buffer is exercised. The addresses come from TEST-NET-1 and no traffic
# leaves the namespace. Exit 77 (skipped) where namespaces cannot be made.
#   enumip-netns.sh EMULATOR PREFIX host_win_tests.exe
set -u
emulator=$1; prefix=$2; tests=$3
pairs=10
ns=ks-enumip-$$
command -v ip >/dev/null 2>&1 && ip netns add "$ns" 2>/dev/null || { echo "no network namespaces here"; exit 77; }
trap 'ip netns del "$ns" 2>/dev/null' EXIT
ip -n "$ns" link set lo up
for i in $(seq 1 $pairs); do
  a=$((2 * i)); b=$((2 * i + 1))
  ip -n "$ns" link add "ks$a" type veth peer name "ks$b" || exit 1
  ip -n "$ns" addr add "192.0.2.$a/32" dev "ks$a"
  ip -n "$ns" addr add "192.0.2.$b/32" dev "ks$b"
  ip -n "$ns" link set "ks$a" up
  ip -n "$ns" link set "ks$b" up
done
KS_EXPECT_ADDRESSES=$((2 * pairs)) WINEDEBUG=-all ip netns exec "$ns" \
  "$emulator" "$prefix" "$tests" --gtest_filter=HostTest.EnumIPListsIPv4AddressesOneALine
