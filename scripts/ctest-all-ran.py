#!/usr/bin/env python3
"""Fails when ctest's JUnit record of a run (ctest --output-junit) holds a test that did not run: one
that skipped itself because this machine lacks what it needs (network namespaces, root, node, a mount
namespace) or one that is disabled. A machine that cannot run a test is not one where it passed.

With --failed it prints instead the tests that failed, one name a line, and fails when there are any
(scripts/repeat-under-load.sh collects them round by round).

Usage: ctest-all-ran.py [--failed] <record.xml>
"""
import sys
import xml.etree.ElementTree as ET


def reasons(output):
    """The lines of a test's output that say why it skipped."""
    lines = [line.strip() for line in (output or "").splitlines()]
    found = []
    for i, line in enumerate(lines):
        if line.endswith(": Skipped") and i + 1 < len(lines):
            found.append(lines[i + 1])  # googletest: the message follows its place
        elif "# " in line and line.startswith("\ufe63"):
            found.append(line)  # node's test runner: a skipped test and its reason
        elif line.lower().startswith("skipped:") or line == "node is not installed":
            found.append(line)
    return list(dict.fromkeys(found))[:3]


def main():
    failed_only = sys.argv[1] == "--failed"
    cases = list(ET.parse(sys.argv[-1]).getroot().iter("testcase"))
    if failed_only:
        failed = [c for c in cases if c.get("status") == "fail"]
        for case in failed:
            print(case.get("name"))
        return 1 if failed else 0
    missed = [c for c in cases if c.get("status") in ("notrun", "disabled")]
    if not cases:
        print("ctest ran no test")
        return 1
    if not missed:
        return 0
    print(f"{len(missed)} of {len(cases)} tests did not run here, so the run did not pass:")
    for case in missed:
        why = reasons(case.findtext("system-out"))
        print(f"  {case.get('name')} ({case.get('status')}){': ' + '; '.join(why) if why else ''}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
