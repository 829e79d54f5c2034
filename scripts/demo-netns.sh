#!/usr/bin/env bash
# Makes a network namespace for a demonstration (root only): its loopback up, and a veth pair whose
# first end carries the address given and the default route, so broadcasts have a way out that ends
# at the pair's other end, inside the namespace.
# Usage: scripts/demo-netns.sh <name> <address/prefix>
set -euo pipefail
name=$1
address=$2
ip netns add "$name"
ip -n "$name" link set lo up
ip -n "$name" link add net0 type veth peer name net1
ip -n "$name" addr add "$address" dev net0
ip -n "$name" link set net0 up
ip -n "$name" link set net1 up
ip -n "$name" route add default dev net0
