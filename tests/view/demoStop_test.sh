#!/usr/bin/env bash
# The demonstration's end signals only the processes it started. Root runs it on an installation folder
# that another user made and wrote a pid file in (the boot services' folder of its run-time folder), each
# row in a pid namespace of its own with three bystander processes: one leading a process group of its
# own, two in the run's own group. The start refuses the folder before it reads or writes anything of
# it, says which, and no bystander is signalled, whatever the pid file names: -1, 0, a process group,
# another process with its true start time, or garbage.
# What the services program says it started is the only list the console's script acts on, and only a
# positive decimal process id with a decimal start time counts: on the same folder, the console refuses
# it and ends, and of a stand-in that says anything else the script skips each line, says which, and
# signals no bystander.
# Needs root and pid namespaces (exit 77: skipped otherwise).
# Usage: demoStop_test.sh <build folder> <source folder>
set -euo pipefail

# One row, as the first process of its own pid namespace: the bystanders, the forged words, the run.
# Writes what went wrong to the failures file, one a line.
if [ "${1:-}" = --row ]; then
  build=$2 source=$3 demo=$4 kind=$5 words=$6 failures=$7 said=$8
  # Killed or stopped bystanders are never collected here: they stay as zombies, which is how they
  # are seen.
  setsid sleep 1000 &
  group=$!
  sleep 1000 &
  third=$!
  sleep 1000 &
  other=$!
  bystanders="$group $third $other"
  stat=$(cat "/proc/$other/stat")
  set -- ${stat##*) }
  start=${20}
  words=${words//\{group\}/$group}
  words=${words//\{pid\}/$other}
  words=${words//\{start\}/$start}
  owner=$(stat -c %U "$demo")
  runuser -u "$owner" -- mkdir -p "$demo/platform/run/services"
  if [ "$kind" = file ]; then
    # The lock's place holds a link to a file of root's, which a start that wrote its lock would empty.
    echo kept > "$demo.victim"
    runuser -u "$owner" -- ln -s "$demo.victim" "$demo/console.lock"
    for name in forged Norvex_TFTP; do
      printf '%s\n' "$words" | runuser -u "$owner" -- tee "$demo/platform/run/services/$name.pid" > /dev/null
    done
  else
    printf '%s\n' "$words" > "$said"
  fi
  # A pid file in the folder: the start refuses the folder before it reads or writes anything of it. What
  # the services program says: the console's script, on the installation another user wrote.
  if [ "$kind" = file ]; then
    FDK_DEMO_DIR=$demo FDK_VIEW_PORT=0 "$source/scripts/demo-start.sh" "$build" > "$demo.out" 2> "$demo.err" < /dev/null &
  else
    FDK_PLATFORM_ROOT=$demo/platform "$source/scripts/demo-console.sh" "$build/fdk" 0 > "$demo.out" 2> "$demo.err" < /dev/null &
  fi
  run=$!
  code=0
  wait "$run" || code=$?
  # The namespaces are named for the run's process: a run that was killed leaves them.
  for name in "fdk-demo-$run" "fdk-terminals-$run"; do ip netns delete "$name" 2> /dev/null || true; done
  fail() { echo "$kind \"$words\": $*" >> "$failures"; }
  for pid in $bystanders; do
    if ! grep -qs '^State:\s*[RSD]' "/proc/$pid/status"; then fail "bystander $pid was signalled"; fi
  done
  [ "$code" = 1 ] || fail "the run ended with $code, not with the console's refusal (1)"
  grep -q "is not this user's own" "$demo.err" || fail "the console did not refuse the folder: $(cat "$demo.err")"
  if [ "$kind" = file ]; then
    grep -q "demo-start: the installation's folder $demo was refused" "$demo.err" ||
      fail "the start did not say which folder it refused: $(cat "$demo.err")"
    [ "$(cat "$demo.victim")" = kept ] || fail "the start wrote its lock through the other user's link"
    [ "$(cat "$demo/platform/run/services/forged.pid")" = "$words" ] || fail "the pid file was changed"
  else
    grep -qF "demo-console: fdk_demo_services said \"$words\", which names no process: skipped" "$demo.err" ||
      fail "the run did not say what it skipped: $(cat "$demo.err")"
  fi
  exit 0
fi

build=$(realpath "$1")
source=$(realpath "$2")
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: network and pid namespaces need root"
  exit 77
fi
if ! unshare --pid --fork --mount-proc true 2> /dev/null; then
  echo "skipped: no pid namespaces here"
  exit 77
fi
if ! id nobody > /dev/null 2>&1; then
  echo "skipped: no user nobody to play the other user"
  exit 77
fi

work=$(mktemp -d "/tmp/fdk-demo-stop-$$.XXXXXX")
chmod 0755 "$work"
trap 'rm -rf "$work"' EXIT

# A build whose services program is a stand-in that says what the row gives it; the rest is the build's.
standin=$work/standin
mkdir -p "$standin/tools"
ln -s "$build/fdk" "$standin/fdk"
for tool in "$build"/tools/*; do ln -s "$tool" "$standin/tools/$(basename "$tool")"; done
rm "$standin/tools/fdk_demo_services"
cat > "$standin/tools/fdk_demo_services" << SCRIPT
#!/bin/sh
if [ "\$1" = start ]; then cat "$work/said"; fi
SCRIPT
chmod 0755 "$standin/tools/fdk_demo_services"

# {group}: the bystander leading a group of its own; {pid} and {start}: another bystander and its start.
rows=(
  "file|-1"
  "file|0"
  "file|-{group}"
  "file|{pid} {start}"
  "file|{pid} {start} 1700000000000 0"
  "file|no process at all"
  "said|-1 {start}"
  "said|0 {start}"
  "said|-{group} {start}"
  "said|{pid}"
  "said|{pid} -{start}"
  "said|+{pid} {start}"
  "said|{pid} {start}.5"
  "said|no process at all"
)
failures=$work/failures
: > "$failures"
n=0
for row in "${rows[@]}"; do
  kind=${row%%|*}
  words=${row#*|}
  n=$((n + 1))
  demo=$work/demo-$n
  install -d -m 0755 -o nobody -g "$(id -gn nobody)" "$demo"
  used=$build
  [ "$kind" = file ] || used=$standin
  # A session of its own too: a process group outlives its pid namespace, and the row's must not be this
  # script's.
  setsid --wait unshare --pid --fork --mount-proc "$0" --row "$used" "$source" "$demo" "$kind" "$words" "$failures" "$work/said" ||
    echo "$kind \"$words\": the row did not run to its end" >> "$failures"
done

if [ -s "$failures" ]; then
  sed 's/^/FAILED: /' "$failures"
  exit 1
fi
echo "${#rows[@]} rows passed, 0 failed"
