#!/usr/bin/env python3
"""Fails when a blocking wait of src/ neither watches the program's end nor stands in the waits table.

Every wait of the program watches the end (src/platform/programEnd.h) beside what it waits for: a poll
through pollUntilEnd, a pause through pauseUntilEnd or a worker group's pause, a thread's wait through
its group's waitReadable, a condition variable woken through onProgramEnd. A raw blocking call (a poll,
a sleep, a condition or semaphore wait, a future's wait or std::async, a join, a child's wait or a shell,
a receive or accept, a blocking connect or send, a lock, a name lookup, an sd-bus call) is allowed only
in a function that the table "The waits and the end" of ARCHITECTURE.md names in its column "raw waits
in": the end's own waits and those the end reaches another way, each with its bound. Each function the
column names must exist and hold such a wait, so that the table and the code change together.

Every place that holds code is read: free and member functions of headers and sources, constructors
with their member initializers, initializers of variables and members (lambdas in them count for the
variable or member), macro bodies (for the macro's name). A wait in a place without a name fails, and so
does a file whose brackets do not balance once comments and literals are gone: the reader lost step.

Usage: endWaits_test.py SRC_DIR ARCHITECTURE_MD
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".cpp", ".hpp", ".inl")
SKIPPED_FOLDERS = {"stub"}  # the engine stub DLL: C of its own, run in no console process


class LostStep(Exception):
    """The file's brackets do not balance once comments and literals are stripped."""


# ---- Lexing: comments, string and character literals blanked, every offset and line kept

IDENTIFIER = re.compile(r"[A-Za-z_]\w*")
# A preprocessing number: digits with separators (1'000), exponents with signs (1e+5, 0x1p-3).
PP_NUMBER = re.compile(r"\.?\d(?:[eEpP][+-]|'[0-9A-Za-z_]|[0-9A-Za-z_.])*")
RAW_PREFIXES = {"R", "u8R", "uR", "UR", "LR"}


def strip(text):
    """The text with comments and the insides of literals turned into spaces (quotes and newlines
    stay), so that offsets and lines are those of the file."""
    out, i, n = list(text), 0, len(text)

    def blank(start, end):
        for k in range(start, end):
            if out[k] != "\n":
                out[k] = " "

    def quoted(start):
        quote, k = text[start], start + 1
        while k < n and text[k] != quote and text[k] != "\n":
            k += 2 if text[k] == "\\" else 1
        blank(start + 1, min(k, n))
        return k + 1

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = i
            while True:  # a backslash at its end continues a line comment
                j = text.find("\n", j)
                if j < 0:
                    j = n
                    break
                if text[j - 1] != "\\":
                    break
                j += 1
            blank(i, j)
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            blank(i, j)
            i = j
        elif c.isalpha() or c == "_":
            j = IDENTIFIER.match(text, i).end()
            if j < n and text[j] == '"' and text[i:j] in RAW_PREFIXES:
                open_at = text.find("(", j)
                close = ")" + text[j + 1:open_at] + '"'
                end = text.find(close, open_at)
                end = n if end < 0 else end + len(close)
                blank(j + 1, end - 1)
                i = end
            else:
                i = j
        elif c.isdigit() or c == "." and i + 1 < n and text[i + 1].isdigit():
            i = PP_NUMBER.match(text, i).end()
        elif c in "\"'":
            i = quoted(i)
        else:
            i += 1
    return "".join(out)


def directives(stripped):
    """The stripped text with every preprocessor directive blanked, and (start, end, name) of each
    macro's body."""
    out, macros, n, done = list(stripped), [], len(stripped), 0
    for m in re.finditer(r"^[ \t]*#", stripped, re.M):
        if m.start() < done:
            continue  # a continuation line of the directive before
        end = m.start()
        while True:
            end = stripped.find("\n", end)
            if end < 0:
                end = n
                break
            if not stripped[:end].rstrip(" \t").endswith("\\"):
                break
            end += 1
        define = re.compile(r"[ \t]*#\s*define\s+([A-Za-z_]\w*)(\([^)]*\))?").match(stripped, m.start(), end)
        if define:  # the body, after the name and the parameters
            macros.append((define.end(), end, define.group(1)))
        for k in range(m.start(), end):
            if out[k] != "\n":
                out[k] = " "
        done = end
    return "".join(out), macros


