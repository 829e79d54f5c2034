#!/usr/bin/env bash
# Starts the console in a network namespace of its own, so that nothing it broadcasts (discovery, the
# DHCP probe, wake-on-LAN) leaves the machine, while its browser view listens on this namespace's
# 127.0.0.1 and ::1. The console starts its view first and then moves its own thread into the demonstration
# namespace (--netns), so every other socket it opens, and every thread it starts, lives there.
# Before it, the installation's boot services are started (fdk_demo_services, through the service
# control the installation names) and, where there is a peer namespace, the simulated terminals
# (fdk_terminal_sim) on the network there: they answer the console's probe, announce themselves signed
# with the installation's key, stream their logs and answer commands.
# The remote-control viewer is the viewer simulator the installation holds; the console passes its
# environment on to it, and with it the folder of the viewer's script (the installation's viewer/).
# Ctrl+C, TERM or a hang-up (the terminal closed) ends the console and its peers, stops the boot
# services and removes the namespaces.
#
# As root: a namespace made with `ip netns` holding one end of a veth pair, 10.77.0.1/24, and a peer
# namespace holding the other end with the simulated terminals' addresses. As another user: a user
# namespace where the console is root, and a fresh network namespace with its loopback only (no
# simulated terminals then); its run-time folder is checked before the user namespace is entered.
# Usage: scripts/demo-console.sh <fdk> <view port>   (FDK_PLATFORM_ROOT names the installation;
# FDK_DEMO_NETNS names a namespace made beforehand and FDK_DEMO_PEER_NETNS its peer namespace, made with
# scripts/demo-netns.sh; both are used as they are and kept; FDK_VIEWER_SCRIPT names another folder of
# scripts for the viewer)
set -euo pipefail

fdk=$1
port=$2
tools=$(dirname "$fdk")/tools
root=${FDK_PLATFORM_ROOT:?FDK_PLATFORM_ROOT names the installation}
export FDK_VIEWER_SCRIPT=${FDK_VIEWER_SCRIPT:-$root/viewer}
pids=()
service_pids=() # pid:start time of each boot service started here
namespace=""
peer=""
services=""

# The end, once: a hang-up, Ctrl+C or TERM that comes while it runs does not cut it short. The console
# is asked by TERM (the same end to it, should the signal have reached it too) and ends its own way:
# its viewers asked to close, its sockets removed. Whatever has not ended after half a minute is killed.
cleanup() {
  trap '' HUP INT TERM
  trap - EXIT
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  local waited=0
  for pid in "${pids[@]}"; do
    while kill -0 "$pid" 2> /dev/null && [ "$waited" -lt 300 ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
    if kill -0 "$pid" 2> /dev/null; then
      echo "demo-console: $(cat "/proc/$pid/comm" 2> /dev/null) ($pid) did not end within half a minute: killed" >&2
      kill -KILL "$pid" 2> /dev/null || true
    fi
    wait "$pid" 2> /dev/null || true
  done
  if [ -n "$services" ]; then
    "$tools/fdk_demo_services" stop > /dev/null || true
    # A service whose pid file went with a removed run-time folder is still the process started here:
    # it is stopped the same way, and waited for as long.
    local entry
    for entry in "${service_pids[@]}"; do
      local pid=${entry%%:*}
      if [ "$(start_time "$pid")" != "${entry#*:}" ]; then continue; fi
      kill "$pid" 2> /dev/null || true
      while [ "$(start_time "$pid")" = "${entry#*:}" ] && [ "$waited" -lt 300 ]; do
        sleep 0.1
        waited=$((waited + 1))
      done
      if [ "$(start_time "$pid")" = "${entry#*:}" ]; then kill -KILL "$pid" 2> /dev/null || true; fi
    done
  fi
  if [ -n "$namespace" ]; then ip netns delete "$namespace" 2> /dev/null || true; fi
  if [ -n "$peer" ]; then ip netns delete "$peer" 2> /dev/null || true; fi
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The simulated terminals in the peer namespace: their addresses on its end of the pair, and one
# simulator playing them all, announcing to the console's address now and every half minute (the
# console counts a terminal online for a few minutes after its announcement).
start_terminals() {
  local netns=$1 list=$root/simulated-terminals
  [ -s "$list" ] || return 0
  while read -r _ address _; do
    ip -n "$netns" addr replace "$address/24" dev net1
  done < "$list"
  ip -n "$netns" route replace default dev net1
  # The test build's network guard lets the simulator send in the namespace made for it.
  FDK_TEST_NETNS="net:[$(stat -L -c %i "/run/netns/$netns")]" ip netns exec "$netns" \
    "$tools/fdk_terminal_sim" --terminals "$list" --key-file "$root/terminal-signing.key" \
    --announce-to 10.77.0.1 --announce-every-ms 30000 \
    --log-line "Norvex 6.2.80: загрузка завершена" --log-line "RDP: подключение к 10.77.0.2" \
    --log-every-ms 5000 --log-tick "RDP: сеанс активен, проверка {n}" > /dev/null &
  pids+=($!)
}

# The kernel's start time of a process (the field after its state's nineteen), empty once it has gone.
start_time() {
  local stat
  stat=$(cat "/proc/$1/stat" 2> /dev/null) || return 0
  set -- ${stat##*) }
  echo "${20}"
}

# The boot services, in the console's namespace where there is one made here. Each one's process is
# noted from its pid file (the process and its start time), so that the end finds it whatever becomes
# of the run-time folder meanwhile.
start_services() {
  services=1
  if ! "$@" "$tools/fdk_demo_services" start; then
    echo "demo-console: not every boot service started (see the installation's logs)" >&2
  fi
  local folder=${FDK_RUNTIME_FOLDER:-$root/run/} file pid start _
  for file in "${folder#*:*:}"services/*.pid; do
    if [ -r "$file" ] && read -r pid start _ < "$file"; then service_pids+=("$pid:$start"); fi
  done
}

if [ -n "${FDK_DEMO_NETNS:-}" ]; then
  start_services ip netns exec "$FDK_DEMO_NETNS"
  if [ -n "${FDK_DEMO_PEER_NETNS:-}" ]; then start_terminals "$FDK_DEMO_PEER_NETNS"; fi
  "$fdk" --view-port "$port" --netns "/run/netns/$FDK_DEMO_NETNS" &
  pids+=($!)
elif [ "$(id -u)" -eq 0 ]; then
  namespace=fdk-demo-$$
  peer=fdk-terminals-$$
  "$(dirname "$0")/demo-netns.sh" "$namespace" 10.77.0.1/24 "$peer"
  start_services ip netns exec "$namespace"
  start_terminals "$peer"
  "$fdk" --view-port "$port" --netns "/run/netns/$namespace" &
  pids+=($!)
elif unshare --user --map-root-user true 2> /dev/null; then
  # In the user namespace every user it does not map, root among them, shows as one overflow user: the
  # run-time folder is checked here, where they can be told apart, and the console keeps to that folder.
  checked=$("$fdk" --check-runtime-folder) || exit 1
  export FDK_RUNTIME_FOLDER=$checked
  start_services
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
wait "${pids[-1]}"
