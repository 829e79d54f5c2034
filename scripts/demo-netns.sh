#!/usr/bin/env bash
# Makes a network namespace for a demonstration (root only): its loopback up, and a veth pair whose
# first end carries the address given and the default route, so broadcasts have a way out. The pair's
# other end stays inside the namespace, where broadcasts end; or, with a peer stem given, it goes to a
# peer namespace made here too (its loopback up): the network the simulated terminals live on.
# Prints the names it made, the namespace's and then the peer's, on one line.
# The names `ip netns` keeps are one folder (/run/netns), which runs in other pid namespaces may share, so
# a process id alone may be another run's name: each name is <stem>-<asking process's id>-<random part>,
# made only while no namespace has it (`ip netns add` fails on a name taken: another random part is
# tried). INT, TERM and HUP are ignored here, so that it always ends as it would have: with everything
# asked for made and printed, or, failing, with what it made removed and nothing printed. The caller
# learns the names from that output alone, and removes only those.
# Usage: scripts/demo-netns.sh <stem> <address/prefix> [peer stem]
set -euo pipefail
trap '' INT TERM HUP
stem=$1
address=$2
peer_stem=${3:-}
made=()
trap 'if [ $? -ne 0 ]; then for name in "${made[@]}"; do ip netns delete "$name" 2> /dev/null || true; done; fi' EXIT

# A namespace of a name no other has, noted in `made` once it is made: a name whose create failed is
# another's, or nobody's.
add_namespace() {
  local name error tries=0
  while :; do
    name=$1-$PPID-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')
    if error=$(ip netns add "$name" 2>&1); then
      made+=("$name")
      return 0
    fi
    tries=$((tries + 1))
    if [ ! -e "/run/netns/$name" ] || [ "$tries" -ge 10 ]; then
      echo "$error" >&2
      return 1
    fi
  done
}

add_namespace "$stem"
name=${made[0]}
ip -n "$name" link set lo up
if [ -n "$peer_stem" ]; then
  add_namespace "$peer_stem"
  peer=${made[1]}
  ip -n "$peer" link set lo up
  ip -n "$name" link add net0 type veth peer name net1 netns "$peer"
  ip -n "$peer" link set net1 up
else
  ip -n "$name" link add net0 type veth peer name net1
  ip -n "$name" link set net1 up
fi
ip -n "$name" addr add "$address" dev net0
ip -n "$name" link set net0 up
ip -n "$name" route add default dev net0
echo "${made[*]}"
