#!/usr/bin/env bash
# The run ended by closing its terminal: the kernel hangs up the terminal's whole job (the run command
# and the console at once), and the shell that owned the terminal may pass on another hang-up. Once or
# twice in a row, the run ends as Ctrl+C ends it: the console removes its log pipe's and instance
# mailslot's sockets with their lock files, the boot services stop and their pid files go, no process
# of the run is left and the namespaces it made are removed. So it does when the run-time folder was
# renamed away while it ran (as a cleaner of old folders may): the console ends by itself, not by the
# script's kill, and the boot services, whose pid files went with the folder, stop too. And so does the
# run when its console gives way to a take-over request whose asker reads the console's word and goes
# without taking over: after the console's unanswered half minute no other console holds the
# installation, so the boot services are stopped as on any end, the run says why and ends with the
# console's 5.
# A signal to the run's process group while it starts ends it the same way, with that signal's status and
# nothing of the start left: Ctrl+C while the boot services start, the first one's process started and
# not yet recorded nor said (the test build holds the services program there until its end), and TERM
# while the namespaces are made (a stand-in `ip` holds the second one's make until the signal was sent).
# A second signal to the group just before the end removes the namespaces (a stand-in services program
# holds the end there, once the services' stop is done, until the signal was sent) changes none of it:
# Ctrl+C again more than two seconds after one while the boot services start (a later signal, which
# hurries the end: the held stand-in gets TERM), and a second hang-up with the console running.
# Needs root (exit 77: skipped otherwise).
# Usage: hangUp_test.sh <build folder> <source folder>
set -euo pipefail
. "$(dirname "$0")/../support/demoRun.sh" hang-up "$@"
run_files() {
  find "$platform/run/pipe" "$platform/run/mailslot" "$platform/run/services" -mindepth 1 2> /dev/null || true
}
# The namespaces the stand-in `ip` was asked to make that `ip netns` lists, one a line.
asked_left() {
  [ -e "$work/asked" ] || return 0
  ip netns list | awk '{print $1}' | grep -xF -f "$work/asked" || true
}
# Whatever a run left is taken away, so that the next case starts clean. The exit trap runs it too: no
# $(…) nor <(…) (demoNamespaces.sh says why).
clear_run() {
  local name
  kill_processes_of "$platform"
  remove_said_namespaces "$work/err"
  asked_left | while read -r name; do ip netns delete "$name" 2> /dev/null || true; done
  rm -rf "$platform/run/pipe" "$platform/run/mailslot" "$platform/run/services" "$platform/run.gone"
}
run=""
asker=""
cleanup() {
  if [ -n "$asker" ]; then kill "$asker" 2> /dev/null || true; fi
  if [ -n "$run" ]; then clear_run; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The `ip` of a run that has a step held: it notes each namespace it is asked to make, and holds the one
# command whose arguments start as the file hold says (a namespace's make) until the test says go.
mkdir -p "$work/bin"
cat > "$work/bin/ip" << SCRIPT
#!/usr/bin/env bash
if [ "\$1 \$2" = "netns add" ]; then echo "\$3" >> "$work/asked"; fi
hold=\$(cat "$work/hold")
if [ -n "\$hold" ] && [[ "\$1 \$2 \$3" == "\$hold"* ]]; then
  : > "$work/held"
  . "$(realpath "$(dirname "$0")/../support/waitUntil.sh")"
  wait_until 300 test -e "$work/go"
fi
exec $(command -v ip) "\$@"
SCRIPT
chmod 0755 "$work/bin/ip"
# A build whose services program holds its stop, once done, until the test says go: the end's last step
# before the namespaces' removal. Held by a builtin's wait, so that a TERM ends it at once.
mkdir -p "$work/build/tools"
ln -s "$build/fdk" "$work/build/fdk"
for tool in "$build"/tools/*; do ln -s "$tool" "$work/build/tools/${tool##*/}"; done
rm "$work/build/tools/fdk_demo_services"
mkfifo "$work/pace"
cat > "$work/build/tools/fdk_demo_services" << SCRIPT
#!/usr/bin/env bash
if [ "\$1" != stop ]; then exec "$build/tools/fdk_demo_services" "\$@"; fi
code=0
"$build/tools/fdk_demo_services" "\$@" || code=\$?
: > "$work/held"
exec 3<> "$work/pace"
until [ -e "$work/go" ]; do read -r -t 0.1 -u 3 _ || true; done
exit "\$code"
SCRIPT
chmod 0755 "$work/build/tools/fdk_demo_services"

