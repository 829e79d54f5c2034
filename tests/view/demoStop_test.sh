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
# Root's demonstration ends on INT or TERM whatever another user put in its folder, and each step of its
# end can be cut short. Each of these rows runs the console's script as root, its console a stand-in that
# waits for its end, on a copy of an installation:
# - another user's copy, whose settings file is a pipe, or a link to a pipe of that user's elsewhere,
#   from the start or swapped in once the console runs: the services program refuses the folder before
#   it opens anything of it, so neither the start nor the end's stop waits on the pipe, and nothing is
#   written through the user's link in a pid file's place;
# - root's own copy whose settings file is a pipe or a link: the services program reads the settings
#   only as a plain file, and says so;
# - root's own copy with a console deaf to TERM, or a services program whose stop never ends: a signal
#   later than the first cuts that step short;
# - root's own copy, its console ending on TERM, sent TERM or INT in a tight loop (no pause, thousands a
#   second) from the first signal to the run's end: each step of the end meets signals, the later ones
#   hurrying it;
# - root's own copy whose error output is a full pipe that nobody reads, from the start: the run's own
#   lines are dropped, so that neither its start nor its end (a console deaf to TERM, whose kill it
#   says) waits on that pipe;
# - root's own copy whose services' start is deaf to TERM, INT and HUP for good, sent TERM again and
#   again: a later signal kills that step, and the run goes on to its end.
# And twenty runs of root's own copy, its console ending on TERM, whose process group is sent INT every
# 30 ms from the first signal to the run's end: no helper of the end (the services' look and stop, in
# sessions of their own) dies of a signal sent to the group before it left that group.
# Every run ends with its signal's status, its namespaces removed and no process of it left: where its
# four boot services ran, they are stopped.
# Then the start's look at a running console before the folder can be checked (`demo-start.sh --check`),
# while the other user swaps a pipe, a link to a file of root's and a plain lock that user holds in the
# lock's place as fast as it can: no look hangs, and none prints the digits of root's file.
# Needs root and pid namespaces (exit 77: skipped otherwise).
# Usage: demoStop_test.sh <build folder> <source folder> [forged|ends|floods|looks]   (one part: the
# forged words' rows, the end's rows, the twenty runs signalled as a group or the looks; all without it)
set -euo pipefail
. "$(dirname "$0")/../support/demoNamespaces.sh"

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
  # A pipe where the simulated terminals' list is read: nothing of the run waits on it.
  runuser -u "$owner" -- mkfifo "$demo/platform/simulated-terminals"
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
  # A run that was killed leaves the namespaces it said it made.
  remove_said_namespaces "$demo.err"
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
part=${3:-all}
case $part in
  all | forged | ends | floods | looks) ;;
  *)
    echo "usage: $0 <build folder> <source folder> [forged|ends|floods|looks]" >&2
    exit 2
    ;;
esac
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

