#!/usr/bin/env bash
# Two runs of the demonstration at once. The second, whether the run command itself or the start after
# its build, says that a console already runs and on which port, and leaves the first untouched: the
# console keeps answering, its boot services keep running, its installed files are not written again.
# A run on another installation whose view port is taken, on 127.0.0.1 or [::1], says where and names
# the variable that picks another port, and leaves nothing behind.
# A run on an installation folder too long for the console's sockets (65 characters: its platform root
# is a byte over) says why and ends before it makes a namespace, starts a service or writes anything.
# And an installation written again replaces its files by rename: a file a console has mapped (the
# version's plug-in) is never rewritten in place. Needs root (exit 77: skipped otherwise).
# Usage: twoRuns_test.sh <build folder> <source folder>
set -euo pipefail
. "$(dirname "$0")/../support/demoRun.sh" two-runs "$@"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
# Never built here: a second run that got as far as its build would fail on it.
export FDK_RUN_BUILD_DIR=$work/never-built

# The first run, as scripts/run.sh starts it after its build.
"$source/scripts/demo-start.sh" "$build" > "$work/first.out" 2> "$work/first.err" &
first=$!
pids+=("$first")
first_url() {
  grep -qs 'http://fdk-[0-9a-f]*\.localhost:[0-9]*/?token=[0-9a-f]*' "$work/first.out" && return
  kill -0 "$first" 2> /dev/null || fail "the first run ended"
  return 1
}
wait_until 300 first_url || fail "the first run printed no URL"
url=$(grep -o 'http://fdk-[0-9a-f]*\.localhost:[0-9]*/?token=[0-9a-f]*' "$work/first.out")

services() { # the running boot services' process ids, one a line
  find "$FDK_DEMO_DIR/platform" -name '*.pid' -exec cut -d' ' -f1 {} + | sort
}
plugin=$FDK_DEMO_DIR/prog/bin/6.2.80/spec.so
before_services=$(services)
before_plugin=$(stat -c '%i %Y' "$plugin")
[ "$(echo "$before_services" | grep -c .)" -eq 4 ] || fail "four boot services run: $before_services"

# The second: the start after the build, then the run command itself (refused before its build).
for second in "$source/scripts/demo-start.sh $build" "$source/scripts/run.sh"; do
  name=$(basename "${second%% *}")
  if timeout 120 $second > "$work/$name.out" 2> "$work/$name.err"; then fail "$name started a second console"; fi
  grep -q "A console already runs" "$work/$name.err" || fail "$name did not say a console runs"
  grep -q "port $FDK_VIEW_PORT " "$work/$name.err" || fail "$name did not name the view's port"
  ! grep -q "Building" "$work/$name.out" || fail "$name built before saying so"
done

# A run on another installation, on the port the first console holds.
if FDK_DEMO_DIR=$work/other timeout 120 "$source/scripts/run.sh" > "$work/other.out" 2> "$work/other.err"; then
  fail "a run on a taken port started"
fi
grep -q "port $FDK_VIEW_PORT is taken" "$work/other.err" || fail "the taken port was not said"
grep -q "FDK_VIEW_PORT=" "$work/other.err" || fail "the variable that picks another port was not named"
# A refused run leaves nothing: no installation, not even its folder or an empty lock.
[ ! -e "$work/other" ] || fail "a run on a taken port left $(find "$work/other")"

# A port another program holds on [::1] alone is taken too (a browser tries [::1] first for localhost),
# and the message names where it is held.
python3 -c '
import socket, time
s = socket.socket(socket.AF_INET6)
s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
s.bind(("::1", 0))
s.listen()
print(s.getsockname()[1], flush=True)
time.sleep(600)' > "$work/v6.port" &
holder=$!
pids+=("$holder")
v6_port() { [ -s "$work/v6.port" ]; }
wait_until 30 v6_port || fail "no port held on [::1]"
v6=$(cat "$work/v6.port")
if FDK_VIEW_PORT=$v6 FDK_DEMO_DIR=$work/other timeout 120 "$source/scripts/run.sh" > "$work/v6.out" \
  2> "$work/v6.err"; then
  fail "a run on a port held on [::1] started"
fi
grep -q "port $v6 is taken.*\[::1\]:$v6" "$work/v6.err" || fail "the port held on [::1] was not named"
grep -q "FDK_VIEW_PORT=" "$work/v6.err" || fail "the variable that picks another port was not named"
[ ! -e "$work/other" ] || fail "a run on a port held on [::1] left $(find "$work/other")"
kill "$holder"
wait "$holder" 2> /dev/null || true

# A run on an installation folder of 65 characters, whose platform root is one byte too long for the DHCP
# lease query's reply mailslot, the longest name the console makes.
long=$work/$(printf '%*s' $((65 - ${#work} - 1)) '' | tr ' ' l)
[ "${#long}" = 65 ] || fail "the long folder has ${#long} characters"
code=0
FDK_DEMO_DIR=$long FDK_VIEW_PORT=0 timeout 120 "$source/scripts/demo-start.sh" "$build" > "$work/long.out" \
  2> "$work/long.err" || code=$?
[ "$code" = 1 ] || fail "a run on a folder too long ended with $code"
grep -qF "the installation folder \"$long/platform/\" (FDK_PLATFORM_ROOT) is 1 byte too long" "$work/long.err" ||
  fail "the run did not say which folder is too long"
grep -qF "demo-start: the installation's folder $long was refused" "$work/long.err" ||
  fail "the run did not say that it refused the folder"
! grep -q "demo-console\|http://" "$work/long.out" "$work/long.err" || fail "the run on a folder too long started"
[ ! -e "$long" ] || fail "a run on a folder too long left $(find "$long")"

# The first is untouched.
kill -0 "$first" || fail "the first console ended"
[ "$(services)" = "$before_services" ] || fail "the boot services changed: $(services)"
for pid in $before_services; do kill -0 "$pid" || fail "boot service $pid was stopped"; done
[ "$(stat -c '%i %Y' "$plugin")" = "$before_plugin" ] || fail "the installed plug-in was written again"
view=${url#http://}
view=${view%%/*}
status=$(curl -s -o /dev/null -w '%{http_code}' --resolve "$view:127.0.0.1" "$url")
[ "$status" = 200 ] || fail "the first console's view answered $status"

# Writing an installation again replaces its files: the plug-in a console maps keeps its bytes.
copy=$work/copy
"$build/tools/fdk_demo_install" "$copy/platform" "$copy/prog" "$copy/data" "$source/skin" \
  "$build/tools/spec-6.2.80.so" > /dev/null
exec {mapped}< "$copy/prog/bin/6.2.80/spec.so"
old=$(stat -L -c %i "/proc/self/fd/$mapped")
"$build/tools/fdk_demo_install" "$copy/platform" "$copy/prog" "$copy/data" "$source/skin" \
  "$build/tools/fdk_boot_service" > /dev/null
[ "$(stat -c %i "$copy/prog/bin/6.2.80/spec.so")" != "$old" ] || fail "the plug-in was rewritten in place"
cmp -s "/proc/self/fd/$mapped" "$build/tools/spec-6.2.80.so" || fail "the open plug-in's bytes changed"
exec {mapped}<&-

# Ctrl+C (TERM) ends the first and its services; the installation is free again.
kill -TERM "$first"
wait "$first" || true
pids=()
gone() { ! kill -0 "$1" 2> /dev/null; }
for pid in $before_services; do
  wait_until 300 gone "$pid" || fail "boot service $pid outlived its console"
done
"$source/scripts/demo-start.sh" --check || fail "the installation stayed locked"
echo "1 passed, 0 failed"
