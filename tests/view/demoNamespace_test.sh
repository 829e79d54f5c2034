#!/usr/bin/env bash
# The demonstration console in its namespaces: started in an outer namespace (standing for the host),
# its browser view answers on the outer loopback, while everything else of it lives in the demonstration
# namespace: the console's discovery broadcasts are seen there and never in the outer namespace, and
# outside it has no socket but the view's listeners on 127.0.0.1 and ::1. Needs root (exit 77: skipped
# otherwise).
# Usage: demoNamespace_test.sh <build folder> <source folder>
set -euo pipefail
build=$1
source=$2
. "$(dirname "$0")/../support/waitUntil.sh"
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: network namespaces need root"
  exit 77
fi

outer=""
demo=""
work=$(mktemp -d "/tmp/fdk-demo-netns-$$.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null || true; done
  for name in $outer $demo; do ip netns delete "$name" 2> /dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The outer namespace has a LAN of its own, as a host would; the demonstration namespace its own.
outer=$("$source/scripts/demo-netns.sh" fdk-outer 10.99.0.1/24)
demo=$("$source/scripts/demo-netns.sh" fdk-inner 10.77.0.1/24)

"$build/tools/fdk_demo_install" "$work/platform" "$work/prog" "$work/data" "$source/skin" \
  "$build/tools/spec-6.2.80.so" > /dev/null

# Counts the UDP datagrams to port 779 that any interface of the namespace carries, until the file
# <work>/stop appears (or the seconds given have passed, should the test hang): a sanitized console
# started among other tests on a loaded machine may take long to reach its first probe. The file
# <name>.ready says that it listens, <name>.seen that it has seen one. The capture takes the place of
# its job's shell, so that the clean-up's kill ends it.
capture() {
  exec ip netns exec "$1" python3 - "$2" "$work/$1.ready" "$work/$1.seen" "$work/stop" << 'PY'
import os, socket, struct, sys, time
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.ntohs(3))
s.settimeout(0.2)
open(sys.argv[2], "w").close()
end, seen = time.time() + float(sys.argv[1]), 0
while time.time() < end and not os.path.exists(sys.argv[4]):
    try:
        frame = s.recv(65535)
    except socket.timeout:
        continue
    # Ethernet, IPv4, UDP to port 779.
    if len(frame) < 42 or frame[12:14] != b"\x08\x00" or frame[23] != 17:
        continue
    ihl = (frame[14] & 15) * 4
    if struct.unpack("!H", frame[14 + ihl + 2:14 + ihl + 4])[0] == 779:
        seen += 1
        open(sys.argv[3], "w").close()
print(seen)
PY
}
capture "$outer" 900 > "$work/outer.count" &
pids+=($!)
capture "$demo" 900 > "$work/demo.count" &
pids+=($!)
fail() { echo "FAILED: $*"; cat "$work/console.err" 2> /dev/null || true; exit 1; }
wait_until 180 test -e "$work/$outer.ready" -a -e "$work/$demo.ready" || fail "the captures did not start"

port=$(ip netns exec "$outer" python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# The test build's network guard lets the console send from the namespace this test made, and only there.
export FDK_TEST_NETNS="net:[$(stat -L -c %i "/run/netns/$demo")]"
FDK_PLATFORM_ROOT=$work/platform FDK_DEMO_NETNS=$demo ip netns exec "$outer" \
  "$source/scripts/demo-console.sh" "$build/fdk" "$port" > "$work/console.out" 2> "$work/console.err" &
pids+=($!)
printed_url() { grep -q 'http://fdk-[0-9a-f]*\.localhost:[0-9]*/?token=[0-9a-f]*' "$work/console.out"; }
wait_until 300 printed_url || fail "the console printed no URL"
url=$(grep -o 'http://fdk-[0-9a-f]*\.localhost:[0-9]*/?token=[0-9a-f]*' "$work/console.out")

# curl does not resolve names under localhost itself: the console's name is pointed at the loopback.
view=${url#http://}
view=${view%%/*}
status=$(ip netns exec "$outer" curl -s -o /dev/null -w '%{http_code}' --resolve "$view:127.0.0.1" "$url")
[ "$status" = 200 ] || fail "the view in the outer namespace answered $status"
# Once its discovery socket is open inside, the console's start has opened what it opens.
# A list is matched as a here-string, never piped into `grep -q`: grep ends at its first match, and under
# pipefail the writer cut off before its last line (bash writes a line at a time) fails the match.
discovery_open() { grep -q ':779 .*"fdk"' <<< "$(ip netns exec "$demo" ss -Huanp)"; }
wait_until 60 discovery_open || fail "the console's discovery socket is not in its namespace"
outside=$(ip netns exec "$outer" ss -Htuanp | grep '"fdk"' || true)
inside=$(ip netns exec "$demo" ss -Htuanp | grep '"fdk"' || true)
echo "outer namespace: $outside"
echo "demonstration namespace: $inside"
[ "$(grep -c . <<< "$outside")" -eq 2 ] && grep -q "LISTEN.*127\.0\.0\.1:$port " <<< "$outside" &&
  grep -q "LISTEN.*\[::1\]:$port " <<< "$outside" ||
  fail "outside the demonstration namespace the console has more than the view's two listeners"
grep -q ':779 ' <<< "$inside" || fail "the console's discovery socket is not in its namespace"

# The first probe seen inside, the outer capture goes on a few seconds more for any that leaves.
wait_until 120 test -e "$work/$demo.seen" || true
sleep 5
touch "$work/stop"
wait "${pids[0]}" "${pids[1]}"
outer_count=$(cat "$work/outer.count")
demo_count=$(cat "$work/demo.count")
echo "discovery datagrams: $demo_count in the demonstration namespace, $outer_count outside"
[ "$demo_count" -gt 0 ] || fail "no discovery broadcast seen in the demonstration namespace"
[ "$outer_count" -eq 0 ] || fail "discovery broadcasts left the demonstration namespace"
echo "1 passed, 0 failed"
