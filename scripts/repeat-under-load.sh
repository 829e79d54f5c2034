#!/usr/bin/env bash
# Runs ctest's tests round after round beside a CPU load, to find the tests that a loaded machine
# decides (one that races a time limit, lets virtual time run early or needs an idle machine) before a
# fresh clone on a busy machine does. The build folder is made as the test command makes build/test
# (scripts/test-build.sh); the tests run as there, all at once across the cores, while stress-ng keeps
# WORKERS busy workers on each core. Ends with every test that failed in any round, with the round and
# the load average as it failed; fails when there is any.
# Usage: scripts/repeat-under-load.sh [ROUNDS (3)] [WORKERS a core (6)] [ctest -R regex]
# The build folder is FDK_BUILD_DIR (build/test unless set); each round's output and record are kept
# in its repeat-logs/.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-3}
workers=${2:-6}
filter=${3:-}
build=${FDK_BUILD_DIR:-build/test}
[[ "$build" == /* ]] || build=$PWD/$build
cores=$(nproc)
if ! [[ "$rounds" =~ ^[1-9][0-9]*$ && "$workers" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 [rounds] [workers a core] [ctest -R regex]" >&2
  exit 2
fi
scripts/deps.sh

# Each background job is a process group of its own, so that the script's end stops a whole round.
set -m
# The load and the build or round under way stop with this script however it ends (stress-ng ends its
# workers on TERM), by the EXIT trap; should the shell itself die (a flood of signals can crash bash), the
# load, which would run on for good, gets the TERM the kernel sends it as its parent goes (setpriv
# --pdeathsig), and the build or round ends by itself. The script waits for them with wait, which a
# trapped signal cuts short at once, not as foreground commands, whose end a trap would wait for.
load_pid=
group=
stop() {
  if [[ -n "$group" ]]; then
    kill -TERM -- "-$group" 2> /dev/null || true
    group=
  fi
  if [[ -n "$load_pid" ]]; then
    kill -TERM "$load_pid" 2> /dev/null || true
    wait "$load_pid" 2> /dev/null || true
    load_pid=
  fi
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
# Once the signals' traps are set, this shell runs no $(…) nor <(…): bash 5.2 parses their text again as
# it expands them, and a trap that runs within that parse fails (the signal is lost). Files are read
# with `read`; what a command says goes to a file first.

# Runs a command as a process group in the background and waits for it; its exit code.
in_group() {
  "$@" &
  group=$!
  local code=0
  wait "$group" || code=$?
  group=
  return "$code"
}

in_group scripts/test-build.sh "$build"
logs=$build/repeat-logs
rm -rf "$logs"
mkdir -p "$logs"

if (( workers > 0 )); then
  setpriv --pdeathsig TERM stress-ng --cpu $(( workers * cores )) --quiet &
  load_pid=$!
fi

# The load average of the last minute, as `load`.
loadavg() { read -r load _ < /proc/loadavg; }

# One round of ctest, as the test command runs it. ctest names each test as it ends: the load average of
# the moment is kept beside each one that failed.
run_round() {
  ctest --test-dir "$build" --output-on-failure --parallel "$cores" --timeout 900 --no-tests=error \
    --output-junit "$logs/round-$1.xml" ${filter:+-R "$filter"} 2>&1 |
    while IFS= read -r line; do
      printf '%s\n' "$line" >> "$logs/round-$1.log"
      if [[ "$line" =~ Test\ +#[0-9]+:\ ([^ ]+)\ .*\*\*\*(Failed|Timeout|Exception) ]]; then
        loadavg
        echo "${BASH_REMATCH[1]} $load" >> "$logs/round-$1.loads"
        echo "  failed: ${BASH_REMATCH[1]} (load $load)"
      fi
    done
}

summary=()
for (( round = 1; round <= rounds; round++ )); do
  record="$logs/round-$round.xml"
  started=$SECONDS
  : > "$logs/round-$round.loads"
  loadavg
  echo "round $round of $rounds: load $load at its start"
  in_group run_round "$round" || true
  loadavg
  echo "round $round: $(( SECONDS - started )) s, load $load at its end"
  # A test that could not run here is no pass either: ctest-all-ran.py names it with its reason.
  scripts/ctest-all-ran.py "$record" || summary+=("round $round: tests that did not run, above")
  scripts/ctest-all-ran.py --failed "$record" > "$logs/round-$round.failed" || true
  while IFS= read -r name; do
    # The load as it failed, noted by the round; the load at the round's end where none was.
    failed_load=$load
    while read -r noted at; do
      if [ "$noted" = "$name" ]; then failed_load=$at; break; fi
    done < "$logs/round-$round.loads"
    summary+=("$name: round $round, load $failed_load")
  done < "$logs/round-$round.failed"
done

stop
if (( ${#summary[@]} == 0 )); then
  echo "every test passed in all $rounds rounds beside $workers workers a core"
  exit 0
fi
echo "failed beside $workers workers a core (output in $logs/round-N.log):"
printf '  %s\n' "${summary[@]}" | sort
exit 1
