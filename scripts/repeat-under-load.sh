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
if ! [[ "$rounds" =~ ^[1-9][0-9]*$ && "$workers" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 [rounds] [workers a core] [ctest -R regex]" >&2
  exit 2
fi
scripts/deps.sh

# Each background job is a process group of its own, so that the script's end stops a whole round.
set -m
# The load and the build or round under way stop with this script however it ends (stress-ng ends its
# workers on TERM). The script waits for them with wait, which a trapped signal cuts short at once, not
# as foreground commands, whose end a trap would wait for.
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
logs="$(cd "$build" && pwd)/repeat-logs"
rm -rf "$logs"
mkdir -p "$logs"

if (( workers > 0 )); then
  stress-ng --cpu $(( workers * $(nproc) )) --quiet &
  load_pid=$!
fi

loadavg() { cut -d ' ' -f 1 /proc/loadavg; }

# One round of ctest, as the test command runs it. ctest names each test as it ends: the load average of
# the moment is kept beside each one that failed.
run_round() {
  ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 900 --no-tests=error \
    --output-junit "$logs/round-$1.xml" ${filter:+-R "$filter"} 2>&1 |
    while IFS= read -r line; do
      printf '%s\n' "$line" >> "$logs/round-$1.log"
      if [[ "$line" =~ Test\ +#[0-9]+:\ ([^ ]+)\ .*\*\*\*(Failed|Timeout|Exception) ]]; then
        echo "${BASH_REMATCH[1]} $(loadavg)" >> "$logs/round-$1.loads"
        echo "  failed: ${BASH_REMATCH[1]} (load $(loadavg))"
      fi
    done
}

summary=()
for (( round = 1; round <= rounds; round++ )); do
  record="$logs/round-$round.xml"
  started=$(date +%s)
  echo "round $round of $rounds: load $(loadavg) at its start"
  in_group run_round "$round" || true
  echo "round $round: $(( $(date +%s) - started )) s, load $(loadavg) at its end"
  # A test that could not run here is no pass either: ctest-all-ran.py names it with its reason.
  scripts/ctest-all-ran.py "$record" || summary+=("round $round: tests that did not run, above")
  while IFS= read -r name; do
    load=$(awk -v n="$name" '$1 == n { print $2; exit }' "$logs/round-$round.loads" 2> /dev/null || true)
    summary+=("$name: round $round, load ${load:-$(loadavg)}")
  done < <(scripts/ctest-all-ran.py --failed "$record" || true)
done

stop
if (( ${#summary[@]} == 0 )); then
  echo "every test passed in all $rounds rounds beside $workers workers a core"
  exit 0
fi
echo "failed beside $workers workers a core (output in $logs/round-N.log):"
printf '  %s\n' "${summary[@]}" | sort
exit 1
