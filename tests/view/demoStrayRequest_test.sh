#!/usr/bin/env bash
# A stray take-over request: a reply id written into the instance mailslot of the demonstration's running
# console, with no second copy behind it. Nobody answers the console's question, so after its half
# minute the console gives way and ends with status 5; no other console holds the installation then, so
# the demonstration stops the boot services as on any end, says why, removes its namespaces and ends
# with 5 too. Needs root (exit 77: skipped otherwise).
# Usage: demoStrayRequest_test.sh <build folder> <source folder>
set -euo pipefail
build=$(realpath "$1")
source=$2
. "$(dirname "$0")/../support/waitUntil.sh"
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: network namespaces need root"
  exit 77
fi

work=$(mktemp -d "/tmp/fdk-stray-request-$$.XXXXXX")
export FDK_DEMO_DIR=$work/demo
platform=$FDK_DEMO_DIR/platform
FDK_VIEW_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export FDK_VIEW_PORT

# The processes of the run: every one that has the installation in its environment and has not ended.
run_processes() {
  local pid
  for pid in $(grep -lsa "FDK_PLATFORM_ROOT=$platform" /proc/[0-9]*/environ | cut -d/ -f3); do
    grep -qs '^State:.*[ZX]' "/proc/$pid/status" || echo "$pid $(cat "/proc/$pid/comm" 2> /dev/null)"
  done
}
nothing_left() { [ -z "$(run_processes)" ]; }
namespaces() { ip netns list | awk '{print $1}' | grep -E "^fdk-(demo|terminals)-$1\$" || true; }
run=""
cleanup() {
  if [ -n "$run" ]; then
    while read -r pid _; do kill -KILL "$pid" 2> /dev/null || true; done < <(run_processes)
    for name in $(namespaces "$run"); do ip netns delete "$name" 2> /dev/null || true; done
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  cat "$work/out" "$work/err"
  exit 1
}

# The run command after its build.
setsid "$source/scripts/demo-start.sh" "$build" > "$work/out" 2> "$work/err" < /dev/null &
run=$!
printed_url() { grep -q 'http://fdk-[0-9a-f]*\.localhost:[0-9]*/?token=' "$work/out"; }
serving() { [ -S "$platform/run/mailslot/fdkinstance" ]; }
services_run() { [ "$(find "$platform/run/services" -name '*.pid' 2> /dev/null | grep -c .)" -eq 4 ]; }
wait_until 300 printed_url && wait_until 60 serving && wait_until 60 services_run || fail "the run did not start"
services=$(cat "$platform"/run/services/*.pid | cut -d' ' -f1)

# The request as a second copy sends it, and nothing after it.
python3 -c '
import socket, sys
socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM).sendto(b"4711", sys.argv[1])' "$platform/run/mailslot/fdkinstance"
ended() { ! kill -0 "$run" 2> /dev/null || grep -qs '^State:.*Z' "/proc/$run/status"; }
wait_until 300 ended || fail "the run did not end after the console's question went unanswered"
code=0
wait "$run" || code=$?
[ "$code" = 5 ] || fail "the run ended with $code, not as the console that gave way (5)"
grep -q "no other console holds the installation: the boot services are stopped" "$work/err" ||
  fail "the run did not say that it stopped the boot services"
gone() { ! grep -qs '^State:\s*[RSDT]' "/proc/$1/status"; }
for pid in $services; do
  wait_until 30 gone "$pid" || fail "boot service $pid runs on with no console"
done
wait_until 30 nothing_left || fail "processes left: $(echo $(run_processes))"
[ -z "$(namespaces "$run")" ] || fail "namespaces left: $(namespaces "$run")"
echo "1 passed, 0 failed"
