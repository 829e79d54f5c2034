#!/usr/bin/env bash
# Runs a program (a second console, to try a take-over) in a network namespace of its own that ends with
# it (root only): its loopback up, and a veth pair whose first end carries 10.77.0.1/24 and the default
# route, as the demonstration's console has, so that the terminal probe it broadcasts at its start and
# every minute has a way out. The pair's other end stays inside, where the probe ends: nothing leaves
# the machine. In a namespace with no route the probe cannot be sent at all (ENETUNREACH), and the
# console says so in its program log each time it tries. The program takes this script's process (each
# step execs the next), its standard input and output, and its environment.
# Usage: scripts/own-netns.sh <program> [arguments]
set -euo pipefail
if [ "$#" -lt 1 ]; then
  echo "usage: $0 <program> [arguments]" >&2
  exit 2
fi
# The test build's network guard lets the program send in the namespace made for it, and only there.
exec unshare --net sh -c '
set -e
ip link set lo up
ip link add net0 type veth peer name net1
ip link set net1 up
ip addr add 10.77.0.1/24 dev net0
ip link set net0 up
ip route add default dev net0
FDK_TEST_NETNS=$(readlink /proc/self/ns/net)
export FDK_TEST_NETNS
exec "$@"' own-netns "$@"
