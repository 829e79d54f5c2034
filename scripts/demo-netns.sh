#!/usr/bin/env bash
# Makes a network namespace for a demonstration (root only): its loopback up, and a veth pair whose
# first end carries the address given and the default route, so broadcasts have a way out. The pair's
# other end stays inside the namespace, where broadcasts end; or, with a peer namespace named, it goes
# there (made here, its loopback up): the network the simulated terminals live on.
# Usage: scripts/demo-netns.sh <name> <address/prefix> [peer namespace]
set -euo pipefail
name=$1
address=$2
peer=${3:-}
ip netns add "$name"
ip -n "$name" link set lo up
if [ -n "$peer" ]; then
  ip netns add "$peer"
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