def bracket_pairs(code):
    """{offset of an opening bracket: offset of its closing one}; LostStep when they do not balance."""
    closers = {")": "(", "]": "[", "}": "{"}
    stack, pairs = [], {}
    for m in re.finditer(r"[()\[\]{}]", code):
        c = m.group()
        if c in "([{":
            stack.append(m.start())
        elif not stack or code[stack[-1]] != closers[c]:
            raise LostStep("an unmatched \"%s\" at line %d" % (c, code.count("\n", 0, m.start()) + 1))
        else:
            pairs[stack.pop()] = m.start()
    if stack:
        raise LostStep("an unclosed \"%s\" at line %d" % (code[stack[-1]], code.count("\n", 0, stack[-1]) + 1))
    return pairs


# ---- Places: every declaration at namespace or class level, with the name it declares

NOT_NAMES = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype", "alignof", "alignas",
             "static_assert", "defined", "noexcept", "requires", "__attribute__", "__declspec", "throw"}


def flatten(code, pairs, start, end):
    """code[start:end] with every bracket group emptied ("f(int a)" -> "f()") and template arguments
    dropped, so that what is left is the declaration's own words."""
    out, i = [], start
    while i < end:
        c = code[i]
        if c in "([{" and i in pairs:
            pointer = re.match(r"\(\s*(?:[\w:]*::)?[*&]+\s*([A-Za-z_]\w*)\s*\)$", code[i:pairs[i] + 1])
            # A pointer's declarator "(*name)" keeps its name; any other group only its brackets.
            out.append(" %s " % pointer.group(1) if pointer else c + {"(": ")", "[": "]", "{": "}"}[c])
            i = pairs[i] + 1
        elif c == "<" and not re.search(r"operator\s*<?$", "".join(out[-12:])):
            depth, j = 0, i
            while j < end:
                if code[j] in "([{" and j in pairs:
                    j = pairs[j]
                elif code[j] == "<":
                    depth += 1
                elif code[j] == ">":
                    depth -= 1
                    if depth == 0:
                        break
                elif code[j] in ";{}":
                    break
                j += 1
            if j < end and code[j] == ">" and depth == 0:
                i = j + 1
            else:
                out.append(c)
                i += 1
        else:
            out.append(c)
            i += 1
    return re.sub(r"\s+", " ", "".join(out)).strip()


def scope_kind(head):
    """"namespace" or "class" for the flattened head of a brace that opens one, else None."""
    head = re.sub(r"^template ?", "", head)
    head = re.sub(r"\[\]", "", head).strip()
    if re.match(r"^(inline )?namespace\b[^()=]*$", head) or re.match(r'^extern "\s*"$', head):
        return "namespace"
    if re.match(r"^(typedef )?(class|struct|union|enum( class| struct)?)( alignas\(\))?"
                r"( ~?[A-Za-z_][\w:]*)?( final)? ?(:(?!:).*)?$", head):
        return "class"
    return None


def declared_name(flat):
    """The name a flattened declaration declares: the function before its parameters, else the
    variable; None when it names nothing."""
    flat = re.sub(r"^(template )+", "", flat)
    flat = re.sub(r"\[\]\s*(?=\[\]|[A-Za-z_])", "", flat)  # attributes [[...]]
    operator = re.search(r"\boperator\b\s*(\(\)|\[\]|[^\s(]+|[A-Za-z_][\w: *&]*?)\s*\(", flat)
    head = re.split(r"(?<![=!<>])=(?!=)|\{|;", flat, maxsplit=1)[0]
    if operator and operator.start() < len(head):
        return "operator" + operator.group(1).replace(" ", "")
    for m in re.finditer(r"(~?[A-Za-z_]\w*(?:\s*::\s*~?[A-Za-z_]\w*)*)\s*\(", head):
        name = re.split(r"\s*::\s*", m.group(1))[-1]
        if name not in NOT_NAMES:
            return name
    words = IDENTIFIER.findall(re.split(r"(?<!:):(?!:)", head)[0])
    words = [w for w in words if w not in NOT_NAMES]
    return words[-1] if words else None


def declaration_ends(code, at, end):
    """Whether a brace group that closes just before `at` ends its declaration: a function's body is
    followed by the next declaration, an initializer by more of its own (";", ",", an operator)."""
    rest = code[at:end].lstrip()
    return not rest or rest[0].isalpha() or rest[0] in "_~}" or rest.startswith(("[[", "::"))