. "$(dirname "$0")/../support/waitUntil.sh"
work=$(mktemp -d "/tmp/fdk-demo-stop-$$.XXXXXX")
chmod 0755 "$work"
swapper=""
run=""
# The processes of a run on the installation given, by name: every one that has it in its environment
# and has not ended.
run_processes() {
  local pid
  for pid in $(grep -lsa "FDK_PLATFORM_ROOT=$1/platform" /proc/[0-9]*/environ | cut -d/ -f3); do
    grep -qs '^State:.*[ZX]' "/proc/$pid/status" || cat "/proc/$pid/comm" 2> /dev/null || true
  done
}
nothing_left() { [ -z "$(run_processes "$1")" ]; }
# The namespaces of the run with the process id given, by their names' stem, one a line: for a run whose
# error output, where it says them, was lost.
namespaces_of_run() {
  ip netns list | awk -v stem="^fdk-(demo|terminals)-$1-" '$1 ~ stem {print $1}'
}
# Whatever a run left is taken away: its processes (a session of their own), the namespaces it said or
# named with its process id. The exit trap runs it too: no $(…) nor <(…) (demoNamespaces.sh says why).
clear_run() {
  local name
  kill -KILL -- "-$1" 2> /dev/null || true
  kill_processes_of "$work/"
  remove_said_namespaces "$work/err"
  namespaces_of_run "$1" | while read -r name; do ip netns delete "$name" 2> /dev/null || true; done
}
cleanup() {
  exec 8>&- 2> /dev/null || true
  if [ -n "$swapper" ]; then
    kill -KILL -- "-$swapper" 2> /dev/null || true
    wait "$swapper" 2> /dev/null || true
  fi
  if [ -n "$run" ]; then clear_run "$run"; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A build whose services program says what a row gives it where the row does (said), and otherwise is
# the build's, but for a stop that never ends where a row makes it so (stuck), and a start deaf to TERM,
# INT and HUP that never ends, noting its start, where a row makes it so (deafstep); and whose console is the
# build's, or where a row makes it so (waits) a stand-in that notes its start and waits for its end,
# deaf to TERM where the row makes it so (deaf).
standin=$work/standin
mkdir -p "$standin/tools"
for tool in "$build"/tools/*; do ln -s "$tool" "$standin/tools/$(basename "$tool")"; done
rm "$standin/tools/fdk_demo_services"
cat > "$standin/fdk" << SCRIPT
#!/bin/sh
if [ ! -e "$work/waits" ]; then exec "$build/fdk" "\$@"; fi
if [ -e "$work/deaf" ]; then trap '' TERM; fi
echo \$\$ > "$work/started"
exec sleep 1000
SCRIPT
cat > "$standin/tools/fdk_demo_services" << SCRIPT
#!/bin/sh
if [ "\$1" = start ] && [ -e "$work/said" ]; then exec cat "$work/said"; fi
if [ "\$1" = start ] && [ -e "$work/deafstep" ]; then
  trap '' TERM INT HUP
  echo \$\$ > "$work/started"
  exec sleep 1000
fi
if [ "\$1" = stop ] && [ -e "$work/said" ]; then exit 0; fi
if [ "\$1" = stop ] && [ -e "$work/stuck" ]; then exec sleep 1000; fi
exec "$build/tools/fdk_demo_services" "\$@"
SCRIPT
chmod 0755 "$standin/fdk" "$standin/tools/fdk_demo_services"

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
case $part in all | forged) ;; *) rows=() ;; esac
failures=$work/failures
: > "$failures"
failed() { echo "$*" >> "$failures"; }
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

template=$work/template
"$build/tools/fdk_demo_install" "$template/platform" "$template/prog" "$template/data" "$source/skin" \
  "$build/tools/spec-6.2.80.so" 6 "$build/tools/fdk_boot_service" "$build/tools/fdk_viewer_sim" > /dev/null
echo kept > "$work/victim"
chmod 0600 "$work/victim"

# Each row: the installation's owner, what is at the settings' place (pipe, link) or what the run meets
# (deaf, stuck, deafstep, or a console that ends on TERM: plain), whether from the start or from the
# console's run on, the signal, how it is sent (once; again a tenth of a second apart until the run ends;
# in a tight loop, a storm; or to the run's process group every 30 ms until the run ends), where the run's
# error output goes (a file, or a full pipe that nobody reads) and what the run says there.
ends=(
  "nobody|pipe|start|TERM|once|file|is not this user's own"
  "nobody|link|start|INT|once|file|is not this user's own"
  "nobody|pipe|end|TERM|once|file|is not this user's own"
  "nobody|link|end|INT|once|file|is not this user's own"
  "root|pipe|start|TERM|once|file|HKLM.reg is not a plain file"
  "root|link|start|TERM|once|file|HKLM.reg is a link"
  "root|deaf|end|TERM|again|file|did not end before a later signal: killed"
  "root|stuck|end|INT|again|file|"
  "root|plain|end|TERM|storm|file|"
  "root|plain|end|INT|storm|file|"
  "root|plain|end|INT|once|full|"
  "root|deaf|end|TERM|again|full|"
  "root|deafstep|start|TERM|again|file|did not end on a later signal's TERM: killed"
)
floods=()
for _ in {1..20}; do floods+=("root|plain|end|INT|group|file|"); done
case $part in
  all) ends+=("${floods[@]}") ;;
  ends) ;;
  floods) ends=("${floods[@]}") ;;
  *) ends=() ;;
esac
rm -f "$work/said"
: > "$work/waits"
n=0
for row in "${ends[@]}"; do
  IFS='|' read -r owner place when signal sent errors says <<< "$row"
  n=$((n + 1))
  name="$owner's installation, $place at the $when, $signal"
  [ "$sent" = once ] || name+=" $sent"
  [ "$errors" = file ] || name+=", its error output a full pipe"
  [ "$sent" != group ] || name+=" (row $n)"
  demo=$work/end-$n
  elsewhere=$work/elsewhere-$n
  cp -a "$template" "$demo"
  mkdir -p "$elsewhere"
  settings=$demo/platform/machine/HKLM.reg
  if [ "$owner" = root ]; then
    cp "$settings" "$elsewhere/HKLM.reg"
  else
    mkfifo "$elsewhere/HKLM.reg"
    mkdir -p "$demo/platform/run/services"
    ln -s "$work/victim" "$demo/platform/run/services/Norvex_TFTP.pid"
    chown -R nobody:"$(id -gn nobody)" "$demo" "$elsewhere"
  fi
  # Put by the owner where the settings are read: a pipe, or a link to what is elsewhere.
  swap_in() {
    local make="mkfifo $settings.new"
    [ "$place" = pipe ] || make="ln -s $elsewhere/HKLM.reg $settings.new"
    runuser -u "$owner" -- sh -c "$make && mv -fT $settings.new $settings"
  }
  rm -f "$work/started" "$work/deaf" "$work/stuck" "$work/deafstep" "$work/err"
  case $place in
    deaf | stuck | deafstep) : > "$work/$place" ;;
    pipe | link) if [ "$when" = start ]; then swap_in; fi ;;
  esac

  # A full pipe: this shell holds it open to read and never reads it; it is filled through an open file of
  # its own, so that the run's stays blocking, as a pipe's is.
  errors_to=$work/err
  if [ "$errors" = full ]; then
    rm -f "$work/full"
    mkfifo "$work/full"
    exec 8<> "$work/full"
    dd if=/dev/zero of="$work/full" bs=4096 count=4096 oflag=nonblock 2> /dev/null || true
    errors_to=$work/full
  fi
  # The run as a terminal's job starts it, taking INT; in a session of its own, so that what it leaves
  # can be found.
  setsid env --default-signal=INT FDK_PLATFORM_ROOT="$demo/platform" \
    "$source/scripts/demo-console.sh" "$standin/fdk" 0 > "$work/out" 2> "$errors_to" < /dev/null &
  run=$!
  target=$run
  [ "$sent" != group ] || target=-$run
  started() { [ -s "$work/started" ]; }
  if ! wait_until 60 started; then
    failed "$name: the run's start did not end: $(cat "$work/err" 2> /dev/null)"
    clear_run "$run"
    exec 8>&-
    run=""
    continue
  fi
  if [ "$when" = end ] && [ "$owner" = nobody ]; then swap_in; fi
  boot_services() { [ "$(run_processes "$demo" | grep -c '^fdk_boot_servic$')" = 4 ]; }
  if [ "$owner" = root ] && [ "$when" = end ] && ! wait_until 60 boot_services; then
    failed "$name: four boot services did not run: $(run_processes "$demo" | paste -sd ' ')"
  fi
  # A later signal cuts a step short: it is sent again until the run ends, or without pause.
  ended() {
    if [ "$sent" = again ]; then kill -"$signal" "$run" 2> /dev/null || true; fi
    ! grep -qs '^State:\s*[RSDT]' "/proc/$run/status"
  }
  kill -"$signal" -- "$target"
  if [ "$sent" = storm ]; then
    # No fork between two signals, which would space them a millisecond or more apart: whatever the end
    # runs meets signals.
    running() {
      local stat=""
      read -r -d '' stat 2> /dev/null < "/proc/$run/stat" || true
      [[ $stat == *") "[RSDT]" "* ]]
    }
    storm_end=$((SECONDS + 120))
    while running && [ "$SECONDS" -lt "$storm_end" ]; do kill -"$signal" "$run" 2> /dev/null || true; done
  fi
  if [ "$sent" = group ]; then
    group_end=$((SECONDS + 120))
    while ! ended && [ "$SECONDS" -lt "$group_end" ]; do
      kill -"$signal" -- "$target" 2> /dev/null || true
      sleep 0.03
    done
  fi
  if ! wait_until 120 ended; then
    failed "$name: the run did not end on $signal: $(cat "$work/err" 2> /dev/null)"
    clear_run "$run"
  fi
  code=0
  wait "$run" || code=$?
  exec 8>&-
  expected=$((128 + $(kill -l "$signal")))
  [ "$code" = "$expected" ] || failed "$name: the run ended with $code, not by $signal ($expected): $(cat "$work/err" 2> /dev/null)"
  if [ -n "$says" ] && ! grep -qF "$says" "$work/err"; then
    failed "$name: the run did not say \"$says\": $(cat "$work/err")"
  fi
  if [ "$errors" = file ]; then left=$(namespaces_left "$work/err"); else left=$(namespaces_of_run "$run"); fi
  [ -z "$left" ] || failed "$name: namespaces left: $(echo $left)"
  [ "$(cat "$work/victim")" = kept ] || failed "$name: written through the other user's link"
  # A process killed at the end may take a moment to go.
  if ! wait_until 30 nothing_left "$demo"; then
    failed "$name: processes left: $(run_processes "$demo" | paste -sd ' ')"
  fi
  clear_run "$run"
  run=""
done

looks=60
case $part in all | looks) ;; *) looks=0 ;; esac
# The look before the folder is checked. The other user holds a plain lock of its own that names port 4242
# and swaps it, a pipe and a link to root's file of digits into the lock's place, round after round.
if [ "$looks" -gt 0 ]; then
  demo=$work/check
  install -d -m 0755 -o nobody -g "$(id -gn nobody)" "$demo"
  echo 7777777 > "$work/digits"
  chmod 0600 "$work/digits"
  setsid runuser -u nobody -- bash -c '
cd "$1"
echo 4242 > held
exec 9< held
flock 9
while :; do
  ln -f held swap && mv -fT swap console.lock
  mkfifo swap && mv -fT swap console.lock
  ln -s "$2" swap && mv -fT swap console.lock
done' swapper "$demo" "$work/digits" > /dev/null 2>&1 &
  swapper=$!
  swapping() { [ -e "$demo/console.lock" ]; }
  wait_until 30 swapping || failed "the other user's swaps did not start"
  for look in $(seq "$looks"); do
    code=0
    FDK_DEMO_DIR=$demo FDK_VIEW_PORT=0 timeout 60 "$source/scripts/demo-start.sh" --check > "$work/out" 2>&1 ||
      code=$?
    if [ "$code" = 124 ]; then
      failed "look $look: --check hung on what was in the lock's place"
      break
    fi
    if grep -q 7777777 "$work/out"; then
      failed "look $look: --check printed the digits of root's file: $(cat "$work/out")"
      break
    fi
    [ "$code" = 0 ] || [ "$code" = 1 ] || failed "look $look: --check ended with $code: $(cat "$work/out")"
  done
fi

if [ -s "$failures" ]; then
  sed 's/^/FAILED: /' "$failures"
  exit 1
fi
echo "$part: ${#rows[@]} + ${#ends[@]} rows and $looks looks passed, 0 failed"
