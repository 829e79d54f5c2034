#!/usr/bin/env bash
# A second console started as the README starts one to try a take-over, through scripts/own-netns.sh
# (here alone on its installation): its terminal probe is sent as it starts (its namespace counts the
# datagrams sent), and its program log, once it has ended, holds no failure of the probe. Needs root
# (exit 77: skipped otherwise).
# Usage: ownNetns_test.sh <build folder> <source folder>
set -euo pipefail
. "$(dirname "$0")/../support/demoRun.sh" own-netns "$@"
copy=""
cleanup() {
  if [ -n "$copy" ]; then
    kill -KILL "$copy" 2> /dev/null || true
    wait "$copy" 2> /dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

"$build/tools/fdk_demo_install" "$platform" "$FDK_DEMO_DIR/prog" "$FDK_DEMO_DIR/data" "$source/skin" \
  "$build/tools/spec-6.2.80.so" 6 > /dev/null
log=$FDK_DEMO_DIR/data/logs/fdk.log
# What the probe's failure leaves in the log: the broadcast's report and the probe's own.
probe_failed() { grep -sE 'fstream \( *1100\)|fdku \( *[0-9]+\): -- ERROR -- INTERNAL ERROR' "$log"; }

mkfifo "$work/copy.in"
exec {to_copy}<> "$work/copy.in"
env FDK_PLATFORM_ROOT="$platform" FDK_DESKTOP=stdio ASAN_OPTIONS=detect_leaks=0 \
  "$source/scripts/own-netns.sh" "$build/fdk" < "$work/copy.in" > "$work/copy.out" 2> "$work/copy.err" &
copy=$!
# Each step of the script execs the next, so the console keeps its process, in a namespace of its own.
host=$(readlink /proc/self/ns/net)
datagrams_sent() { awk '$1 == "Udp:" && $2 ~ /^[0-9]+$/ { print $5 }' "/proc/$copy/net/snmp" 2> /dev/null; }
probe_sent() {
  if probe_failed > /dev/null; then fail "the probe was not sent: $(probe_failed)"; fi
  kill -0 "$copy" 2> /dev/null || fail "the console ended"
  [ "$(cat "/proc/$copy/comm" 2> /dev/null)" = fdk ] && [ "$(readlink "/proc/$copy/ns/net")" != "$host" ] &&
    [ "$(datagrams_sent)" -gt 0 ]
}
wait_until 300 probe_sent || fail "the console sent no probe"

# Ended, it has sent the rest of its probe (the broadcast of each interface) and said whatever failed.
kill -TERM "$copy"
ended() { ! kill -0 "$copy" 2> /dev/null || grep -qs '^State:.*Z' "/proc/$copy/status"; }
wait_until 60 ended || fail "the console did not end on TERM"
wait "$copy" || true
copy=""
if probe_failed > /dev/null; then fail "a probe failed: $(probe_failed)"; fi
echo "passed"