def invoked_macro(code, pairs, start, at, end):
    """Whether the declaration from `start` is a macro's use ("NAME(...)" ending its line without a
    semicolon) whose ")" ends just before `at`: the next line starts a declaration of its own."""
    m = re.compile(r"[A-Z][A-Z0-9_]*\s*\(").match(code, start)
    return bool(m and pairs[m.end() - 1] == at - 1 and re.match(r"[ \t]*\n\s*[A-Za-z_~\[]", code[at:end]))


def places(code, pairs):
    """(start, end, name) of each declaration at namespace or class level (name None when it has
    none); bodies, initializers and the lambdas in them belong to the declaration that holds them."""
    found = []

    def scope(i, end):
        while True:
            while i < end and code[i].isspace():
                i += 1
            if i >= end:
                return
            access = re.compile(r"(public|private|protected)\s*:(?!:)").match(code, i)
            if access:
                i = access.end()
                continue
            start, opened = i, None
            while i < end:
                c = code[i]
                if c == ";":
                    i += 1
                    break
                if c in "([":
                    i = pairs[i] + 1
                    if c == "(" and invoked_macro(code, pairs, start, i, end):
                        break
                    continue
                if c == "{":
                    kind = scope_kind(flatten(code, pairs, start, i))
                    if kind:
                        opened = kind
                        scope(i + 1, pairs[i])
                        i = pairs[i] + 1
                        break
                    i = pairs[i] + 1
                    if declaration_ends(code, i, end):
                        break
                    continue
                i += 1
            if opened is None:
                found.append((start, i, declared_name(flatten(code, pairs, start, i))))

    scope(0, len(code))
    return found


# ---- Raw waits

# A call of a free function (qualified or not: "::x", "platform::x", not "a.x" or "a->x"), of a member,
# or of the sd-bus library.
RAW_WAITS = [
    ("a poll", "free", r"poll|ppoll|select|pselect|epoll_wait|epoll_pwait"),
    ("a sleep", "free", r"sleep|usleep|nanosleep|clock_nanosleep|sleepMs|sleep_for|sleep_until"),
    ("a sleep", "member", r"sleep"),  # the platform clock's, which watches nothing
    ("a condition wait", "member", r"wait|wait_for|wait_until|waitFor"),
    ("a condition wait", "free", r"pthread_cond_wait|pthread_cond_timedwait|pthread_cond_clockwait"),
    ("a future's wait", "member", r"get(?=\s*\(\s*\))"),
    # Every std::async that starts a thread waits for it: in get, wait, or the result's destructor.
    ("a future's wait", "free", r"async"),
    ("a join", "member", r"join(?=\s*\(\s*\))"),
    ("a join", "free", r"pthread_join"),
    # A shell's run is a child's wait too; popen's child is read through stdio, which this check does
    # not follow, and pclose waits for it.
    ("a child's wait", "free", r"waitpid|waitid|wait|wait3|wait4|system|popen|pclose"),
    ("a semaphore's wait", "free", r"sem_wait|sem_timedwait|sem_clockwait"),
    ("a semaphore's wait", "member", r"acquire(?=\s*\(\s*\))|try_acquire_for|try_acquire_until|arrive_and_wait"),
    ("a receive", "free", r"recv|recvfrom|recvmsg|accept|accept4|read"),
    ("a send", "free", r"connect|send|sendto|sendmsg|write"),
    ("a lock", "free", r"flock|fcntl|lockf"),
    ("a name lookup", "free", r"getaddrinfo|getnameinfo|gethostbyname|gethostbyname2|gethostbyname_r"
                              r"|gethostbyname2_r|gethostbyaddr|gethostbyaddr_r"),
    ("an sd-bus call", "free", r"sd_bus_call|sd_bus_call_method|sd_bus_get_property\w*|sd_bus_set_property\w*"
                               r"|sd_bus_wait|sd_bus_flush\w*"),
]
# The receives or sends that take what a readiness wait said was there.
TAKING = {kind: re.compile(r"\b(%s)\s*\(" % names) for kind, _, names in RAW_WAITS if kind in ("a receive", "a send")}
RAW_WAITS = [(kind, form, re.compile((r"(?:\.|->)\s*" if form == "member" else r"\b") + "(%s)\\s*\\(" % names))
             for kind, form, names in RAW_WAITS]
