#!/usr/bin/env bash
# A demonstration run whose console gives way to a copy on a text terminal (its question unanswered for
# its half minute), the copy stopped (SIGSTOP, as Ctrl+Z does) once it has asked, so that the word that
# the console gives way, with the installation's hold, waits unread in its reply mailslot: the copy holds
# the installation from that word on, before it has read it or made its reader. The run
# leaves the boot services running for it, says so and ends with 0, and `fdk_demo_services held` says
# held. The copy, continued, takes over with the services still running. Needs root (exit 77: skipped
# otherwise).
# Usage: handOver_test.sh <build folder> <source folder>
set -euo pipefail
. "$(dirname "$0")/../support/demoRun.sh" hand-over "$@"
run=""
copy=""
watcher=""
# No $(…) nor <(…) here (demoNamespaces.sh says why).
cleanup() {
  local pid
  if [ -n "$copy" ]; then kill -KILL -- "-$copy" 2> /dev/null || true; fi
  if [ -n "$run" ]; then kill -KILL -- "-$run" 2> /dev/null || true; fi
  kill_processes_of "$platform"
  for pid in $run $copy $watcher; do wait "$pid" 2> /dev/null || true; done
  remove_said_namespaces "$work/run.err"
  rm -rf "$work"
}
trap cleanup EXIT
# Whether the console's reader of the installation is bound: a writer's connect finds it.
reader_bound() {
  python3 -c '
import socket, sys
socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM).connect(sys.argv[1])' "$platform/run/mailslot/fdkinstance" \
    2> /dev/null
}
held() { FDK_PLATFORM_ROOT=$platform "$build/tools/fdk_demo_services" held; }
# The boot services' processes that run, from the service control's pid files, one a line.
services() {
  local file pid
  for file in "$platform"/run/services/*.pid; do
    [ -e "$file" ] || continue
    pid=$(cut -d' ' -f1 "$file")
    if [ -n "$pid" ] && [ -e "/proc/$pid" ] && ! grep -qs '^State:.*[ZX]' "/proc/$pid/status"; then echo "$pid"; fi
  done | sort
}

# The run, leading a process group of its own as a terminal's job does.
setsid "$source/scripts/demo-start.sh" "$build" > "$work/run.out" 2> "$work/run.err" < /dev/null &
run=$!
run_ended() { ! kill -0 "$run" 2> /dev/null; }
printed_url() { grep -q 'http://fdk-[0-9a-f]*\.localhost:[0-9]*/?token=' "$work/run.out" || { run_ended && fail "the run ended"; }; }
four_services() { [ "$(services | grep -c .)" = 4 ]; }
wait_until 300 printed_url || fail "the run printed no URL"
wait_until 60 reader_bound || fail "the console holds no instance mailslot"
wait_until 60 four_services || fail "four boot services do not run"
before=$(services)

# The copy on a text terminal, its standard input a pipe this test writes. Its output is read line by line
# here, and the copy is stopped as soon as it says that it asked: it cannot make its reader before it is
# continued, however late the console's word comes or this test runs.
mkfifo "$work/copy.in" "$work/copy.lines"
exec {to_copy}<> "$work/copy.in"
setsid env FDK_PLATFORM_ROOT="$platform" FDK_DESKTOP=stdio ASAN_OPTIONS=detect_leaks=0 \
  "$source/scripts/own-netns.sh" "$build/fdk" < "$work/copy.in" > "$work/copy.lines" 2> "$work/copy.err" &
copy=$!
while IFS= read -r line; do
  if [[ $line == "note Asked the running console to give way"* ]]; then
    kill -STOP -- "-$copy"
    : > "$work/stopped"
  fi
  printf '%s\n' "$line" >> "$work/copy.out"
done < "$work/copy.lines" &
watcher=$!
asked() { grep -qs 'Конфигуратор уже запущен на этом сервере' "$work/copy.out"; }
wait_until 300 asked || fail "the copy did not ask whether to take over"
wait_until 30 grep -q '^note answer with' "$work/copy.out" || fail "the copy named no answers"
echo 6 >&"$to_copy" # Да

# Nobody answers the console's question: after its half minute it gives way.
stopped() { [ -e "$work/stopped" ]; }
wait_until 300 stopped || fail "the copy did not say that it asked"
wait_until 300 run_ended || fail "the run did not end"
code=0
wait "$run" || code=$?
run=""
grep -q '^State:.*T' "/proc/$copy/status" || fail "the copy is not stopped"
! reader_bound || fail "the stopped copy has a reader"
[ "$code" = 0 ] || fail "the run that gave way ended with $code, not 0"
grep -q "another console took this one over and holds the installation: the boot services are left running" \
  "$work/run.err" || fail "the run did not say that it leaves the boot services"
[ "$(services)" = "$before" ] || fail "the boot services did not run on: $(services)"
held || fail "fdk_demo_services held says that no console holds the installation"
[ -z "$(namespaces_left "$work/run.err")" ] || fail "the run left its namespaces"

# Continued, the copy takes over, the services still running.
kill -CONT -- "-$copy"
took_over() { grep -qs '^note This console took over the installation\.$' "$work/copy.out"; }
wait_until 300 took_over || fail "the continued copy did not take over"
wait_until 30 reader_bound || fail "the copy that took over holds no instance mailslot"
held || fail "fdk_demo_services held says that the copy that took over holds nothing"
[ "$(services)" = "$before" ] || fail "the boot services did not run on for the copy: $(services)"

# The copy ended (its end leaves the boot services, which are then stopped): nothing of the test is left.
kill -TERM "$copy"
copy_ended() { ! kill -0 "$copy" 2> /dev/null; }
wait_until 300 copy_ended || fail "the copy did not end"
wait "$copy" || true
copy=""
exec {to_copy}>&-
wait "$watcher" || true
watcher=""
FDK_PLATFORM_ROOT=$platform "$build/tools/fdk_demo_services" stop > /dev/null || fail "the boot services did not stop"
nothing_left() { [ -z "$(run_processes)" ]; }
wait_until 30 nothing_left || fail "processes left: $(echo $(run_processes))"
echo "1 passed, 0 failed"
