#!/usr/bin/env python3
"""The leftover check (fdk_leftovers) on small test commands: the status it passes on, the processes it
names, and that what it names is gone when it ends, soon and not after the leftover's own time.

Usage: leftovers_test.py <fdk_leftovers> <fdk_leftovers_main_thread_ended>
"""

import os
import re
import signal
import subprocess
import sys
import time

WAIT_UNTIL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "waitUntil.sh")
# Far longer than the check needs to end a leftover; a leftover that is left to end by itself takes 600 s.
QUICK = 120

# (what the case shows, the test command's bash text, the status expected (negative: ended by that
# signal), the command lines named as left running)
CASES = [
    ("nothing left: passes", "echo ok", 0, []),
    ("a skip stays a skip", "exit 77", 77, []),
    ("a failing status is passed on", "exit 3", 3, []),
    ("a command ended by a signal ends the check by it", "kill -TERM $$", -signal.SIGTERM, []),
    ("a process that ends as the test's output closes is no leftover", "exec > >(cat); echo ok", 0, []),
    ("an orphan that ended while the test runs is reaped at once, not left a zombie that looks alive",
     '. "$WAIT_UNTIL"; pid=$( (sh -c \'echo $$\' &) ); wait_until 30 eval "! kill -0 $pid 2>/dev/null"', 0, []),
    ("a plain sleep left running", "sleep 600 & echo ok", 1, ["sleep 600"]),
    ("a skip that leaves a process fails", "sleep 600 & exit 77", 1, ["sleep 600"]),
    ("a failing status stays with a leftover", "sleep 600 & exit 3", 3, ["sleep 600"]),
    ("an orphan whose parent ended", "(sleep 600 &); echo ok", 1, ["sleep 600"]),
    ("a process in a session of its own", "setsid -f sleep 600", 1, ["sleep 600"]),
    ("a process in a group of its own",
     "python3 -c 'import os; os.setpgid(0, 0); os.execvp(\"sleep\", [\"sleep\", \"600\"])' & echo ok", 1,
     ["sleep 600"]),
    ("a stopped process", "python3 -c 'import os, signal; os.kill(os.getpid(), signal.SIGSTOP)' & echo ok", 1,
     ["python3 -c import os, signal; os.kill(os.getpid(), signal.SIGSTOP)"]),
    ("a process that ignores TERM", "(trap '' TERM; exec sleep 600) & echo ok", 1, ["sleep 600"]),
    ("a leftover and what it started", "sh -c 'sleep 600 & wait' & echo ok", 1, ["sh -c sleep 600 & wait", "sleep 600"]),
    ("a zombie below a leftover is not named",
     "python3 -c 'import os, time; os.fork() or os._exit(0); time.sleep(600)' & echo ok", 1,
     ["python3 -c import os, time; os.fork() or os._exit(0); time.sleep(600)"]),
    # Its stat says Z, as a zombie's does.
    ("a process whose main thread has ended, and what it started", '"$MAIN_THREAD_ENDED" & echo ok', 1,
     ["MAIN_THREAD_ENDED", "sleep 600"]),
    ("the command keeps SIGPIPE's default", "yes | head -n 1 >/dev/null; exit ${PIPESTATUS[0]}", 128 + signal.SIGPIPE, []),
]


def alive(pid):
    """Whether a thread of the process runs: one whose main thread has ended says Z in its own stat."""
    try:
        threads = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return False
    for thread in threads:
        try:
            with open(f"/proc/{pid}/task/{thread}/stat") as stat:
                if stat.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X"):
                    return True
        except OSError:  # gone before the open (ENOENT) or between the open and the read (ESRCH)
            pass
    return False


def run_case(check, fixture, name, command, status, named):
    named = [fixture if line == "MAIN_THREAD_ENDED" else line for line in named]
    started = time.monotonic()
    try:
        result = subprocess.run([check, "bash", "-c", command], capture_output=True, text=True, timeout=QUICK,
                                env={**os.environ, "WAIT_UNTIL": WAIT_UNTIL, "MAIN_THREAD_ENDED": fixture})
    except subprocess.TimeoutExpired:
        print(f"FAIL {name}: its output still open after {QUICK} s")
        return False
    took = time.monotonic() - started
    faults = []
    if result.returncode != status:
        faults.append(f"status {result.returncode}, not {status}")
    left = re.findall(r"^fdk_leftovers: left running: pid (\d+): (.*)$", result.stderr, re.M)
    if sorted(line for _, line in left) != sorted(named):
        faults.append(f"named {[line for _, line in left]}, not {named}")
    if named and f"it left {len(named)} process" not in result.stderr:
        faults.append("did not say that the test fails")
    faults += [f"pid {pid} ({line}) still runs" for pid, line in left if alive(int(pid))]
    if faults:
        print(f"FAIL {name} ({took:.1f} s): {'; '.join(faults)}\n{result.stdout}{result.stderr}")
    else:
        print(f"ok   {name} ({took:.1f} s)")
    return not faults


def passes_term_on(check):
    """TERM to the check reaches the test command, whose status it then passes on."""
    child = subprocess.Popen([check, "python3", "-c", "import signal, sys\n"
                              "signal.signal(signal.SIGTERM, lambda *_: sys.exit(5))\n"
                              "print('ready', flush=True)\nsignal.pause()"], stdout=subprocess.PIPE, text=True)
    ready = child.stdout.readline()
    child.send_signal(signal.SIGTERM)
    try:
        status = child.wait(timeout=QUICK)
    except subprocess.TimeoutExpired:
        child.kill()  # the command ends with it
        status = child.wait()
    ok = ready == "ready\n" and status == 5
    print(f"{'ok  ' if ok else 'FAIL'} TERM is passed on to the test (ready: {ready!r}, status {status})")
    return ok


def ends_leftovers_unheard(check):
    """With the reader of its error output gone (ctest ended), the check still ends what is left and fails."""
    reader, writer = os.pipe()
    os.close(reader)
    try:
        result = subprocess.run([check, "bash", "-c", "sleep 600 >/dev/null & echo $!"], stdout=subprocess.PIPE,
                                stderr=writer, text=True, timeout=QUICK)
    except subprocess.TimeoutExpired:
        print(f"FAIL with its error output unread: its output still open after {QUICK} s")
        return False
    finally:
        os.close(writer)
    left = result.stdout.strip()
    runs = left.isdigit() and alive(int(left))
    if runs:
        os.kill(int(left), signal.SIGKILL)
    ok = result.returncode == 1 and left.isdigit() and not runs
    print(f"{'ok  ' if ok else 'FAIL'} with its error output unread, what is left is ended and fails "
          f"(status {result.returncode}, sleep {left or '?'} {'ran on' if runs else 'gone'})")
    return ok


def main():
    check, fixture = sys.argv[1], sys.argv[2]
    results = [run_case(check, fixture, *case) for case in CASES]
    results.append(passes_term_on(check))
    results.append(ends_leftovers_unheard(check))
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