QUALIFIER = re.compile(r"(?:(?:[A-Za-z_]\w*)?\s*::\s*)+$")
# The C library's calls by the number of their arguments: another count is a function of the program's
# own by that name.
ARGUMENT_COUNTS = {"poll": 3, "read": 3, "recv": 4, "recvfrom": 6, "recvmsg": 3, "accept": 3, "accept4": 4,
                   "connect": 3, "send": 4, "sendto": 6, "sendmsg": 3, "write": 3, "flock": 2, "lockf": 3,
                   "waitpid": 3, "waitid": 4, "wait": 1, "wait3": 3, "wait4": 4, "system": 1, "popen": 2,
                   "pclose": 1, "pthread_join": 2, "epoll_wait": 4, "pthread_cond_wait": 2, "sem_wait": 1,
                   "getaddrinfo": 4, "getnameinfo": 7, "gethostbyname": 1}
# Words before a call that leave it a call (any other name before it makes it a declaration's name).
CALL_AFTER = {"return", "else", "do", "throw", "case", "co_await", "co_return", "co_yield", "not", "and", "or"}
# What the call's own arguments say when it cannot block: the receive or send returns at once, the lock
# is asked without waiting (or given up), the child is only looked at. A condition ("?") keeps the wait.
NONBLOCKING = {"a receive": r"\bMSG_DONTWAIT\b", "a send": r"\bMSG_DONTWAIT\b", "a lock": r"\bLOCK_(NB|UN)\b",
               "a child's wait": r"\bWNOHANG\b"}
# Calls that wait only with one command, at that argument: any other command (a condition that may
# choose it keeps the wait) returns at once.
WAITS_ONLY_WITH = {"fcntl": (1, r"\bF_(OFD_)?SETLKW(64)?\b"), "lockf": (1, r"\bF_LOCK\b")}
# A timeout argument of 0: the poll only looks.
POLL_TIMEOUT = {"poll": 2, "epoll_wait": 3}
# A bound of nothing: the condition's, the future's or the clock's wait only looks.
ZERO_DURATION = re.compile(r"(?:std::)?(?:chrono::)?(?:[A-Za-z_]\w*\s*[({]\s*0\s*[)}]|0(?:ms|s|us|ns|min|h)?"
                           r"|\{\s*\}|[A-Za-z_]\w*::zero\(\s*\))")
NULL_POINTER = {"nullptr", "NULL", "0"}
# What makes a descriptor non-blocking where it is made or later, in the same function.
NONBLOCKING_DESCRIPTOR = [r"\b{d}\s*=\s*(?:::)?(?:socket|accept4)\s*\([^;]*\bSOCK_NONBLOCK\b",
                          r"\bsetNonBlocking\s*\(\s*{d}\s*,\s*true\s*\)",
                          r"\bfcntl\s*\(\s*{d}\s*,\s*F_SETFL\b[^;]*\bO_NONBLOCK\b"]
# A descriptor of a socket made in the same function: a write to it is a send.
SOCKET_DESCRIPTOR = [r"\b{d}\s*=\s*(?:::)?(?:socket|accept|accept4)\s*\(",
                     r"\bsocketpair\s*\([^;]*,\s*{b}\s*\)"]
# A descriptor of a file the function opened itself: a disk, never a peer.
OWN_FILE = r"\b{d}\s*=\s*(?:::)?(?:open|openat|openDenyWrite|openRead|openReadRetry)\s*\("
# The end's helpers that say a descriptor is ready.
READY_WAIT = re.compile(r"\b(waitReadable|pollUntilEnd)\s*\(")
# A receive that leaves what it looked at for the next one.
PEEK = re.compile(r"\bMSG_PEEK\b")
# A predicate that looks at the end.
END_LOOK = re.compile(r"\b(programEnding|ending|stopping)\b")
# What a future is made by, beside its written type.
FUTURE_MADE = r"(?:get_future|async|share)"