ended() { ! kill -0 "$run" 2> /dev/null; }
# The case's second signal to the run's group, once the stand-in services program holds the end before
# the namespaces' removal; for a later one, once two seconds more have passed, so that it comes later
# than that into the end, which began before. The end then goes on.
signal_again() {
  local held_at
  held_or_ended() { [ -e "$work/held" ] || ended; }
  later_or_ended() { ((${EPOCHREALTIME/[^0-9]/} - held_at > 2000000)) || ended; }
  wait_until 300 held_or_ended || true
  held_at=${EPOCHREALTIME/[^0-9]/}
  if [[ $case == *later* ]]; then wait_until 30 later_or_ended || true; fi
  if [ ! -e "$work/held" ] || ended; then
    failures+=("$case: the end did not reach its namespaces' removal: $(cat "$work/err")")
  else
    kill -"$1" -- "-$run"
  fi
}
# Waits for the run's end (`expected` its status) and notes what it left; then takes that away.
end_run() {
  local code=0 left
  if ! wait_until 300 ended; then
    failures+=("$case: the run command did not end")
    kill -KILL -- "-$run" 2> /dev/null || true
  fi
  wait "$run" || code=$?
  if [[ $case == *request ]]; then
    wait "$asker" || true
    asker=""
    [ "$(cat "$work/reply")" = yield ] || failures+=("$case: the asking side was told \"$(cat "$work/reply")\"")
  fi
  [ "$code" = "$expected" ] || failures+=("$case: the run command ended with $code, not $expected")
  if [ "$expected" = 5 ] &&
    ! grep -q "no other console holds the installation: the boot services are stopped" "$work/err"; then
    failures+=("$case: the run did not say that it stopped the boot services: $(cat "$work/err")")
  fi
  # What is left once the run command has ended: it waits for the console's end and the services' stop.
  left=$(run_processes)
  [ -z "$left" ] || failures+=("$case: processes left: $(echo $left)")
  # Files under a name that went away meanwhile are out of the console's reach.
  left=$([ -n "$gone" ] || run_files)
  [ -z "$left" ] || failures+=("$case: the console's files left: $(echo ${left//$platform\//}); the run said: $(cat "$work/err")")
  ! grep -q 'killed' "$work/err" || failures+=("$case: $(grep 'killed' "$work/err")")
  left=$(namespaces_left "$work/err"; asked_left)
  [ -z "$left" ] || failures+=("$case: namespaces left: $(echo $left)")
  clear_run
  run=""
}

