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
# The boot services belong to whichever console holds the installation (its instance mailslot): where
# another console holds it as the run starts (a copy that took an earlier run over), none is started
# here, and the console asks its person whether to take over. Once it has taken over, those that are
# stopped are started as at any run's start, and the run's end knows them as it knows those.
# Ctrl+C, TERM or a hang-up (the terminal closed) ends the console and its peers and removes the
# namespaces. The boot services are stopped then, unless another console holds the installation (one
# look): then the run says so and leaves them running for it, as when its console did not take over
# (its person said no, or was refused). A console that gave way to another copy ends with status 5: when
# another console then holds the installation (looked for up to ten seconds), the boot services are left
# to it and the script ends with status 0; otherwise they are stopped as on any end, and the script ends
# with 5.
#
# As root: a namespace made with `ip netns` holding one end of a veth pair, 10.77.0.1/24, and a peer
# namespace holding the other end with the simulated terminals' addresses, under names no other run has
# (said on the error output); the end removes these two and no other. As another user: a user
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
scripts=$(dirname "$0")
root=${FDK_PLATFORM_ROOT:?FDK_PLATFORM_ROOT names the installation}
export FDK_VIEWER_SCRIPT=${FDK_VIEWER_SCRIPT:-$root/viewer}
pids=()
services_said="" # what fdk_demo_services said it started: "<pid> <start time>" a line
namespaces="" # the namespaces made here, as scripts/demo-netns.sh named them: the end removes these alone
services=""
service_exec=()   # what the boot services are started through: into the console's namespace
left_to_another="" # another console held the installation as the run started: none was started then
console=""        # the console's process
console_status="" # its exit status, once collected
taken_over=5      # the console's status when another copy took it over

ending=""    # when the end began (microseconds), once it has
hurry=""     # a later signal came: the end waits for nothing more
helper=""    # the helper of the end under way
# The end, once. The console is asked by TERM (the same end to it, should the signal have reached it
# too) and ends its own way: its viewers asked to close, its sockets removed. Whatever has not ended
# after half a minute is killed. A signal within two seconds of the end's start is that same end (a
# closed terminal hangs up the whole job, and the shell that owned it may pass on another); a later one
# hurries it: the helper under way gets TERM, whatever it still waits for is killed at once, and the
# namespaces are removed all the same.
# (No `return` in it: bash 5.2 loses track of its functions when a trap's function returns early while
# `wait` runs in another function.)
on_signal() {
  if [ -z "$ending" ]; then
    ending=${EPOCHREALTIME/[^0-9]/}
    exit "$1"
  elif ((${EPOCHREALTIME/[^0-9]/} - ending >= 2000000)); then
    hurry=1
    if [ -n "$helper" ]; then kill "$helper" 2> /dev/null || true; fi
  fi
}

# The end's signals: the first begins the end, a later one hurries it.
take_end_signals() {
  trap 'on_signal 129' HUP
  trap 'on_signal 130' INT
  trap 'on_signal 143' TERM
}

# Runs a helper of the end in the background and waits for it: bash runs a trap only between commands,
# but a signal cuts `wait` short, so a later signal reaches the helper however long it takes. The helper
# runs in a session of its own: a signal to the run's process group (the second hang-up of a closed
# terminal) is the script's to judge, the same end or a later one that hurries the helper with TERM. It
# starts with the end's signals ignored, and takes them as any program does only once it has left the
# group, so that none sent to the group meanwhile ends it half done (the script misses one only while it
# starts the helper). With --whole first it keeps them ignored to its end, the later signal's TERM
# included: for a step that waits for nothing and whose half would stay after the run.
run_helper() {
  trap '' HUP INT TERM
  if [ "$1" = --whole ]; then
    shift
    setsid "$@" &
  else
    setsid env --default-signal=HUP,INT,TERM "$@" &
  fi
  helper=$!
  take_end_signals
  local code=0
  wait "$helper" || code=$?
  while [ "$code" -gt 128 ] && kill -0 "$helper" 2> /dev/null; do
    code=0
    wait "$helper" || code=$?
  done
  # A signal's trap cut the wait short while the helper ended: bash keeps its status for one more wait.
  if [ "$code" -gt 128 ]; then
    code=0
    wait "$helper" 2> /dev/null || code=$?
  fi
  helper=""
  return "$code"
}