DATAGRAM = "a UDP datagram waits for no peer: at most for the interface to send what it holds"
# Calls the patterns above take for waits that wait for no peer, by file under src/, function and call.
NEVER_WAIT = {
    ("base/fstream.cpp", "read", "read"): "a file stream's read: sockets are read through recvSome and recvExact",
    ("platform/folderFiles.cpp", "readUpTo", "read"): "reads a file of a folder",
    ("platform/programEnd.cpp", "resetProgramEnd", "read"): "empties the end's own eventfd, which never blocks",
    ("platform/endSignals.cpp", "handleEndSignals", "read"): "empties the signals' pipe, which never blocks",
    ("platform/mailslot.cpp", "connectToReader", "connect"): "a local datagram socket's connect only names the peer",
    ("base/fstream.cpp", "sendDatagram", "sendto"): DATAGRAM,
    ("services/dhcpServerProbe.cpp", "sendDhcpDiscover", "sendto"): DATAGRAM,
    ("view/loopbackPeers.cpp", "ownerOf", "sendto"): "a question to the kernel, answered within the send",
    ("platform/scriptedDesktop.cpp", "waitForHeldBox", "wait_for"):
        "the tests' desktop: a test waits for the box it scripted, within its own deadline",
}


def split_arguments(text, at):
    """The top-level arguments of the call whose "(" is just before `at`."""
    depth, args, current, i = 0, [], [], at
    while i < len(text):
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                break
            depth -= 1
        if c == "," and depth == 0:
            args.append("".join(current).strip())
            current = []
        else:
            current.append(c)
        i += 1
    args.append("".join(current).strip())
    return [] if args == [""] else [re.sub(r"\s+", " ", a) for a in args]


def object_before(text, at):
    """The expression before a member call's "." or "->" that starts at `at` ("a->b[i].c")."""
    i = at
    while i > 0:
        c = text[i - 1]
        if c.isalnum() or c in "_.:" or text[i - 2:i] == "->":
            i -= 2 if text[i - 2:i] == "->" else 1
        elif c in ")]":
            depth = 0
            while i > 0:
                i -= 1
                depth += text[i] in ")]"
                depth -= text[i] in "(["
                if depth == 0:
                    break
        elif c.isspace():  # within the expression only beside a "." "->" or "::" ("return f.get()": f)
            j = i
            while j > 0 and text[j - 1].isspace():
                j -= 1
            if not (text[i] in ".:" or text[i:i + 2] == "->" or text[j - 1] in ".:" or text[j - 2:j] == "->"):
                break
            i = j
        else:
            break
    return re.sub(r"\s+", "", text[i:at])


def last_name(expression):
    """The last member of an expression without its subscripts: "queues[i].changed" -> "changed"."""
    names = IDENTIFIER.findall(re.sub(r"\[[^\]]*\]", "", expression))
    return names[-1] if names else None


def any_of(patterns, descriptor, text):
    """Whether a pattern finds the descriptor ({d}) or the array it is taken from ({b}) in the text."""
    d, b = re.escape(descriptor), re.escape(re.sub(r"\s*\[[^\]]*\]$", "", descriptor))
    return any(re.search(p.format(d=d, b=b), text) for p in patterns)


class Body:
    """What the excuse of one call may read: the file's texts and brackets, the place that holds the
    call (from `start`), the call's offset, and what the file says of its condition variables and
    futures."""

    def __init__(self, stripped, code, pairs, start, at, floor, wakes, futures):
        self.stripped, self.code, self.pairs = stripped, code, pairs
        self.start, self.at, self.floor = start, at, floor
        self.wakes, self.futures = wakes, futures

    def before(self):
        return self.stripped[self.start:self.at]


def free_call(stripped, at, floor):
    """Whether the name at `at` is called as a free function: not a member's call, no part of another
    name, no name a declaration declares. `floor`: where the look back stops (a macro's body)."""
    window = stripped[max(0, at - 200, floor):at]
    qualifier = QUALIFIER.search(window)
    window = window[:qualifier.start()] if qualifier else window
    if window[-1:] in (".", ">") or window[-1:].isalnum() or window[-1:] == "_":
        return False
    word = re.search(r"\b[A-Za-z_]\w*$", window.rstrip())
    return not (word and word.group() not in CALL_AFTER)


