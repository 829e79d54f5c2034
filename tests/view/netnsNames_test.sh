#!/usr/bin/env bash
# Two demonstrations at once, each the first process of a pid namespace of its own, so both have the same
# process id, and sharing the folder where `ip netns` keeps its names (a shared mount, as ip makes it).
# The second run's first try at each name is the first run's name (a stand-in random source gives it
# the first run's random parts): its create fails, it tries another name, and it starts in namespaces
# of its own: its console is given its own, its boot services and simulated terminals run in its own.
# At its end it removes its namespaces and leaves the first run's in place, the first run's processes
# still in them; the first run's end then removes its own. The consoles are stand-ins that note how
# they were started and wait for their end. Needs root and pid namespaces (exit 77: skipped otherwise).
# Usage: netnsNames_test.sh <build folder> <source folder>
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
. "$(dirname "$0")/../support/waitUntil.sh"
. "$(dirname "$0")/../support/demoNamespaces.sh"
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: network and pid namespaces need root"
  exit 77
fi
if ! unshare --pid --fork --mount-proc --propagation unchanged true 2> /dev/null; then
  echo "skipped: no pid namespaces here"
  exit 77
fi

work=$(mktemp -d "/tmp/fdk-netns-names-$$.XXXXXX")
runs=() # each run's unshare, leading a process group of its own
cleanup() {
  local run
  for run in "${runs[@]}"; do kill -KILL -- "-$run" 2> /dev/null || true; done
  for run in "${runs[@]}"; do wait "$run" 2> /dev/null || true; done
  remove_said_namespaces "$work/first.err"
  remove_said_namespaces "$work/second.err"
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  for f in "$work"/*.err; do echo "--- $f"; cat "$f"; done
  exit 1
}

# The build's tools, with a console that notes its arguments beside its installation and waits.
standin=$work/standin
mkdir -p "$standin/tools"
for tool in "$build"/tools/*; do ln -s "$tool" "$standin/tools/$(basename "$tool")"; done
cat > "$standin/fdk" << 'SCRIPT'
#!/bin/sh
echo "$*" > "$FDK_PLATFORM_ROOT/../console.args"
exec sleep 1000
SCRIPT
chmod 0755 "$standin/fdk"
"$build/tools/fdk_demo_install" "$work/template/platform" "$work/template/prog" "$work/template/data" \
  "$source/skin" "$build/tools/spec-6.2.80.so" 6 "$build/tools/fdk_boot_service" "$build/tools/fdk_viewer_sim" > /dev/null
cp -a "$work/template" "$work/first"
cp -a "$work/template" "$work/second"

# The second run's random source: the parts given (random.<n>), one a call, then the system's.
mkdir -p "$work/second/bin"
cat > "$work/second/bin/od" << SCRIPT
#!/bin/sh
for part in "$work"/second/random.*; do
  if [ -e "\$part" ]; then cat "\$part"; rm "\$part"; exit 0; fi
done
exec $(command -v od) "\$@"
SCRIPT
chmod 0755 "$work/second/bin/od"

mkdir -p /run/netns
mountpoint -q /run/netns || mount --bind /run/netns /run/netns
mount --make-shared /run/netns

# A run on the installation named, its script the first process of a pid namespace of its own.
start_run() {
  setsid env FDK_PLATFORM_ROOT="$work/$1/platform" PATH="$work/$1/bin:$PATH" \
    unshare --pid --fork --mount-proc --propagation unchanged \
    "$source/scripts/demo-console.sh" "$standin/fdk" 0 > "$work/$1.out" 2> "$work/$1.err" < /dev/null &
  runs+=($!)
}
# The script of a run (unshare's child), by the run's unshare.
script_of() { cat "/proc/$1/task/$1/children" 2> /dev/null | tr -d ' '; }
started() {
  [ -s "$work/$1/console.args" ] && return
  kill -0 "$2" 2> /dev/null || fail "the $1 run ended: $(cat "$work/$1.err")"
  return 1
}
# The namespace a process of the run runs in, by its program's name, one a line (empty while none runs).
namespaces_of() {
  local pid
  for pid in $(grep -lsa "FDK_PLATFORM_ROOT=$work/$1/platform" /proc/[0-9]*/environ | cut -d/ -f3); do
    if [ "$(basename "$(readlink "/proc/$pid/exe")")" = "$2" ]; then ip netns identify "$pid" 2> /dev/null || true; fi
  done | sort -u
}
# Whether the run's boot services run in its console's namespace, and its simulated terminals in its
# peer namespace, the names it said.
in_own() {
  local said
  said=($(said_namespaces "$work/$1.err"))
  [ "$(namespaces_of "$1" fdk_boot_service)" = "${said[0]}" ] &&
    [ "$(namespaces_of "$1" fdk_terminal_sim)" = "${said[1]}" ]
}
# Ends a run with TERM, as Ctrl+C would; says its status.
end_run() {
  local run=$2 code=0
  kill -TERM "$(script_of "$run")"
  ended() { ! kill -0 "$run" 2> /dev/null; }
  wait_until 120 ended || fail "the $1 run did not end on TERM"
  wait "$run" || code=$?
  [ "$code" = 143 ] || fail "the $1 run ended with $code, not by TERM (143)"
}

start_run first
first=${runs[0]}
wait_until 300 started first "$first" || fail "the first run did not start its console"
wait_until 60 in_own first || fail "the first run's peers are not in its namespaces"
first_names=$(said_namespaces "$work/first.err")
read -r first_console first_peer <<< "$(echo $first_names)"
# Its console's name, a part of its own for the try after, then its peer's name.
echo "${first_console##*-}" > "$work/second/random.1"
od -An -N6 -tx1 /dev/urandom > "$work/second/random.2"
echo "${first_peer##*-}" > "$work/second/random.3"

start_run second
second=${runs[1]}
wait_until 300 started second "$second" || fail "the second run did not start its console"
second_names=$(said_namespaces "$work/second.err")
read -r second_console second_peer <<< "$(echo $second_names)"
echo "the first run's namespaces: $(echo $first_names); the second's: $(echo $second_names)"
[ -z "$(find "$work/second" -name 'random.*')" ] || fail "the second run did not take the random parts given"
[ "${second_console%-*}" = "${first_console%-*}" ] && [ "${second_peer%-*}" = "${first_peer%-*}" ] ||
  fail "the runs' names differ in more than their random parts: the second did not try the first's names"
[ -n "$second_console" ] && [ -n "$second_peer" ] && [ "$second_console" != "$first_console" ] &&
  [ "$second_peer" != "$first_peer" ] || fail "the second run said no namespaces of its own"
[ "$(namespaces_left "$work/second.err")" = "$second_names" ] || fail "the second run's namespaces are not there"
grep -qxF -- "--view-port 0 --netns /run/netns/$second_console" "$work/second/console.args" ||
  fail "the second console was started as $(cat "$work/second/console.args")"
wait_until 60 in_own second || fail "the second run's peers are not in its namespaces"

end_run second "$second"
[ -z "$(namespaces_left "$work/second.err")" ] || fail "the second run left its namespaces"
[ "$(namespaces_left "$work/first.err")" = "$first_names" ] || fail "the second run's end removed the first's namespaces"
in_own first || fail "the first run's peers are no longer in its namespaces"

end_run first "$first"
[ -z "$(namespaces_left "$work/first.err")" ] || fail "the first run left its namespaces"
echo "1 passed, 0 failed"