# Waits while the command holds (the process it asks about runs), within the end's half minute (`waited`,
# in tenths of a second, shared by all it waits for) and not past a later signal. Fails when it still
# holds.
wait_while() {
  while "$@"; do
    if [ -n "$hurry" ] || [ "$waited" -ge 300 ]; then return 1; fi
    sleep 0.1
    waited=$((waited + 1))
  done
}
alive() { kill -0 "$1" 2> /dev/null; }
# Whether the process runs with the kernel's start time given (the field after its state's nineteen in its
# stat). Only ever asked about a positive process id.
same_process() {
  local stat=""
  read -r -d '' stat 2> /dev/null < "/proc/$1/stat" || true
  set -- "$2" ${stat##*) }
  [ -n "${21:-}" ] && [ "${21}" = "$1" ]
}

# Whether another console holds the installation, once the console started here has ended: after a
# console that gave way, looked at for up to ten seconds (the copy it gave way to holds the instance
# mailslot's name from the word on, however long it takes to make its reader, but a copy of the build
# before takes the freed mailslot within about a second) and not past a later signal; else one look.
held_by_another() {
  local deadline=$((SECONDS + 10))
  until run_helper "$tools/fdk_demo_services" held; do
    if [ "$console_status" != "$taken_over" ] || [ -n "$hurry" ] || [ "$SECONDS" -ge "$deadline" ]; then
      return 1
    fi
    sleep 0.2
  done
}

cleanup() {
  local status=$end_status
  trap - EXIT
  local pid waited=0 running=() kept="" name
  # The last process started in the background is the end's too: a signal's trap runs between any two
  # commands, so it may have come between that start and its note.
  if [ -n "${!:-}" ] && [[ " ${pids[*]} " != *" $! "* ]]; then pids+=("$!"); fi
  # A console already collected is no process of this script's any more: its id may be another's.
  for pid in "${pids[@]}"; do
    if [ "$pid" != "$console" ] || [ -z "$console_status" ]; then running+=("$pid"); fi
  done
  for pid in "${running[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${running[@]}"; do
    if ! wait_while alive "$pid"; then
      local within="within half a minute"
      [ -z "$hurry" ] || within="before a later signal"
      local comm=""
      read -r comm 2> /dev/null < "/proc/$pid/comm" || true
      echo "demo-console: $comm ($pid) did not end $within: killed" >&2
      kill -KILL "$pid" 2> /dev/null || true
    fi
    if [ "$pid" = "$console" ] && [ -z "$console_status" ]; then
      console_status=0
      wait "$pid" 2> /dev/null || console_status=$?
    else
      wait "$pid" 2> /dev/null || true
    fi
  done
  if [ -n "$services" ] && held_by_another; then
    kept=1
    if [ "$console_status" = "$taken_over" ]; then
      echo "demo-console: another console took this one over and holds the installation: the boot" \
        "services are left running for it" >&2
    else
      echo "demo-console: another console holds the installation, and this run ends: the boot services" \
        "are left running for it" >&2
    fi
  elif [ -n "$services" ]; then
    if [ "$console_status" = "$taken_over" ]; then
      echo "demo-console: the console gave way, but no other console holds the installation: the boot" \
        "services are stopped" >&2
    fi
    run_helper "$tools/fdk_demo_services" stop > /dev/null || true
    # A service whose pid file went with a removed run-time folder is still the process started here:
    # it is stopped the same way, with half a minute of its own. No file is read for these, since
    # whoever can write a file could name any process in it; only a positive decimal id with a decimal
    # start time names a process.
    local entry start service_pids=()
    while IFS= read -r entry; do
      if [[ $entry =~ ^([1-9][0-9]{0,9})\ ([0-9]{1,20})$ ]]; then
        service_pids+=("${BASH_REMATCH[1]}:${BASH_REMATCH[2]}")
      elif [ -n "$entry" ]; then
        echo "demo-console: fdk_demo_services said \"$entry\", which names no process: skipped" >&2
      fi
    done <<< "$services_said"
    waited=0
    for entry in "${service_pids[@]}"; do
      pid=${entry%%:*}
      start=${entry#*:}
      if ! same_process "$pid" "$start"; then continue; fi
      kill "$pid" 2> /dev/null || true
      if ! wait_while same_process "$pid" "$start" && same_process "$pid" "$start"; then
        kill -KILL "$pid" 2> /dev/null || true
      fi
    done
  fi
  # A namespace goes whatever signal comes meanwhile: one left would stay, empty, for good.
  for name in $namespaces; do run_helper --whole ip netns delete "$name" 2> /dev/null || true; done
  # The console's own end by the take-over, with the installation in the other console's hands.
  if [ -n "$kept" ] && [ "$status" = "$taken_over" ]; then exit 0; fi
}
# The end's start is noted in the trap's first command: bash runs a signal's trap after any command, the
# first of a function called here included, and one that found no end under way would exit again, inside
# this trap, which would end the script with nothing cleaned up.
trap 'end_status=$? ending=${ending:-${EPOCHREALTIME/[^0-9]/}}; cleanup' EXIT
take_end_signals
# Nothing the script runs once these are set has a $(…) or <(…): bash 5.2 parses their text again as it
# expands them, and a signal's trap that runs within that parse fails to parse (the signal is lost) and
# may break that parse too, which ends the script half way, its end included. Files are read with
# `read`, and a command's output is taken with `…`, whose text only its subshell parses.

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
  # The test build's network guard lets the simulator send in the namespace made for it. Its inode is read
  # here, so that the process noted for the end is the simulator's from the start, not a copy of this
  # shell still reading it.
  local inode
  inode=`stat -L -c %i "/run/netns/$netns"`
  FDK_TEST_NETNS="net:[$inode]" ip netns exec "$netns" \
    "$tools/fdk_terminal_sim" --terminals "$list" --key-file "$root/terminal-signing.key" \
    --announce-to 10.77.0.1 --announce-every-ms 30000 \
    --log-line "Norvex 6.2.80: загрузка завершена" --log-line "RDP: подключение к 10.77.0.2" \
    --log-every-ms 5000 --log-tick "RDP: сеанс активен, проверка {n}" > /dev/null &
  pids+=($!)
}

# The boot services, in the console's namespace where there is one made here (the command given runs
# them there). Where another console holds the installation, the services are that console's: none is
# started (one look).
start_services() {
  services=1
  service_exec=("$@")
  if "$tools/fdk_demo_services" held; then
    left_to_another=1
    echo "demo-console: another console holds the installation: its boot services are left to it, none" \
      "is started here" >&2
    return 0
  fi
  start_stopped_services
}

# Each boot service that is stopped. What fdk_demo_services says, each process it started with its start
# time, is kept in one assignment, which a signal's trap does not cut short (the trap runs once it is
# made): so the end finds every process started, the one under way when the signal came included,
# whatever becomes of the run-time folder meanwhile.
start_stopped_services() {
  if ! services_said=`"${service_exec[@]}" "$tools/fdk_demo_services" start`; then
    echo "demo-console: not every boot service started (see the installation's logs)" >&2
  fi
}

# Where another console held the installation as the run started, until this run's console takes it over
# (its person answers Да and the holder gives way) or ends: once the console holds the installation's
# name, its services are this run's, and those that are stopped are started. Looked at twice a second, and
# taken on two looks in a row: a copy refused for another may hold a freed name for an instant before it
# lets it go. Each wait is a plain `sleep` in the foreground: a signal to the run's group ends it at once,
# one to the script alone is taken within half a second, and nothing of it is left to end.
await_take_over() {
  local seen=0
  while [ "$seen" -lt 2 ] && alive "$console"; do
    sleep 0.5
    if "$tools/fdk_demo_services" holds "$console"; then seen=$((seen + 1)); else seen=0; fi
  done
  if [ "$seen" -lt 2 ]; then return 0; fi
  echo "demo-console: this run's console took over the installation: the boot services that are" \
    "stopped are started" >&2
  start_stopped_services
}

if [ -n "${FDK_DEMO_NETNS:-}" ]; then
  start_services ip netns exec "$FDK_DEMO_NETNS"
  if [ -n "${FDK_DEMO_PEER_NETNS:-}" ]; then start_terminals "$FDK_DEMO_PEER_NETNS"; fi
  "$fdk" --view-port "$port" --netns "/run/netns/$FDK_DEMO_NETNS" &
  console=$!
  pids+=("$console")
elif [ "$EUID" -eq 0 ]; then
  # Noted in one assignment, which a signal's trap does not cut short: the end removes them.
  namespaces=`"$scripts/demo-netns.sh" fdk-demo 10.77.0.1/24 fdk-terminals`
  namespace=${namespaces%% *}
  peer=${namespaces##* }
  echo "demo-console: network namespaces $namespace (the console's) and $peer (the simulated" \
    "terminals')" >&2
  start_services ip netns exec "$namespace"
  start_terminals "$peer"
  "$fdk" --view-port "$port" --netns "/run/netns/$namespace" &
  console=$!
  pids+=("$console")
elif unshare --user --map-root-user true 2> /dev/null; then
  # In the user namespace every user it does not map, root among them, shows as one overflow user: the
  # run-time folder is checked here, where they can be told apart, and the console keeps to that folder.
  checked=`"$fdk" --check-runtime-folder` || exit 1
  export FDK_RUNTIME_FOLDER=$checked
  start_services
  unshare --user --map-root-user "$fdk" --view-port "$port" --netns new &
  console=$!
  pids+=("$console")
else
  cat >&2 << 'TEXT'
The console must run in a network namespace of its own, and this system lets this user make none.
Either run the command as root (sudo scripts/run.sh), or allow unprivileged user namespaces:
  sudo sysctl -w kernel.unprivileged_userns_clone=1
  (on systems with AppArmor's restriction: sudo sysctl -w kernel.apparmor_restrict_unprivileged_userns=0)
TEXT
  exit 1
fi
# The console's own output (its URL) goes straight to the terminal; wait until it ends. A signal that
# comes meanwhile runs its trap first, and the end collects the console.
if [ -n "$left_to_another" ]; then await_take_over; fi
code=0
wait "$console" || code=$?
console_status=$code
exit "$code"