def statement_end(code, pairs, i):
    """The end of the statement that starts at or after `i`: a block, a control statement with its
    body (an if with its else), a do with its while, a try with its handlers, else up to its ";"."""
    while i < len(code) and code[i].isspace():
        i += 1
    if i < len(code) and code[i] == "{" and i in pairs:
        return pairs[i] + 1
    control = re.compile(r"(if|for|while|switch)\b\s*(?:constexpr\s*)?\(").match(code, i)
    if control:
        end = statement_end(code, pairs, pairs[control.end() - 1] + 1)
        other = re.compile(r"\s*else\b").match(code, end) if control.group(1) == "if" else None
        return statement_end(code, pairs, other.end()) if other else end
    if re.compile(r"do\b").match(code, i):
        i = statement_end(code, pairs, i + 2)  # its "while (...);" ends as a plain statement
    elif re.compile(r"try\b").match(code, i):
        end = statement_end(code, pairs, i + 3)
        while True:
            handler = re.compile(r"\s*catch\s*\(").match(code, end)
            if not handler:
                return end
            end = statement_end(code, pairs, pairs[handler.end() - 1] + 1)
    while i < len(code):
        if code[i] in "([{" and i in pairs:
            i = pairs[i] + 1
        elif code[i] == ";":
            return i + 1
        elif code[i] in ")]}":
            return i
        else:
            i += 1
    return i


def statements(code, pairs, start, end):
    """The if statements ((then, else or None), each (start, end)) and the loops ((start, end), the
    head included) that begin in code[start:end]."""
    branches, loops = [], []
    for m in re.compile(r"\b(if|for|while|do)\b").finditer(code, start, end):
        if m.group(1) == "do":
            loops.append((m.start(), statement_end(code, pairs, m.start())))
            continue
        head = re.compile(r"\s*(?:constexpr\s*)?\(").match(code, m.end())
        if not head or head.end() - 1 not in pairs:
            continue
        body = pairs[head.end() - 1] + 1
        body_end = statement_end(code, pairs, body)
        if m.group(1) != "if":
            loops.append((m.start(), body_end))
            continue
        other = re.compile(r"\s*else\b").match(code, body_end)
        branches.append(((body, body_end), (other.end(), statement_end(code, pairs, other.end())) if other else None))
    return branches, loops


def is_block(code, at):
    """Whether the "{" at `at` opens a block or a lambda's body, which may run apart from what follows
    it, rather than an initializer."""
    before = code[:at].rstrip()
    if before[-1:] in tuple(")];{}:"):
        return True
    word = re.search(r"[A-Za-z_]\w*$", before)
    return bool(word) and word.group() in ("else", "do", "try", "mutable", "noexcept", "const")


def inside(span, at):
    return span is not None and span[0] <= at < span[1]


def on_descriptor(wait, args, descriptor, before):
    if wait == "waitReadable":
        return bool(args) and args[0] == descriptor
    d = re.escape(descriptor)
    return bool(re.search(r"\{\s*%s\s*," % d, before) or re.search(r"\.fd\s*=\s*%s\s*;" % d, before))


def is_ready(kind, descriptor, body):
    """Whether a readiness wait through the end's helpers says that the call finds its descriptor
    ready: the last one before it is on that descriptor, runs whenever the call runs (no block or
    branch of its own leaves the call out, every loop around the call holds it too), and no other
    receive (or send) of the descriptor between them takes what it said was there."""
    before = body.before()
    waits = list(READY_WAIT.finditer(before))
    if not waits:
        return False
    last = waits[-1]
    if not on_descriptor(last.group(1), split_arguments(before, last.end()), descriptor, before):
        return False
    wait, at, pairs = body.start + last.start(), body.at, body.pairs
    if any(body.start <= p < wait < close < at and body.code[p] == "{" and is_block(body.code, p)
           for p, close in pairs.items()):
        return False
    branches, loops = statements(body.code, pairs, body.start, at)
    if any(inside(branch, wait) and not inside(branch, at) for pair in branches for branch in pair):
        return False
    if any(inside(loop, at) and not inside(loop, wait) for loop in loops):
        return False
    for m in TAKING[kind].finditer(body.stripped, wait, at):
        call = m.group(1)
        args = split_arguments(body.stripped, m.end())
        if not free_call(body.stripped, m.start(1), body.floor) or not args or args[0] != descriptor:
            continue
        if call in ARGUMENT_COUNTS and len(args) != ARGUMENT_COUNTS[call] or PEEK.search(unconditional(args)):
            continue
        if any(inside(then, m.start()) and inside(other, at) for then, other in branches):
            continue  # the other branch of the call's own if
        return False
    return True


