# What the shell tests of demonstration runs share, sourced as `. demoRun.sh <name> <build folder>
# <source folder>`: `build` (made absolute) and `source`, with the waits (waitUntil.sh) and the run's
# namespaces (demoNamespaces.sh). Without root the test is skipped (exit 77: it needs network
# namespaces); else its folder `work` is made (/tmp/fdk-<name>-<pid>.XXXXXX), with the installation in it
# (FDK_DEMO_DIR, its platform root `platform`) and a free view port (FDK_VIEW_PORT).
build=$(realpath "$2")
source=$3
. "$(dirname "${BASH_SOURCE[0]}")/waitUntil.sh"
. "$(dirname "${BASH_SOURCE[0]}")/demoNamespaces.sh"
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: network namespaces need root"
  exit 77
fi
work=$(mktemp -d "/tmp/fdk-$1-$$.XXXXXX")
export FDK_DEMO_DIR=$work/demo
platform=$FDK_DEMO_DIR/platform
FDK_VIEW_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export FDK_VIEW_PORT

# The processes of the runs: every one that has the installation in its environment and has not ended,
# "<pid> <name>" a line.
run_processes() {
  local pid
  for pid in $(grep -lsa "FDK_PLATFORM_ROOT=$platform" /proc/[0-9]*/environ | cut -d/ -f3); do
    grep -qs '^State:.*[ZX]' "/proc/$pid/status" || echo "$pid $(cat "/proc/$pid/comm" 2> /dev/null)"
  done
}

# Fails the test, showing what its programs said (the folder's *.out and *.err files).
fail() {
  echo "FAILED: $*"
  for f in "$work"/*.out "$work"/*.err; do echo "--- $f"; cat "$f"; done
  exit 1
}