failures=()
for case in "1 hang-up" "2 hang-ups" "1 hang-up, the run-time folder gone" "a stray take-over request" \
  "INT while the boot services start" "TERM while the namespaces are made" \
  "INT while the boot services start, again later just before the namespaces' removal" \
  "2 hang-ups, the second just before the namespaces' removal"; do
  hangups=${case%% *}
  rm -f "$work/asked" "$work/held" "$work/go"
  : > "$work/hold"
  # Where a case ends the run as it starts, the start is held where the signal is to land; where it
  # signals again just before the end removes the namespaces, the end is held there.
  held=()
  starting=""
  case $case in
    *services*)
      held=(FDK_TEST_SERVICE_RECORD_WAIT_MS=3600000 FDK_TEST_SERVICE_STARTING_MS=3600000)
      starting=1
      ;;
    *made)
      echo "netns add fdk-terminals-" > "$work/hold"
      starting=1
      ;;
  esac
  used=$build
  if [[ $case == *removal ]]; then used=$work/build; fi
  if [ -s "$work/hold" ]; then held+=(PATH="$work/bin:$PATH"); fi
  # The run command after its build, leading a process group of its own and taking INT as a terminal's
  # job does.
  setsid env --default-signal=INT "${held[@]}" "$source/scripts/demo-start.sh" "$used" > "$work/out" \
    2> "$work/err" < /dev/null &
  run=$!
  leads_group() { [ "$(ps -o pgid= "$run" | tr -d ' ')" = "$run" ]; }
  wait_until 30 leads_group || { echo "FAILED: the run leads no process group"; exit 1; }
  if [ -n "$starting" ]; then
    # The first boot service's process runs (its program's name cut to the kernel's fifteen characters),
    # or the second namespace's make is held; the run still goes on.
    if [[ $case == *services* ]]; then
      landed() { grep -q ' fdk_boot_servic$' <<< "$(run_processes)"; }
    else
      landed() { [ -e "$work/held" ]; }
    fi
    on_the_way() { landed || ended; }
    if ! wait_until 300 on_the_way || ended; then
      failures+=("$case: the run did not reach the moment its signal is for: $(cat "$work/err")")
      kill -KILL -- "-$run" 2> /dev/null || true
      wait "$run" || true
      clear_run
      continue
    fi
    if [[ $case == *services* ]] && { [ "$(run_processes | grep -c ' fdk_boot_servic$')" != 1 ] ||
      [ -n "$(find "$platform/run/services" -name '*.pid' 2> /dev/null)" ]; }; then
      failures+=("$case: the start was not held between its first process and that one's record:" \
        "$(echo $(run_processes) $(run_files))")
    fi
    signal=${case%% *}
    expected=$((128 + $(kill -l "$signal")))
    gone=""
    kill -"$signal" -- "-$run"
    if [[ $case == *removal ]]; then signal_again "$signal"; fi
    : > "$work/go"
    end_run
    continue
  fi
  printed_url() { grep -q 'http://fdk-[0-9a-f]*\.localhost:[0-9]*/?token=' "$work/out"; }
  serving() { [ -S "$platform/run/pipe/norvex_configurator" ] && [ -S "$platform/run/mailslot/fdkinstance" ]; }
  services_run() { [ "$(find "$platform" -name '*.pid' | grep -c .)" -eq 4 ]; }
  if ! wait_until 300 printed_url || ! wait_until 60 serving || ! wait_until 60 services_run; then
    cat "$work/out" "$work/err"
    echo "FAILED: $case: the run did not start"
    exit 1
  fi
  made=$(said_namespaces "$work/err")
  [ "$(grep -c . <<< "$made")" = 2 ] || { echo "FAILED: $case: the run said no two namespaces: $made"; exit 1; }
  [ "$(namespaces_left "$work/err")" = "$made" ] || { echo "FAILED: $case: its namespaces are not there"; exit 1; }

  gone=""
  if [[ $case == *gone ]]; then
    mv "$platform/run" "$platform/run.gone"
    gone=1
  fi
  expected=129
  if [[ $case == *request ]]; then
    # As a second copy asks and waits for the answer, but takes nothing over: it reads the console's word
    # that it gives way, then goes.
    python3 -c '
import os, socket, sys
reply = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
reply.bind(os.path.join(os.path.dirname(sys.argv[1]), "fdk_000000000000004711"))
socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM).sendto(b"000000000000004711", sys.argv[1])
reply.settimeout(300)
print(reply.recv(128).decode(), flush=True)
os.unlink(reply.getsockname())' \
      "$platform/run/mailslot/fdkinstance" > "$work/reply" &
    asker=$!
    expected=5
  else
    kill -HUP -- "-$run"
  fi
  if [[ $case == *removal ]]; then
    signal_again HUP
    : > "$work/go"
  elif [ "$hangups" = 2 ]; then
    sleep 0.3 # the second hang-up comes this much later, as a shell passes it on
    kill -HUP -- "-$run" 2> /dev/null || true
  fi
  end_run
done

if [ "${#failures[@]}" -gt 0 ]; then
  printf 'FAILED: %s\n' "${failures[@]}"
  exit 1
fi
echo "1 passed, 0 failed"