def end_wakes(stripped, named):
    """The last names of the condition variables the file's onProgramEnd wakes notify, directly or
    through a function of the same file."""
    keys = set()
    for m in re.finditer(r"\bonProgramEnd\s*\(", stripped):
        args = split_arguments(stripped, m.end())
        wake = " ".join(args)
        texts = [wake] + [named[c] for c in IDENTIFIER.findall(wake) if c in named]
        for text in texts:
            keys.update(re.findall(r"(\w+)(?:\s*\[[^\]]*\])?\s*(?:\.|->)\s*notify_(?:all|one)\s*\(", text))
    return keys


def called(expression):
    """The name of the call an expression ends with ("p.get_future()" -> "get_future"), else None."""
    if not expression.endswith(")"):
        return None
    depth, i = 0, len(expression)
    while i > 0:
        i -= 1
        depth += expression[i] == ")"
        depth -= expression[i] == "("
        if depth == 0:
            break
    name = re.search(r"([A-Za-z_]\w*)$", expression[:i])
    return name.group(1) if name else None


def is_future(futures, expression):
    """Whether the object of a get() is a future: made there (get_future, async, share), or a name that
    the file or its header declares a future, or sets from what makes one (auto f = p.get_future())."""
    if expression.endswith(")"):
        return bool(re.fullmatch(FUTURE_MADE, called(expression) or ""))
    name = last_name(expression)
    if not name:
        return False
    n = re.escape(name)
    return bool(re.search(r"\b(?:shared_)?future\s*<[^;]*>\s*&?\s*%s\b" % n, futures) or
                re.search(r"\b%s\s*(?:=|\(|\{)[^;]*\b%s\s*\(" % (n, FUTURE_MADE), futures))


def unconditional(args):
    """The arguments without what a condition chooses ("a ? X : Y"): a flag there may be left out."""
    text = " ".join(a for a in args if not re.search(r"\?", re.sub(r"\([^()]*\)", "", a)))
    while True:
        shorter = re.sub(r"\([^()]*\?[^()]*\)", "", text)
        if shorter == text:
            return text
        text = shorter


def numeric_hints(hints, before):
    """Whether the hints (&name) of a getaddrinfo ask for a numeric host: it then reads the address
    from the text and asks no resolver. The flags last set before the call count."""
    m = re.fullmatch(r"&\s*([A-Za-z_]\w*)", hints)
    if not m:
        return False
    numeric = False
    h = re.escape(m.group(1))
    for s in re.finditer(r"\b%s\s*(?:\.\s*ai_flags\s*([|&]?=)([^;]*)|=?\s*\{[^;]*?\.ai_flags\s*=([^,}]*))" % h,
                         before):
        value = unconditional([s.group(2) if s.group(1) else s.group(3)])
        has = bool(re.search(r"(?<![~\w])AI_NUMERICHOST\b", value))
        if s.group(1) == "|=":
            numeric = numeric or has
        elif s.group(1) == "&=":
            numeric = numeric and "AI_NUMERICHOST" not in value
        else:
            numeric = has
    return numeric


def bound(call, args):
    """The time a member's timed wait is given: the future's only argument, the condition's second,
    the clock's third."""
    index = 2 if call == "waitFor" else 0 if len(args) == 1 else 1
    return args[index] if len(args) > index else None


def excused(kind, call, args, body, expression):
    """Whether a call that looks like a wait does not wait: its own arguments, its descriptor, its
    condition variable or its object (`expression`, a member's call only) say so."""
    before = body.before()
    if not expression and call in ARGUMENT_COUNTS and len(args) != ARGUMENT_COUNTS[call]:
        return True
    if kind in NONBLOCKING and re.search(NONBLOCKING[kind], unconditional(args)):
        return True
    if call in WAITS_ONLY_WITH:
        index, command = WAITS_ONLY_WITH[call]
        return len(args) <= index or not re.search(command, args[index])
    if call in POLL_TIMEOUT and args[POLL_TIMEOUT[call]] == "0":
        return True
    if call in ("wait_for", "waitFor") and ZERO_DURATION.fullmatch(bound(call, args) or ""):
        return True
    if call == "system":
        return args[0] in NULL_POINTER  # only asks whether there is a shell
    if call == "async":
        return bool(args) and bool(re.fullmatch(r"(?:std::)?launch::deferred", args[0]))
    if call == "getaddrinfo":
        return args[0] in NULL_POINTER or numeric_hints(args[2], before)
    if call == "getnameinfo":
        return args[2] in NULL_POINTER or bool(re.search(r"(?<![~\w])NI_NUMERICHOST\b", unconditional([args[6]])))
    if kind == "a future's wait":
        return not is_future(body.futures, expression)
    if kind == "a condition wait" and expression:
        cv = args[1] if call == "waitFor" and len(args) >= 4 else expression
        return last_name(cv) in body.wakes and bool(args) and bool(END_LOOK.search(args[-1]))
    if kind in ("a receive", "a send"):
        descriptor = args[0]
        if any_of(NONBLOCKING_DESCRIPTOR, descriptor, before) or is_ready(kind, descriptor, body):
            return True
        if call == "read" and re.search(OWN_FILE.format(d=re.escape(descriptor)), before):
            return True
        if call == "write" and not any_of(SOCKET_DESCRIPTOR, descriptor, before):
            return True
    return False


