#!/usr/bin/env python3
"""The leftover check (fdk_leftovers) on small test commands: the status it passes on, the processes it
names, and that what it names is gone when it ends, soon and not after the leftover's own time.

Usage: leftovers_test.py <fdk_leftovers>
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
]


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except OSError:  # gone before the open (ENOENT) or between the open and the read (ESRCH)
        return False


def run_case(check, name, command, status, named):
    started = time.monotonic()
    try:
        result = subprocess.run([check, "bash", "-c", command], capture_output=True, text=True, timeout=QUICK,
                                env={**os.environ, "WAIT_UNTIL": WAIT_UNTIL})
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


def main():
    check = sys.argv[1]
    results = [run_case(check, *case) for case in CASES]
    results.append(passes_term_on(check))
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
