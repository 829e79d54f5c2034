#!/usr/bin/env bash
# Starts the console on the demonstration installation with a build made beforehand (scripts/run.sh
# makes it): writes the installation on first use (and its program folder anew, each file by rename),
# then runs it with scripts/demo-console.sh. One console runs on an installation at a time: its
# folder's console.lock stays locked while it runs and names its view's port, and a second start says
# so and touches nothing of the running one. A view port that another program holds on either loopback
# address is said too, with the variable that picks another.
# Usage: scripts/demo-start.sh <build folder> [data folder]
#        scripts/demo-start.sh --check   (only says whether a console can start: exit 1 with the reason)
# FDK_DEMO_DIR names the installation (~/.local/share/fleetdesk-demo unless set), FDK_VIEW_PORT the
# view's port (8580 unless set).
set -euo pipefail
cd "$(dirname "$0")/.."

demo=${FDK_DEMO_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/fleetdesk-demo}
port=${FDK_VIEW_PORT:-8580}

lock=$demo/console.lock
# The installation's folder is checked as the console checks its run-time folder (the installation's
# platform/run/), before anything of it is read or written: each folder on the way this user's or root's
# and closed to others. In a folder another user made or may write, that user could put a link or a pipe
# where the lock or the installation goes, and this script, root's perhaps, would write through it; the
# console would refuse such a folder anyway. So is its length: a folder too long for the console's
# sockets is said here, before any namespace or service starts, not by a console that has half started.
if [ "${1:-}" != --check ] && [ ! -x "${1:-}/fdk" ]; then
  echo "usage: $0 <build folder> [data folder] | --check   (the build folder holds fdk)" >&2
  exit 2
fi
if [ "$1" != --check ] &&
  ! FDK_PLATFORM_ROOT=$demo/platform env -u FDK_RUNTIME_FOLDER "$1/fdk" --check-runtime-folder > /dev/null; then
  echo "demo-start: the installation's folder $demo was refused (the line above says why); nothing" \
    "of the installation was written (FDK_DEMO_DIR names another installation's folder)." >&2
  exit 1
fi
# Says which console runs on the installation, on the port its lock names (the text given), and ends.
refuse_running() {
  running=$(printf '%s' "$1" | tr -dc 0-9)
  if [ -z "$running" ] || [ "$running" = 0 ]; then
    where="the port it printed"
  else
    where="port $running (http://….localhost:$running/?token=…, the URL it printed)"
  fi
  cat >&2 << TEXT
A console already runs on the demonstration installation $demo; its view is on $where.
Open that URL, or end that console first (Ctrl+C where it runs). Nothing of it was touched.
(FDK_DEMO_DIR names another installation, FDK_VIEW_PORT another port.)
TEXT
  exit 1
}
# Looked at without making anything, and with --check before the folder can be checked (the check is
# the console's, which is built after this): the lock is opened once, and only as a plain file, so that a
# pipe another user put there cannot hold this script nor a link lead it to another file; the port is
# read from that same open file while a console holds it (status 3). Without python3, which the build's
# packages bring, no console was built here to hold it.
held_port=""
looked=0
if command -v python3 > /dev/null; then
  held_port=$(python3 -c '
import fcntl, os, stat, sys
try:
    lock = os.open(sys.argv[1], os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
except OSError:
    sys.exit(0)
if not stat.S_ISREG(os.fstat(lock).st_mode):
    sys.exit(0)
try:
    fcntl.flock(lock, fcntl.LOCK_SH | fcntl.LOCK_NB)
except BlockingIOError:
    sys.stdout.write(os.read(lock, 8).decode("latin1"))
    sys.exit(3)' "$lock") || looked=$?
fi
if [ "$looked" = 3 ]; then refuse_running "$held_port"; fi
# The view holds its port on both 127.0.0.1 and [::1] (a browser tries [::1] first for a localhost name).
listeners=$([ "$port" = 0 ] || ss -Hltn "sport = :$port" | awk '{print $4}' | sort -u | paste -sd ' ')
if [ -n "$listeners" ]; then
  cat >&2 << TEXT
The view's port $port is taken by another program (it listens on $listeners); the view needs the port
on both 127.0.0.1 and [::1]. FDK_VIEW_PORT picks another port, for example:
  FDK_VIEW_PORT=$((port == 65535 ? 8581 : port + 1)) scripts/run.sh
TEXT
  exit 1
fi
[ "${1:-}" = --check ] && exit 0

mkdir -p "$demo"
exec {held}<> "$lock"
flock -n "$held" || refuse_running "$(head -c 8 <&"$held")"

build=$1
data=${2:-$demo/data}
echo "$port" > "$lock"
"$build/tools/fdk_demo_install" "$demo/platform" "$demo/prog" "$data" skin "$build/tools/spec-6.2.80.so" 6 \
  "$(realpath "$build")/tools/fdk_boot_service" "$build/tools/fdk_viewer_sim"
export FDK_PLATFORM_ROOT=$demo/platform
# The lock goes on to the console and its peers, and ends with the last of them.
exec scripts/demo-console.sh "$build/fdk" "$port"
