#!/usr/bin/env bash
# Root's demonstration ends on INT or TERM whatever another user put in its folder, and each step of its
# end can be cut short.
# Each row runs the console's script as root, its console a stand-in that waits for its end, on a copy
# of an installation:
# - another user's copy, whose settings file is a pipe, or a link to a pipe of that user's elsewhere,
#   from the start or swapped in once the console runs: the services program refuses the folder before
#   it opens anything of it, so neither the start nor the end's stop waits on the pipe, and nothing is
#   written through the user's link in a pid file's place;
# - root's own copy whose settings file is a pipe or a link: the services program reads the settings
#   only as a plain file, and says so;
# - root's own copy with a console deaf to TERM, or a services program whose stop never ends: a signal
#   later than the first cuts that step short.
# Every run ends with its signal's status, its namespaces removed and no process of it left.
# Then the start's look at a running console before the folder can be checked (`demo-start.sh --check`),
# while the other user swaps a pipe, a link to a file of root's and a plain lock that user holds in the
# lock's place as fast as it can: no look hangs, and none prints the digits of root's file.
# Needs root and a user nobody (exit 77: skipped otherwise).
# Usage: demoEnd_test.sh <build folder> <source folder>
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
. "$(dirname "$0")/../support/waitUntil.sh"
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: network namespaces need root"
  exit 77
fi
if ! id nobody > /dev/null 2>&1; then
  echo "skipped: no user nobody to play the other user"
  exit 77
fi