def raw_waits(path, text, header=""):
    """(line, function, kind, call) of each raw blocking call in one file; function None where the
    reader can name no place. `header`: the text of the source's own header, where its members' types
    stand. LostStep when the file's brackets do not balance."""
    stripped = strip(text)
    code, macros = directives(stripped)
    pairs = bracket_pairs(code)
    spans = macros + places(code, pairs)  # a macro first: its definition may stand inside a function
    named = {}
    for start, end, name in spans:
        named[name] = named.get(name, "") + stripped[start:end]
    wakes = end_wakes(stripped, named)
    futures = stripped + "\n" + strip(header)
    result = []
    for kind, form, pattern in RAW_WAITS:
        for m in pattern.finditer(stripped):
            call, at = m.group(1), m.start(1)
            member = form == "member"
            place = next(((s, e, n) for s, e, n in spans if s <= at < e), (at, at, None))
            # In a macro, the macro's name before its body is no declaration's type.
            floor = place[0] if place in macros else 0
            if not member and not free_call(stripped, at, floor):
                continue
            args = split_arguments(stripped, m.end())
            expression = object_before(stripped, m.start()) if member else ""
            body = Body(stripped, code, pairs, place[0], at, floor, wakes, futures)
            if excused(kind, call, args, body, expression):
                continue
            result.append((stripped.count("\n", 0, at) + 1, place[2], kind, call))
    return sorted(result)


# ---- The table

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


def source_files(src):
    for folder in sorted(os.listdir(src)):
        if folder in SKIPPED_FOLDERS or not os.path.isdir(os.path.join(src, folder)):
            continue
        for root, _, files in sorted(os.walk(os.path.join(src, folder))):
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(root, name)


def check(src, architecture):
    """The failures of src/ against the waits table, and the number of places whose waits it names."""
    allowed = allowed_functions(architecture)
    used, failures = set(), []
    for path in source_files(src):
        relative = os.path.relpath(path, src)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        header = os.path.splitext(path)[0] + ".h"
        if path.endswith(".cpp") and os.path.exists(header):
            with open(header, encoding="utf-8") as f:
                header = f.read()
        else:
            header = ""
        try:
            waits = raw_waits(path, text, header)
        except LostStep as e:
            failures.append("src/%s: the reader lost step (%s): its waits cannot be told" % (relative, e))
            continue
        for line, function, kind, call in waits:
            where = "src/%s:%d: %s (%s)" % (relative, line, kind, call)
            if function is None:
                failures.append("%s stands where the reader names no function" % where)
            elif (relative, function, call) in NEVER_WAIT:
                used.add((relative, function, call))
            elif (relative, function) in allowed:
                used.add((relative, function))
            else:
                failures.append("%s in %s neither watches the program's end nor stands in the waits table "
                                "of ARCHITECTURE.md" % (where, function))
    for (relative, function), row in sorted(allowed.items()):
        if (relative, function) not in used:
            failures.append("the waits table's row \"%s\" names %s in src/%s, which holds no raw wait"
                            % (row, function, relative))
    for (relative, function, call), why in sorted(NEVER_WAIT.items()):
        if (relative, function, call) not in used:
            failures.append("%s in %s of src/%s is no call taken for a wait (%s): drop it from NEVER_WAIT"
                            % (call, function, relative, why))
    return failures, len(used)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    failures, used = check(sys.argv[1], sys.argv[2])
    for failure in failures:
        print(failure)
    if failures:
        return 1
    print("every raw wait of src/ stands in the waits table (%d places)" % used)
    return 0


if __name__ == "__main__":
    sys.exit(main())
