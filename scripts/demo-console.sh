#!/usr/bin/env bash
# Starts the console in a network namespace of its own, so that nothing it broadcasts (discovery, the
# DHCP probe, wake-on-LAN) leaves the machine, while its browser view listens on this namespace's
# 127.0.0.1. The console starts its view first and then moves its own thread into the demonstration
# namespace (--netns), so every other socket it opens, and every thread it starts, lives there.
# Ctrl+C (or TERM) ends the console and its peers and removes the namespace.
#
# As root: a namespace made with `ip netns` holding a veth pair, 10.77.0.1/24 on one end (broadcasts
# reach the other end and end there). As another user: a user namespace where the console is root, and a fresh network
# namespace with its loopback only.
# Usage: scripts/demo-console.sh <fdk> <view port>   (FDK_PLATFORM_ROOT names the installation;
# FDK_DEMO_NETNS names a namespace made beforehand, which is used as it is and kept)
set -euo pipefail

fdk=$1
port=$2
pids=()
namespace=""

cleanup() {
  trap - EXIT INT TERM
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null || true; done
  if [ -n "$namespace" ]; then ip netns delete "$namespace" 2> /dev/null || true; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ -n "${FDK_DEMO_NETNS:-}" ]; then
  "$fdk" --view-port "$port" --netns "/run/netns/$FDK_DEMO_NETNS" &
  pids+=($!)
elif [ "$(id -u)" -eq 0 ]; then
  namespace=fdk-demo-$$
  "$(dirname "$0")/demo-netns.sh" "$namespace" 10.77.0.1/24
  "$fdk" --view-port "$port" --netns "/run/netns/$namespace" &
  pids+=($!)
elif unshare --user --map-root-user true 2> /dev/null; then
  unshare --user --map-root-user "$fdk" --view-port "$port" --netns new &
  pids+=($!)
else
  cat >&2 << 'TEXT'
The console must run in a network namespace of its own, and this system lets this user make none.
Either run the command as root (sudo scripts/run.sh), or allow unprivileged user namespaces:
  sudo sysctl -w kernel.unprivileged_userns_clone=1
  (on systems with AppArmor's restriction: sudo sysctl -w kernel.apparmor_restrict_unprivileged_userns=0)
TEXT
  exit 1
fi
# The console's own output (its URL) goes straight to the terminal; wait until it ends.
wait "${pids[0]}"