work=$(mktemp -d "/tmp/fdk-demo-end-$$.XXXXXX")
chmod 0755 "$work"
swapper=""
run=""
# Whatever a row left is taken away: the run's processes (a session of their own), its namespaces.
clear_run() {
  kill -KILL -- "-$1" 2> /dev/null || true
  local pid
  for pid in $(grep -lsa "FDK_PLATFORM_ROOT=$work/" /proc/[0-9]*/environ | cut -d/ -f3); do
    kill -KILL "$pid" 2> /dev/null || true
  done
  ip netns delete "fdk-demo-$1" 2> /dev/null || true
  ip netns delete "fdk-terminals-$1" 2> /dev/null || true
}
# The processes of a run on the installation, by name: every one that has it in its environment and has
# not ended.
run_processes() {
  local pid
  for pid in $(grep -lsa "FDK_PLATFORM_ROOT=$1/platform" /proc/[0-9]*/environ | cut -d/ -f3); do
    grep -qs '^State:.*[ZX]' "/proc/$pid/status" || cat "/proc/$pid/comm" 2> /dev/null || true
  done
}
nothing_left() { [ -z "$(run_processes "$1")" ]; }
cleanup() {
  if [ -n "$swapper" ]; then
    kill -KILL -- "-$swapper" 2> /dev/null || true
    wait "$swapper" 2> /dev/null || true
  fi
  if [ -n "$run" ]; then clear_run "$run"; fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=()

# A build whose console notes its start and waits for its end (deaf to TERM where the row makes it so),
# and whose services program is the build's, but for a stop that never ends where the row makes it so.
standin=$work/standin
mkdir -p "$standin/tools"
for tool in "$build"/tools/*; do ln -s "$tool" "$standin/tools/$(basename "$tool")"; done
rm "$standin/tools/fdk_demo_services"
cat > "$standin/fdk" << SCRIPT
#!/bin/sh
if [ -e "$work/deaf" ]; then trap '' TERM; fi
echo \$\$ > "$work/started"
exec sleep 1000
SCRIPT
cat > "$standin/tools/fdk_demo_services" << SCRIPT
#!/bin/sh
if [ "\$1" = stop ] && [ -e "$work/stuck" ]; then exec sleep 1000; fi
exec "$build/tools/fdk_demo_services" "\$@"
SCRIPT
chmod 0755 "$standin/fdk" "$standin/tools/fdk_demo_services"

template=$work/template
"$build/tools/fdk_demo_install" "$template/platform" "$template/prog" "$template/data" "$source/skin" \
  "$build/tools/spec-6.2.80.so" 6 "$build/tools/fdk_boot_service" "$build/tools/fdk_viewer_sim" > /dev/null
echo kept > "$work/victim"
chmod 0600 "$work/victim"

# Each row: the installation's owner, what is at the settings' place (pipe, link) or what the end meets
# (deaf, stuck), whether from the start or from the console's run on, the signal, and what the run says.
rows=(
  "nobody|pipe|start|TERM|is not this user's own"
  "nobody|link|start|INT|is not this user's own"
  "nobody|pipe|end|TERM|is not this user's own"
  "nobody|link|end|INT|is not this user's own"
  "root|pipe|start|TERM|HKLM.reg is not a plain file"
  "root|link|start|TERM|HKLM.reg is a link"
  "root|deaf|end|TERM|did not end before a later signal: killed"
  "root|stuck|end|INT|"
)
n=0
for row in "${rows[@]}"; do
  IFS='|' read -r owner place when signal said <<< "$row"
  n=$((n + 1))
  name="$owner's installation, $place at the $when, $signal"
  demo=$work/demo-$n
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
  rm -f "$work/started" "$work/deaf" "$work/stuck"
  case $place in
    deaf | stuck) : > "$work/$place" ;;
    *) if [ "$when" = start ]; then swap_in; fi ;;
  esac

  # The run as a terminal's job starts it, taking INT; in a session of its own, so that what it leaves
  # can be found.
  setsid env --default-signal=INT FDK_PLATFORM_ROOT="$demo/platform" \
    "$source/scripts/demo-console.sh" "$standin/fdk" 0 > "$work/out" 2> "$work/err" < /dev/null &
  run=$!
  started() { [ -s "$work/started" ]; }
  if ! wait_until 60 started; then
    failures+=("$name: the run's start did not end: $(cat "$work/err")")
    clear_run "$run"
    run=""
    continue
  fi
  if [ "$when" = end ] && [ "$owner" = nobody ]; then swap_in; fi
  # A later signal cuts a step short: it is sent again until the run ends.
  ended() {
    if [ "$place" = deaf ] || [ "$place" = stuck ]; then kill -"$signal" "$run" 2> /dev/null || true; fi
    ! grep -qs '^State:\s*[RSDT]' "/proc/$run/status"
  }
  kill -"$signal" "$run"
  if ! wait_until 120 ended; then
    failures+=("$name: the run did not end on $signal: $(cat "$work/err")")
    clear_run "$run"
  fi
  code=0
  wait "$run" || code=$?
  expected=$((128 + $(kill -l "$signal")))
  [ "$code" = "$expected" ] || failures+=("$name: the run ended with $code, not by $signal ($expected)")
  [ -z "$said" ] || grep -qF "$said" "$work/err" || failures+=("$name: the run did not say \"$said\": $(cat "$work/err")")
  left=$(ip netns list | awk '{print $1}' | grep -E "^fdk-(demo|terminals)-$run\$" || true)
  [ -z "$left" ] || failures+=("$name: namespaces left: $(echo $left)")
  [ "$(cat "$work/victim")" = kept ] || failures+=("$name: written through the other user's link")
  # A process killed at the end may take a moment to go.
  wait_until 30 nothing_left "$demo" || failures+=("$name: processes left: $(echo $(run_processes "$demo"))")
  clear_run "$run"
  run=""
done

# The look before the folder is checked. The other user holds a plain lock of its own that names port 4242
# and swaps it, a pipe and a link to root's file of digits into the lock's place, round after round.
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
wait_until 30 swapping || failures+=("the other user's swaps did not start")
for look in $(seq 60); do
  code=0
  FDK_DEMO_DIR=$demo FDK_VIEW_PORT=0 timeout 60 "$source/scripts/demo-start.sh" --check > "$work/out" 2>&1 ||
    code=$?
  if [ "$code" = 124 ]; then
    failures+=("look $look: --check hung on what was in the lock's place")
    break
  fi
  if grep -q 7777777 "$work/out"; then
    failures+=("look $look: --check printed the digits of root's file: $(cat "$work/out")")
    break
  fi
  [ "$code" = 0 ] || [ "$code" = 1 ] || failures+=("look $look: --check ended with $code: $(cat "$work/out")")
done

if [ "${#failures[@]}" -gt 0 ]; then
  printf 'FAILED: %s\n' "${failures[@]}"
  exit 1
fi
echo "${#rows[@]} rows and 60 looks passed, 0 failed"
