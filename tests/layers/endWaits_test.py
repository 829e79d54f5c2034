#!/usr/bin/env python3
"""Fails when a blocking wait of src/ neither watches the program's end nor stands in the waits table.

Every wait of the program watches the end (src/platform/programEnd.h) beside what it waits for: a poll
through pollUntilEnd, a pause through pauseUntilEnd or a worker group's pause, a thread's wait through
its group's waitReadable, a condition variable woken through onProgramEnd. A raw blocking call (a poll,
a sleep, a condition wait, a receive or accept on a socket, an sd-bus call, a join) is allowed only in a
function that the table "The waits and the end" of ARCHITECTURE.md names in its column "raw waits in":
the end's own waits and those the end reaches another way, each with its bound. Each function the
column names must exist and hold such a wait, so that the table and the code change together.

Usage: endWaits_test.py SRC_DIR ARCHITECTURE_MD
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".cpp")
SKIPPED_FOLDERS = {"stub"}  # the engine stub DLL: C of its own, run in no console process

# A call that is not a member call: not after ".", "->" or an identifier's letters ("::" is allowed).
FREE = r"(?<![\w.>])(?:::)?"
RAW_WAITS = [
    ("a poll", re.compile(FREE + r"\b(poll|ppoll|select|pselect|epoll_wait|epoll_pwait)\s*\(")),
    ("a sleep", re.compile(FREE + r"\b(sleep|usleep|nanosleep|clock_nanosleep|sleepMs)\s*\(")),
    ("a sleep", re.compile(r"\bthis_thread::(sleep_for|sleep_until)\s*\(")),
    ("a condition wait", re.compile(r"(?:\.|->)(wait|wait_for|wait_until|waitFor)\s*\(")),
    ("an sd-bus call", re.compile(r"\b(sd_bus_call|sd_bus_call_method|sd_bus_get_property\w*|sd_bus_wait)\s*\(")),
    ("a join", re.compile(r"(?:\.|->)(join)\s*\(\s*\)")),
    ("a child's wait", re.compile(FREE + r"\b(waitpid|waitid)\s*\(")),
    ("a receive", re.compile(FREE + r"\b(recv|recvfrom|recvmsg|accept|accept4|read)\s*\(")),
]
# A receive that cannot block: its flags say so.
NONBLOCKING_FLAGS = re.compile(r"MSG_DONTWAIT")
# A receive after a wait through the end's helpers, in the same function: the wait said it is ready.
READY_WAITS = re.compile(r"\b(pollUntilEnd|waitReadable)\s*\(")
# A read of a file the function opened itself: a disk, never a peer.
OWN_FILE = re.compile(r"\b(open|openat|openDenyWrite|openRead|openReadRetry)\s*\(")
# A condition wait in a file that registers the end's wake (onProgramEnd) and looks at the end in its
# condition.
END_WAKE = re.compile(r"\bonProgramEnd\s*\(")
END_LOOK = re.compile(r"\b(programEnding|ending|stopping)\b")
CHILD_NOHANG = re.compile(r"WNOHANG")

# The fewest arguments of the C library's receives: fewer is a method of the program's own by that name.
RECEIVE_ARGUMENTS = {"read": 3, "recv": 4, "recvfrom": 6, "recvmsg": 3, "accept": 3, "accept4": 4}

# Calls the patterns above take for waits that never wait for a peer, by file under src/ and function.
NEVER_WAIT = {
    ("base/fstream.cpp", "read"): "a file stream's read: sockets are read through recvSome and recvExact",
    ("platform/folderFiles.cpp", "readUpTo"): "reads a file of a folder",
    ("platform/programEnd.cpp", "resetProgramEnd"): "empties the end's own eventfd, which never blocks",
    ("platform/endSignals.cpp", "handleEndSignals"): "empties the signals' pipe, which never blocks",
    ("platform/scriptedDesktop.cpp", "waitForHeldBox"):
        "the tests' desktop: a test waits for the box it scripted, within its own deadline",
}

NOT_FUNCTIONS = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype", "alignof",
                 "static_assert", "defined", "noexcept", "requires", "__attribute__", "alignas"}


def strip(text):
    """The text without comments, strings and character literals, its lines kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            k = text.find("(", i)
            close = ")" + text[i + 2:k] + '"'
            j = text.find(close, k)
            j = n if j < 0 else j + len(close)
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'" and not (c == "'" and i > 0 and text[i - 1].isalnum()):
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def function_name(head):
    """The name a definition's head gives its body, or None for a head that opens no function."""
    head = re.sub(r"\s+", " ", head).strip()
    if not head or re.match(r"^(namespace|class|struct|union|enum|extern)\b", head) or head.endswith("="):
        return None
    if re.search(r"=\s*$", head) or "(" not in head:
        return None
    # Drop template arguments so that "std::function<void()> name(" finds name.
    while True:
        shorter = re.sub(r"<[^<>()]*(\([^()]*\))?[^<>()]*>", "", head)
        if shorter == head:
            break
        head = shorter
    for m in re.finditer(r"(~?[A-Za-z_]\w*(?:::~?[A-Za-z_]\w*)*|operator\s*\S+?)\s*\(", head):
        name = m.group(1).split("::")[-1]
        if name not in NOT_FUNCTIONS:
            return name
    return None


def scopes(text):
    """(start, end, name) of each function body: the outermost brace pair whose head names a function
    (or the variable a brace initializer at namespace level fills, for lambdas in tables)."""
    found, i, n = [], 0, len(text)
    head_start = 0
    depth_kinds = []  # "scope" for namespaces and classes, else a function's body
    while i < n:
        c = text[i]
        if c in ";}":
            if c == "}" and depth_kinds:
                depth_kinds.pop()
            head_start = i + 1
        elif c == "{":
            head = text[head_start:i]
            stripped = re.sub(r"\s+", " ", head).strip()
            if re.match(r"^(template\s*<.*>\s*)?(namespace|class|struct|union)\b", stripped) and "(" not in \
                    stripped.split("{")[0].split(":")[0] or stripped.startswith('extern ""'):
                depth_kinds.append("scope")
                head_start = i + 1
                i += 1
                continue
            name = function_name(head)
            if name is None:
                m = re.search(r"([A-Za-z_]\w*)\s*(\[[^\]]*\])?\s*=\s*$", stripped)
                name = m.group(1) if m else None
            if name is None:
                depth_kinds.append("scope")
                head_start = i + 1
                i += 1
                continue
            # The body runs to the matching brace.
            depth, j = 0, i
            while j < n:
                if text[j] == "{":
                    depth += 1
                elif text[j] == "}":
                    depth -= 1
                    if depth == 0:
                        break
                j += 1
            found.append((i, j, name))
            i = j + 1
            head_start = i
            continue
        i += 1
    return found


def arguments(code, at):
    """The argument list of the call whose "(" ends just before `at`: whole, and with its nested
    brackets emptied (so that its commas count its arguments)."""
    depth, whole, top = 1, [], []
    for c in code[at:]:
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                break
        whole.append(c)
        if depth == 1 or c in "([{" and depth == 2:
            top.append(c)
    return "".join(whole), "".join(top)


def raw_waits(path, text):
    """(line, function, kind, call) of each raw blocking call in one file."""
    body = strip(text)
    file_wakes = bool(END_WAKE.search(body))
    result = []
    for start, end, name in scopes(body):
        code = body[start:end]
        for kind, pattern in RAW_WAITS:
            for m in pattern.finditer(code):
                at = start + m.start()
                call = m.group(1)
                args, top = arguments(code, m.end())
                before = code[:m.start()]
                if kind == "a receive":
                    if top.count(",") + 1 < RECEIVE_ARGUMENTS[call]:
                        continue
                    if NONBLOCKING_FLAGS.search(args) or READY_WAITS.search(before):
                        continue
                    if call == "read" and OWN_FILE.search(before):
                        continue
                if kind == "a child's wait" and CHILD_NOHANG.search(args):
                    continue
                if kind == "a condition wait" and file_wakes and END_LOOK.search(args):
                    continue
                line = body.count("\n", 0, at) + 1
                result.append((line, name, kind, call))
    return result


def allowed_functions(architecture):
    """{(path under src/, function): row} from the column "raw waits in" of the waits table."""
    text = open(architecture, encoding="utf-8").read()
    section = text.split("### The waits and the end", 1)
    if len(section) < 2:
        sys.exit("ARCHITECTURE.md has no section \"The waits and the end\"")
    rows = [line for line in section[1].splitlines() if line.startswith("|")]
    header = [cell.strip() for cell in rows[0].strip("|").split("|")]
    if "raw waits in" not in header:
        sys.exit("the waits table has no column \"raw waits in\"")
    column = header.index("raw waits in")
    allowed = {}
    for row in rows[2:]:
        cells = [cell.strip() for cell in row.strip("|").split("|")]
        # "`platform/messageQueue.cpp`: getMessage, sendMessage; `view/httpServer.cpp`: stop"
        for item in filter(None, (part.strip() for part in cells[column].split(";"))):
            m = re.match(r"`([^`]+)`\s*:\s*(.+)$", item)
            if not m:
                sys.exit("cannot read \"%s\" in the waits table's row \"%s\"" % (item, cells[0]))
            for function in m.group(2).split(","):
                allowed[(m.group(1), function.strip())] = cells[0]
    return allowed


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    src, architecture = sys.argv[1], sys.argv[2]
    allowed = allowed_functions(architecture)
    used, failures = set(), []
    for folder in sorted(os.listdir(src)):
        if folder in SKIPPED_FOLDERS or not os.path.isdir(os.path.join(src, folder)):
            continue
        for root, _, files in os.walk(os.path.join(src, folder)):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(root, name)
                relative = os.path.relpath(path, src)
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                for line, function, kind, call in raw_waits(path, text):
                    if (relative, function) in NEVER_WAIT:
                        used.add((relative, function))
                        continue
                    if (relative, function) in allowed:
                        used.add((relative, function))
                        continue
                    failures.append("src/%s:%d: %s (%s) in %s neither watches the program's end nor stands "
                                    "in the waits table of ARCHITECTURE.md" % (relative, line, kind, call,
                                                                                function))
    for (relative, function), row in sorted(allowed.items()):
        if (relative, function) not in used:
            failures.append("the waits table's row \"%s\" names %s in src/%s, which holds no raw wait"
                            % (row, function, relative))
    for (relative, function), why in sorted(NEVER_WAIT.items()):
        if (relative, function) not in used:
            failures.append("%s in src/%s holds no call taken for a wait (%s): drop it from NEVER_WAIT"
                            % (function, relative, why))
    for failure in failures:
        print(failure)
    if failures:
        return 1
    print("every raw wait of src/ stands in the waits table (%d functions)" % len(used))
    return 0


if __name__ == "__main__":
    sys.exit(main())
