#!/usr/bin/env python3
"""Fails when a blocking wait of src/ neither watches the program's end nor stands in the waits table.

Every wait of the program watches the end (src/platform/programEnd.h) beside what it waits for: a poll
through pollUntilEnd, a pause through pauseUntilEnd or a worker group's pause, a thread's wait through
its group's waitReadable, a condition variable woken through onProgramEnd, an event loop stopped there.
A raw blocking call (a poll, a sleep, a condition or semaphore wait, a future's wait or std::async, a
join, a child's wait or a shell, a receive or accept (readv and recvmmsg too; a read through the C or
C++ library's streams, their buffers' sgetn too, of the standard input, of a stream fdopen made, or of
one known only as the library's input stream or a FILE*, whatever wait came before it; one with
MSG_WAITALL after a readiness wait, or after one whose result nothing looks at; none that asks for no
more than its descriptor's FIONREAD count),
a blocking connect or send (writev and sendmmsg too), a write to anything but a file the function
opened, a lock, a name lookup, an sd-bus call, Asio's synchronous calls and its event loop's run) is
allowed only in a function that the table "The waits and the end" of ARCHITECTURE.md names in its
column "raw waits in": the end's own waits and those the end reaches another way, each with its bound.
Each function the column names must exist and hold such a wait, so that the table and the code change
together.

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

# The event loop's calls that run handlers until it is stopped or out of work (poll only looks).
LOOP_RUNS = r"run|run_one|run_for|run_until|run_one_for|run_one_until"
# Asio's and Beast's free calls that wait.
ASIO_FREE_CALLS = "read|read_at|read_until|write|write_at|connect|read_header|write_header|read_some|write_some"
# The C library's reads of a stream.
STDIO_READS = r"getline|fgets|fgetc|getc|fread|getchar|scanf|fscanf|getdelim"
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
    ("a receive", "free", r"recv|recvfrom|recvmsg|recvmmsg|accept|accept4|read|readv"),
    # A read through the C and C++ libraries' streams: a call of the C library, or a stream's own read
    # (any name: stream_descriptor keeps those of the standard input and of fdopen's streams).
    ("a receive", "terminal", r"(?:%s)(?=\s*\()|[A-Za-z_]\w*(?=\s*(?:>>|(?:\.|->)\s*(?:get|getline|read|readsome"
                              r"|ignore|peek|rdbuf\s*\(\s*\)\s*->\s*(?:sgetn|sgetc|sbumpc|snextc))\s*\())" % STDIO_READS),
    ("a send", "free", r"connect|send|sendto|sendmsg|sendmmsg|write|writev"),
    ("a lock", "free", r"flock|fcntl|lockf"),
    ("a name lookup", "free", r"getaddrinfo|getnameinfo|gethostbyname|gethostbyname2|gethostbyname_r"
                              r"|gethostbyname2_r|gethostbyaddr|gethostbyaddr_r"),
    ("an sd-bus call", "free", r"sd_bus_call|sd_bus_call_method|sd_bus_get_property\w*|sd_bus_set_property\w*"
                               r"|sd_bus_wait|sd_bus_flush\w*"),
    # Boost.Asio's and Beast's synchronous calls: a member's on an object whose type is Asio's (the
    # loop's run on its event loop; close, ping and pong on a WebSocket stream only), a free one under
    # an Asio namespace, the loop's run taken as a pointer to member. Their async_ forms wait for nothing.
    ("an event loop's run", "asio member", LOOP_RUNS),
    ("an event loop's run", "asio pointer", LOOP_RUNS),
    ("an Asio call", "asio member", r"accept|connect|read|read_some|write|write_some|receive|receive_from|send"
                                    r"|send_to|handshake|resolve|close|ping|pong"),
    ("an Asio call", "asio free", ASIO_FREE_CALLS),
]
CALL_FORMS = {"member": r"(?:\.|->)\s*(%s)\s*\(", "asio member": r"(?:\.|->)\s*(%s)\s*\(",
              "free": r"\b(%s)\s*\(", "asio free": r"\b(%s)\s*\(", "terminal": r"\b(%s)\s*\(?",
              "asio pointer": r"&\s*(?:[A-Za-z_]\w*\s*::\s*)*io_(?:context|service)\s*::\s*(%s)\b(?!\s*\()"}
RAW_WAITS = [(kind, form, re.compile(CALL_FORMS[form] % names)) for kind, form, names in RAW_WAITS]
# The receives or sends that take what a readiness wait said was there.
TAKING = {kind: [(form, pattern) for k, form, pattern in RAW_WAITS if k == kind and form in ("free", "terminal")]
          for kind in ("a receive", "a send")}
QUALIFIER = re.compile(r"(?:(?:[A-Za-z_]\w*)?\s*::\s*)+$")
# The C library's calls by the number of their arguments: another count is a function of the program's
# own by that name.
ARGUMENT_COUNTS = {"poll": 3, "read": 3, "readv": 3, "recv": 4, "recvfrom": 6, "recvmsg": 3, "recvmmsg": 5,
                   "accept": 3, "accept4": 4, "connect": 3, "send": 4, "sendto": 6, "sendmsg": 3, "sendmmsg": 4,
                   "write": 3, "writev": 3, "flock": 2, "lockf": 3,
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
# What sets a descriptor's mode, where it is made or later in the same function, with the argument that
# tells the mode (None: all of them): the last before the call decides. Non-blocking where that names
# O_NONBLOCK or SOCK_NONBLOCK (not cleared through ~) or is true; a fresh socket made without the flag,
# a flag cleared, or a mode a condition chooses, blocks.
DESCRIPTOR_MODE = [(r"\b{d}\s*=\s*(?:::)?(?:socket|accept|accept4)\s*\(", None),
                   (r"\bsocketpair\s*\((?=[^;]*,\s*{b}\s*\))", 1),
                   (r"\bpipe2\s*\((?=\s*{b}\s*,)", 1),
                   (r"\bsetNonBlocking\s*\((?=\s*{d}\s*,)", 1),
                   (r"\bfcntl\s*\((?=\s*{d}\s*,\s*F_SETFL\b)", 2),
                   (r"\b{d}\s*(?:\.|->)\s*non_blocking\s*\((?=\s*[^\s)])", 0)]  # an Asio object's
# A descriptor of a file the function opened itself: a disk, never a peer.
OWN_FILE = r"\b{d}\s*=\s*(?:::)?(?:open|openat|openDenyWrite|openRead|openReadRetry)\s*\("
# The end's helpers that say a descriptor is ready, and a plain poll of one descriptor; each counts only
# where its result is looked at (looked_at).
READY_WAIT = re.compile(r"\b(waitReadable|pollUntilEnd|(?<![.>])poll)\s*\(")
# A poll's count compared so that it says the descriptor is ready, or that it is not: a time-out (0) and
# the end or an error (-1) are never ready.
READY_COUNT = re.compile(r"\s*(?:>\s*0|>=\s*1|==\s*1)(?![\w.])")
NOT_READY_COUNT = re.compile(r"\s*(?:<=\s*0|<\s*1|!=\s*1)(?![\w.])")
# A statement that leaves the function or the loop.
LEAVES = re.compile(r"\s*\{?\s*(?:return|continue|break|throw)\b")
# A receive that waits for all it asks for, whatever a readiness wait found.
WAIT_ALL = re.compile(r"\bMSG_WAITALL\b")
# The count of bytes a descriptor holds, asked of the kernel into a variable.
COUNT_LOOK = r"\bioctl\s*\(\s*{d}\s*,\s*FIONREAD\s*,\s*&\s*([A-Za-z_]\w*)\s*\)"
# The argument of a receive that says how much it asks for.
SIZE_ARGUMENT = {"read": 2, "recv": 2, "recvfrom": 2}
# A conversion that leaves a count as it is: "size_t(n)", "static_cast<size_t>(n)", "(size_t)n".
INTEGER_TYPE = r"(?:std\s*::\s*)?(?:size_t|ssize_t)|unsigned|int|long|u?int\d+_t"
# The event a poll must wait for to say that a receive or a send finds its descriptor ready.
READY_EVENT = {"a receive": re.compile(r"\bPOLLIN\b"), "a send": re.compile(r"\bPOLLOUT\b")}
# The names of the standard input's descriptor, and of its streams.
STDIN = ("0", "STDIN_FILENO", "fileno(stdin)")
STDIN_STREAM = re.compile(r"(?:std\s*::\s*)?\b(?:cin|stdin)\b")
# A stream made of a descriptor (its first argument), a condition may choose it.
FDOPEN = re.compile(r"(?:::\s*)?\bfdopen\s*\(")
# An input stream known only by the library's class, which any stream may stand behind (std::cin too):
# the C++ library's, or the C library's FILE*.
ANY_INPUT_STREAM = re.compile(r"(?<![\w])(?:std\s*::\s*)?(?:(?:basic_)?io?stream\b(?!\s*::)|FILE\s*\*)")
# A C library stream of a file or of memory, never of a peer.
FILE_MADE = re.compile(r"(?:::\s*)?\b(?:fopen|fmemopen|open_memstream|tmpfile)\s*\(")
# What changes the size of a buffer after it was given one.
GROWN = (r"(?<![\w.>]){b}\s*(?:(?:\.|->)\s*(?:resize|push_back|emplace_back|insert|emplace|append|assign|swap|clear)"
         r"\s*\(|[-+]?=(?!=))")
# A receive that leaves what it looked at for the next one.
PEEK = re.compile(r"\bMSG_PEEK\b")
# A predicate that looks at the end.
END_LOOK = re.compile(r"\b(programEnding|ending|stopping)\b")
# What a future is made by, beside its written type.
FUTURE_MADE = r"(?:get_future|async|share)"
# Asio's and Beast's namespaces, beside the aliases a file makes of them.
ASIO_NAMESPACES = {"asio", "beast"}
# The protocols and parts under which Asio's classes stand ("tcp::socket", "websocket::stream").
ASIO_PARTS = {"ip", "tcp", "udp", "icmp", "local", "generic", "stream_protocol", "datagram_protocol",
              "seq_packet_protocol", "websocket", "ssl", "posix"}
# Asio's classes whose members wait: by their own name, or by a name that is Asio's only under its part.
ASIO_CLASS = re.compile(r"\b(?:io_context|io_service|tcp_stream|ssl_stream|serial_port|\w*stream_descriptor"
                        r"|basic_\w*(?:socket|acceptor|resolver|stream)\w*)\b")
ASIO_QUALIFIED = re.compile(r"\b([A-Za-z_]\w*)\s*::\s*(?:socket|acceptor|resolver|stream)\b")
ASIO_LOOP = re.compile(r"\bio_(?:context|service)\b")
WEBSOCKET = re.compile(r"\bwebsocket\s*::\s*stream\b")  # whose close, ping and pong wait for the peer
# The members that give the socket or a layer of an Asio stream.
ASIO_ACCESSORS = {"socket", "lowest_layer", "next_layer", "get_lowest_layer"}

DATAGRAM = "a UDP datagram waits for no peer: at most for the interface to send what it holds"
# Calls the patterns above take for waits that wait for no peer, by file under src/, function and call.
NEVER_WAIT = {
    ("base/fstream.cpp", "read", "read"): "a file stream's read: sockets are read through recvSome and recvExact",
    ("platform/folderFiles.cpp", "readUpTo", "read"): "reads a file of a folder",
    ("platform/otherProgramWindows.cpp", "listStart", "list"): "reads the list file or text its callers made",
    ("platform/programEnd.cpp", "resetProgramEnd", "read"): "empties the end's own eventfd, which never blocks",
    ("platform/endSignals.cpp", "handleEndSignals", "read"): "empties the signals' pipe, which never blocks",
    ("platform/endSignals.cpp", "onSignal", "write"): "writes the signals' pipe, made non-blocking",
    ("platform/programEnd.cpp", "endProgram", "write"): "counts on the end's eventfd, made non-blocking",
    ("platform/workerThreads.cpp", "requestStop", "write"): "counts on the group's eventfd, made non-blocking",
    ("platform/namedPipe.cpp", "pipeCancel", "write"):
        "adds one to the instance's eventfd, which would wait only for a count near 2^64",
    ("platform/fileSystem.cpp", "writeAllBytes", "write"):
        "writes the files its callers opened, and the viewer's input pipe, made non-blocking",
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
    return re.sub(r"\s+", "", text[object_start(text, at):at])


def object_start(text, at):
    """Where the expression before a member call's "." or "->" at `at` starts (a qualifier's, for a free call's
    name: "platform::" of "platform::pollUntilEnd")."""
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
    return i


def last_name(expression):
    """The last member of an expression without its subscripts: "queues[i].changed" -> "changed"."""
    names = IDENTIFIER.findall(re.sub(r"\[[^\]]*\]", "", expression))
    return names[-1] if names else None


def non_blocking(descriptor, before):
    """Whether the last setting of the descriptor's mode in the text before the call (DESCRIPTOR_MODE)
    leaves it non-blocking: a socket set back to blocking after it was made non-blocking blocks."""
    d, b = re.escape(descriptor), re.escape(re.sub(r"\s*\[[^\]]*\]$", "", descriptor))
    last = (-1, False)
    for pattern, index in DESCRIPTOR_MODE:
        for m in re.finditer(pattern.format(d=d, b=b), before):
            args = split_arguments(before, m.end())
            value = re.sub(r"~\s*", "~", unconditional(args if index is None else args[index:index + 1]))
            if m.start() > last[0]:
                last = (m.start(), bool(re.search(r"(?<![~\w])(?:SOCK|O)_NONBLOCK\b", value)) or value == "true")
    return last[1]


# ---- What a name stands for, as far as its declaration in the text tells

# A declaration's words before the name, template arguments dropped: "const std::shared_ptr&", "auto*".
DECLARED_AS = re.compile(r"(?:(?:const|volatile|static|inline|constexpr|mutable|thread_local|extern)\s+)*"
                         r"(?:[A-Za-z_]\w*\s*::\s*)*[A-Za-z_]\w*[\s*&]*(?:const\b[\s*&]*)?")
NOT_TYPES = {"return", "else", "delete", "throw", "case", "goto", "new", "co_return", "co_await", "co_yield",
             "sizeof", "do", "not", "and", "or", "using", "namespace", "typedef"}
# The words of a type that hold or point to the object's class rather than name it.
HOLDERS = {"std", "const", "volatile", "static", "inline", "constexpr", "mutable", "thread_local", "extern",
           "struct", "class", "shared_ptr", "unique_ptr", "weak_ptr", "vector", "deque", "list", "set",
           "unordered_set", "map", "unordered_map", "array", "optional", "reference_wrapper", "span",
           "int", "unsigned", "long", "short", "char", "bool", "size_t", "string", "uint8_t", "uint16_t",
           "uint32_t", "uint64_t", "int32_t", "int64_t"}


def type_words(text, at):
    """The words before the name at `at`, back to the start of its statement or parameter; after a
    comma, those of the declarator before it ("T a{1}, b": "T")."""
    i, angles = at, 0
    while i > 0:
        c = text[i - 1]
        if text[i - 2:i] == "::":
            i -= 2
            continue
        if c == ">" and text[i - 2:i] != "->":
            angles += 1
        elif c == "<" and angles:
            angles -= 1
        elif not angles and c in ";{}()[],=<>?:!|+-/%^~\"'#":
            break
        i -= 1
    words = text[i:at].strip()
    if words or text[i - 1:i] != ",":
        return words
    j, depth = len(text[:i - 1].rstrip()), 0
    while j > 0 and (depth or text[j - 1] in ")}]"):  # the declarator's initializer
        depth += text[j - 1] in ")}]"
        depth -= text[j - 1] in "({["
        j -= 1
    before = re.search(r"([A-Za-z_]\w*)\s*$", text[:j])
    return type_words(text, before.start(1)) if before else ""


def declares(words):
    """Whether the words before a name (type_words) make a type, so that the name is declared there."""
    bare = words
    while True:
        shorter = re.sub(r"<[^<>]*>", "", bare)
        if shorter == bare:
            break
        bare = shorter
    return bool(DECLARED_AS.fullmatch(bare)) and IDENTIFIER.match(bare).group() not in NOT_TYPES


def declarations(name, text):
    """(type, initializer) of each declaration of `name` in the text, in order: its type_words where
    they make a type; the initializer follows "=", "{", "(", or a range-for's ":" ("" when there is
    none)."""
    found = []
    for m in re.finditer(r"(?<![\w.>])%s\s*(?=[;=,)\[{(]|:(?!:))" % re.escape(name), text):
        words = type_words(text, m.start())
        if not declares(words):
            continue
        opening = re.compile(r"\s*(=|:|\{|\()").match(text, m.end())
        stop = text.find(";", m.end())
        init = split_arguments(text[:stop if stop >= 0 else len(text)], opening.end()) if opening else []
        found.append((words, init[0] if init else ""))
    return found


def declaration(name, scopes):
    """(type, initializer) of the last declaration of `name` in the first of the texts that declares it;
    None when none does."""
    found = next((d for d in (declarations(name, scope) for scope in scopes) if d), None)
    return found[-1] if found else None


def object_type(name, scopes, depth=0):
    """The type `name` is declared with in the first of the texts that declares it (its last declaration
    there); auto followed to what make_shared, make_unique or new makes, or to the type of the object it
    is taken from (&a[i], *p, a range-for's range). None when the texts do not tell."""
    found = declaration(name, scopes)
    if not found:
        return None
    words, init = found
    if not re.search(r"\bauto\b", words):
        return words
    made = re.match(r"(?:std\s*::\s*)?make_(?:shared|unique)\s*<(.+?)>\s*[({]|new\s+((?:\w+\s*::\s*)*\w+)", init)
    if made:
        return made.group(1) or made.group(2)
    taken = re.fullmatch(r"[&*\s]*([A-Za-z_]\w*)\s*(?:\[.*\])?", init)
    if taken and taken.group(1) != name and depth < 3:
        return object_type(taken.group(1), scopes, depth + 1)
    return None


def class_of(words):
    """The class a type names or holds: "const std::shared_ptr<answers>&" -> "answers"."""
    names = [re.split(r"\s*::\s*", q)[-1] for q in re.findall(r"[A-Za-z_]\w*(?:\s*::\s*[A-Za-z_]\w*)*", words or "")]
    names = [n for n in names if n not in HOLDERS]
    return names[0] if names else None


def object_keys(expression, local, declared):
    """The keys that tell which object an expression reaches ("queue->changed", "rooms[i].changed"),
    the surest first. A name of the file (not declared in `local`, the text of the function or wake
    that uses it) is known by itself: ("variable", name, members). A member reached through a local,
    a parameter or a loop's variable is known only by its class, which the name's declaration tells:
    ("class", class, members); a name of the file also by its class, as a wake that reaches every
    object of an array reaches each through a pointer too. [] when the class cannot be told."""
    expression = re.sub(r"^(?:this\s*->\s*|\*)", "", re.sub(r"(?:[A-Za-z_]\w*)?\s*::\s*", "", expression))
    names = IDENTIFIER.findall(re.sub(r"\[[^\]]*\]", "", expression))
    if not names:
        return []
    root, members = names[0], ".".join(names[1:])
    own = bool(declarations(root, local))
    keys = [] if own else [("variable", root, members)]
    held = class_of(object_type(root, [local, declared])) if members else None
    return keys + ([("class", held, members)] if held else [])


class Body:
    """What the excuse of one call may read: the file's texts and brackets, the place that holds the
    call (from `start`), the call's offset, and what the file says of its objects: `declared`, the file
    and its header with directives blanked, where declarations stand; `end`, the keys of what the
    end's wake notifies and stops (end_wakes); `asio`, the names that stand for Asio's namespaces;
    `aliases`, the file's type aliases (type_aliases); `imports`, Asio's free calls its using brings in."""

    def __init__(self, stripped, code, pairs, start, at, floor, end, declared, asio, aliases, imports):
        self.stripped, self.code, self.pairs = stripped, code, pairs
        self.start, self.at, self.floor = start, at, floor
        self.end, self.declared, self.asio, self.aliases, self.imports = end, declared, asio, aliases, imports

    def before(self):
        return self.stripped[self.start:self.at]

    def local(self):
        """The place's declarations up to the call (its parameters among them)."""
        return self.code[self.start:self.at]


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


def stream_descriptor(form, call, args, body):
    """The descriptor a receive or send takes from or gives to: a free call's first argument; for a read
    through a stream (a stream's own, or the C library's of a stream among its arguments), the standard
    input's for std::cin, stdin or a name declared bound to either (a reference, a pointer, a condition
    that may choose it), fdopen's descriptor for a name declared as its stream, the stream's own name for
    one declared only as the library's input stream (a parameter, a member: std::cin may be behind it);
    None for another stream (a string's, a file's)."""
    if form != "terminal":
        return args[0] if args else None
    if call in ("getchar", "scanf"):
        return STDIN[0]
    for stream in args if re.fullmatch(STDIO_READS, call) else [call]:
        name = stream = stream.lstrip("*& ")
        for _ in range(3):  # through the names it is declared bound to
            found = declaration(name, [body.local(), body.declared]) if IDENTIFIER.fullmatch(name) else None
            words, source = found if found else ("", "")
            if STDIN_STREAM.fullmatch(name) or STDIN_STREAM.search(source):
                return STDIN[0]
            made = FDOPEN.search(source)
            if made:
                return (split_arguments(source, made.end()) or [None])[0]
            if FILE_MADE.match(source):
                return None
            if not ANY_INPUT_STREAM.search(words):
                break
            if not IDENTIFIER.fullmatch(source) or not declaration(source, [body.local(), body.declared]):
                return stream
            name = source
    return None


def descriptor_names(descriptor):
    """A pattern of the names the descriptor goes by: its own, or all of the standard input's."""
    return "(?:%s)" % "|".join(map(re.escape, STDIN if descriptor in STDIN else (descriptor,)))


def on_descriptor(kind, wait, args, descriptor, before):
    """Whether a readiness wait is on the call's descriptor and for its direction: waitReadable for a
    receive; a poll whose descriptor's events (the last pollfd of it before the call, not where a
    condition chooses them) name POLLIN for a receive, POLLOUT for a send."""
    d = descriptor_names(descriptor)
    if wait == "waitReadable":
        return kind == "a receive" and bool(args) and bool(re.fullmatch(d, args[0]))
    polls = list(re.finditer(r"\{\s*%s\s*,\s*([^,}]*)|\.fd\s*=\s*%s\s*[;,]" % (d, d), before))
    if not polls:
        return False
    events = polls[-1].group(1)
    if events is None:  # set by name: "p.fd = fd; p.events = POLLIN;", "{.fd = fd, .events = POLLIN}"
        named = re.compile(r"\.events\s*=\s*([^;,}]*)").search(before, polls[-1].end())
        events = named.group(1) if named else ""
    return bool(READY_EVENT[kind].search(unconditional([events])))


def runs_before(wait, body, loops_allowed=False):
    """Whether what stands at `wait` runs whenever the call runs: no block or branch of its own leaves
    the call out, and every loop around the call holds it too (unless `loops_allowed`)."""
    at, pairs = body.at, body.pairs
    if any(body.start <= p < wait < close < at and body.code[p] == "{" and is_block(body.code, p)
           for p, close in pairs.items()):
        return False
    branches, loops = statements(body.code, pairs, body.start, at)
    if any(inside(branch, wait) and not inside(branch, at) for pair in branches for branch in pair):
        return False
    return loops_allowed or not any(inside(loop, at) and not inside(loop, wait) for loop in loops)


def takings(kind, descriptor, wait, body):
    """The offsets of the receives (or sends) of the descriptor between `wait` and the call that take
    what is there: not a peek, not in the other branch of the call's own if."""
    branches, _ = statements(body.code, body.pairs, body.start, body.at)
    found = []
    for form, pattern in TAKING[kind]:
        for m in pattern.finditer(body.stripped, wait, body.at):
            call = m.group(1)
            args = split_arguments(body.stripped, m.end())
            taken = stream_descriptor(form, call, args, body)
            if not free_call(body.stripped, m.start(1), body.floor) or not taken or \
                    not re.fullmatch(descriptor_names(descriptor), taken):
                continue
            if call in ARGUMENT_COUNTS and len(args) != ARGUMENT_COUNTS[call] or PEEK.search(unconditional(args)):
                continue
            if any(inside(then, m.start()) and inside(other, body.at) for then, other in branches):
                continue  # the other branch of the call's own if
            found.append(m.start())
    return sorted(found)


def readiness_test(code, start, end, boolean):
    """(start, end, "ready" or "not ready") of the test of a wait's result that stands at code[start:end] (the
    wait's call, or the name that keeps its result): a "!" before it, a comparison of a count after it; None
    where the test does not tell (a poll's count taken as true holds for -1 too)."""
    negated = re.search(r"!\s*$", code[max(0, start - 8):start])
    if negated:
        start -= len(negated.group())
    if boolean:
        compared = re.compile(r"\s*[=!<>]").match(code, end)
        return None if compared else (start, end, "not ready" if negated else "ready")
    if negated:
        return None
    for polarity, pattern in (("ready", READY_COUNT), ("not ready", NOT_READY_COUNT)):
        compared = pattern.match(code, end)
        if compared:
            return start, compared.end(), polarity
    return None


def top_level_operators(code, pairs, start, end):
    """The logical operators (&&, ||) and conditionals (?) of code[start:end] outside its brackets."""
    found, i = [], start
    while i < end:
        if code[i] in "([{" and i in pairs:
            i = pairs[i] + 1
            continue
        if code.startswith(("&&", "||"), i):
            found.append(code[i:i + 2])
            i += 2
            continue
        if code[i] == "?":
            found.append("?")
        i += 1
    return found


def guards(test, body):
    """Whether a test of a wait's result (readiness_test) keeps the call at body.at from running unless the
    wait found its descriptor: the test is a whole operand of an if's or a while's condition, and either
    says "ready", is joined by && alone, and the call is in the if's then part or the loop's body; or says
    "not ready", is joined by || alone, and the if's then part leaves before the call, which follows it."""
    start, end, polarity = test
    code, pairs = body.code, body.pairs
    around = [p for p, q in pairs.items() if body.start <= p < start and q >= end]
    if not around or code[max(around)] != "(":
        return False
    head, close = max(around), pairs[max(around)]
    keyword = re.search(r"\b(if|while)\s*(?:constexpr\s*)?$", code[max(body.start, head - 24):head])
    if not keyword or not re.search(r"(?:^|&&|\|\|)\s*$", code[head + 1:start]) or \
            not re.match(r"\s*(?:$|&&|\|\|)", code[end:close]):
        return False
    operators = set(top_level_operators(code, pairs, head + 1, close))
    then = (close + 1, statement_end(code, pairs, close + 1))
    if polarity == "ready":
        return operators <= {"&&"} and inside(then, body.at)
    return operators <= {"||"} and keyword.group(1) == "if" and bool(LEAVES.match(code, close + 1)) and \
        body.at >= then[1]


def looked_at(wait, body):
    """Whether the result of a readiness wait (a match in body.before()) keeps the call from running unless
    it found its descriptor (guards): tested where it is made, or kept in a name the next if tests. A plain
    poll counts only as a look at one descriptor."""
    code, at = body.code, body.start + wait.end() - 1
    if at not in body.pairs:
        return False
    if wait.group(1) == "poll" and split_arguments(code, at + 1)[1:2] != ["1"]:
        return False
    boolean = wait.group(1) == "waitReadable"
    start, end = object_start(code, body.start + wait.start()), body.pairs[at] + 1
    test = readiness_test(code, start, end, boolean)
    if test and guards(test, body):
        return True
    kept = re.search(r"(?<![\w.>])([A-Za-z_]\w*)\s*(?:(?<![=!<>])=|\{)\s*$", code[max(body.start, start - 80):start])
    statement = re.compile(r"\s*\}?\s*;\s*if\s*\(").match(code, end)
    if not kept or not statement:
        return False
    close = body.pairs[statement.end() - 1]
    for name in re.compile(r"(?<![\w.>])%s\b" % re.escape(kept.group(1))).finditer(code, statement.end(), close):
        test = readiness_test(code, name.start(), name.end(), boolean)
        if test and guards(test, body):
            return True
    return False


def is_ready(kind, descriptor, body):
    """Whether a readiness wait through the end's helpers, or a poll, whose result is looked at (looked_at)
    says that the call finds its descriptor ready: the last one before it is on that descriptor, runs
    whenever the call runs (runs_before), and no other receive (or send) of the descriptor between them
    takes what it said was there."""
    before = body.before()
    waits = [w for w in READY_WAIT.finditer(before) if looked_at(w, body)]
    if not waits:
        return False
    last = waits[-1]
    if not on_descriptor(kind, last.group(1), split_arguments(before, last.end()), descriptor, before):
        return False
    wait = body.start + last.start()
    return runs_before(wait, body) and not takings(kind, descriptor, wait, body)


def uncast(expression):
    """An expression without the conversions and brackets around it that keep its value."""
    while True:
        m = re.fullmatch(r"(?:static_cast\s*<[^<>]*>|%s)?\s*\((.*)\)" % INTEGER_TYPE, expression) or \
            re.fullmatch(r"\(\s*(?:%s)\s*\)\s*(.*)" % INTEGER_TYPE, expression)
        if not m or not balanced(m.group(1)):
            return expression
        expression = m.group(1).strip()


def balanced(text):
    depth = 0
    for c in text:
        depth += c in "([{"
        depth -= c in ")]}"
        if depth < 0:
            return False
    return depth == 0


def bounded_by_count(call, args, descriptor, body):
    """Whether a receive asks for no more than the descriptor holds: the last FIONREAD count asked of
    that descriptor before it (the count 0 where the ask fails: set so before it, or zeroed or left
    at its failure) bounds its size, as itself or within std::min; the count is changed after only
    by taking from it, and what each receive of the descriptor since, or a loop around the call,
    takes is taken from it. A size that is a buffer's size() counts where the count last sized that
    buffer since the look (sized_by), for one receive in no loop the look is not in."""
    index = SIZE_ARGUMENT.get(call)
    if index is None or len(args) <= index:
        return False
    before = body.before()
    looks = list(re.finditer(COUNT_LOOK.format(d=descriptor_names(descriptor)), before))
    if not looks:
        return False
    look, count = looks[-1], looks[-1].group(1)
    c = re.escape(count)
    size = uncast(args[index])
    smallest = re.fullmatch(r"(?:std\s*::\s*)?min\s*(?:<[^<>]*>)?\s*\((.*)\)", size)
    sizes = split_arguments(smallest.group(1), 0) if smallest and balanced(smallest.group(1)) else [size]
    after = before[look.end():]
    buffer = re.fullmatch(r"([A-Za-z_]\w*)\s*(?:\.|->)\s*size\s*\(\s*\)", size)
    by_buffer = count not in map(uncast, sizes)
    if by_buffer and not (buffer and sized_by(buffer.group(1), count, after)):
        return False
    writes = r"(?<![\w.>])%s\s*(?:[-+*/%%|&^]|<<|>>)?=(?!=)|(?:\+\+|--)\s*%s\b|(?<![\w.>])%s\s*(?:\+\+|--)|(?<!&)&\s*%s\b" % (
        c, c, c, c)
    taking = r"(?<![\w.>])%s\s*-=|--\s*%s\b|(?<![\w.>])%s\s*--" % (c, c, c)
    if any(not re.fullmatch(taking, w.group()) and not re.match(r"=\s*0\s*;", after[w.end() - 1:])
           for w in re.finditer(writes, after)):
        return False  # more than the count asked, or another count
    set_before = [w for w in re.finditer(writes + r"|(?<![\w.>])%s\s*\{" % c, before[:look.start()])]
    zero = bool(set_before) and bool(re.match(r"%s\s*(?:=\s*0|\{\s*0?\s*\})\s*[;,]" % c,
                                              before[set_before[-1].start():]))
    failure = re.match(r"\s*(?:!=\s*0|<\s*0|==\s*-1)\s*\)\s*\{?\s*(?:%s\s*=\s*0\s*;|return\b|continue\b|"
                       r"break\b|throw\b)" % c, after)
    if not zero and not failure:
        return False
    wait = body.start + look.start()
    if not runs_before(wait, body, loops_allowed=True):
        return False
    _, loops = statements(body.code, body.pairs, body.start, body.at)
    spans = [(loop[0], loop[1]) for loop in loops if inside(loop, body.at) and not inside(loop, wait)]
    spans += [(t, body.at) for t in takings("a receive", descriptor, wait, body)]
    if by_buffer:
        return not spans  # what a read took is not taken from the buffer's size
    return all(re.search(taking, body.stripped[start:end]) for start, end in spans)


def sized_by(buffer, count, text):
    """Whether the buffer's size was last set in `text` to the count: a declaration that gives it
    ("std::vector<char> b(n)", "std::string s(size_t(n), c)") or a resize to it, and nothing that changes
    its size after (GROWN)."""
    b = re.escape(buffer)
    sizings = [m for m in re.finditer(r"(?<![\w.>])%s\s*(?:(?:\.|->)\s*resize\s*)?[({]" % b, text)
               if "resize" in m.group() or declares(type_words(text, m.start()))]
    if not sizings:
        return False
    args = split_arguments(text, sizings[-1].end())
    return bool(args) and uncast(args[0]) == count and \
        not re.search(GROWN.format(b=b), text[sizings[-1].end():])


def end_wakes(stripped, named, declared):
    """{"notify": keys, "stop": keys}: the objects (object_keys) whose condition variables the file's
    onProgramEnd wakes notify, and whose event loops they stop, directly or through a function of the
    same file."""
    end = {"notify": set(), "stop": set()}
    for m in re.finditer(r"\bonProgramEnd\s*\(", stripped):
        wake = " ".join(split_arguments(stripped, m.end()))
        for text in [wake] + [named[c] for c in IDENTIFIER.findall(wake) if c in named]:
            for call in re.finditer(r"(?:\.|->)\s*(notify_all|notify_one|stop)\s*\(\s*\)", text):
                what = "stop" if call.group(1) == "stop" else "notify"
                end[what].update(object_keys(object_before(text, call.start()), text, declared))
    return end


def type_aliases(stripped):
    """{name: what it stands for} of the file's aliases, in order: "namespace http = beast::http;",
    "using tls = asio::ssl::stream<tcp::socket>;", "typedef asio::ip::tcp::socket socket_t;"."""
    aliases = {}
    for m in re.finditer(r"\b(?:namespace|using)\s+([A-Za-z_]\w*)\s*=\s*([^;]+?)\s*;|"
                         r"\btypedef\s+([^;()]+?)\s*\b([A-Za-z_]\w*)\s*;", stripped):
        aliases[m.group(1) or m.group(4)] = m.group(2) or m.group(3)
    return aliases


def unaliased(words, aliases):
    """A type's words with the file's aliases replaced by what they stand for, aliases of aliases too."""
    for _ in range(3):
        words = re.sub(r"(?<![\w:])[A-Za-z_]\w*", lambda m: aliases.get(m.group(), m.group()), words)
    return words


def asio_names(aliases):
    """The names that stand for Asio's or Beast's namespaces in the file: their own, and the aliases the
    file makes of them ("namespace http = beast::http;", "using tcp = asio::ip::tcp;")."""
    names = set(ASIO_NAMESPACES)
    for alias, target in aliases.items():
        if re.fullmatch(r"[\w:\s]+", target) and names & set(re.split(r"\s*::\s*", target.strip())):
            names.add(alias)
    return names


def asio_imports(stripped, asio):
    """The names of Asio's free calls that the file's using directives and declarations let it call
    unqualified: all of them after "using namespace boost::asio;", one after "using asio::read_until;"."""
    names = set()
    for m in re.finditer(r"\busing\s+(namespace\s+)?((?:[A-Za-z_]\w*\s*::\s*)*)([A-Za-z_]\w*)\s*;", stripped):
        if m.group(1) and set(IDENTIFIER.findall(m.group(2) + m.group(3))) & asio:
            names.update(ASIO_FREE_CALLS.split("|"))
        elif not m.group(1) and set(IDENTIFIER.findall(m.group(2))) & asio:
            names.add(m.group(3))
    return names


def asio_free(call, args, body):
    """Whether a free call is Asio's: under an Asio namespace ("asio::read", whatever its arguments), or
    unqualified where the file's using brings its name in, unless the C library has a call of that name
    with as many arguments ("read(fd, b, n)")."""
    qualifier = QUALIFIER.search(body.stripped[max(0, body.at - 200, body.floor):body.at])
    if qualifier:
        return bool(set(IDENTIFIER.findall(qualifier.group())) & body.asio)
    return call in body.imports and len(args) != ARGUMENT_COUNTS.get(call)


def asio_type(expression, body):
    """The type of the Asio object a member is called on, None when it is none: the declaration (in
    the function, the file or its header) of the expression's last name, or, for an accessor's result
    ("get_lowest_layer(ws).socket()"), a socket when the expression names an Asio object."""
    accessor = expression.endswith(")")
    if accessor and called(expression) not in ASIO_ACCESSORS:
        return None
    for name in IDENTIFIER.findall(expression) if accessor else [last_name(expression)]:
        words = unaliased(object_type(name or "", [body.local(), body.declared]) or "", body.aliases)
        if words and (ASIO_CLASS.search(words) or set(ASIO_QUALIFIED.findall(words)) & (body.asio | ASIO_PARTS)):
            return "asio::socket" if accessor else words
    return None


def loop_stopped(expression, body):
    """Whether the end stops the event loop before a run: its wake stops that loop (object_keys, as a
    condition variable's), and no restart since the function last looked at the end undoes a stop
    that came before."""
    keys = object_keys(expression, body.local(), body.declared)
    if not keys or keys[0] not in body.end["stop"]:
        return False
    before = body.before()
    restarts = list(re.finditer(r"%s\s*(?:\.|->)\s*(?:restart|reset)\s*\(" % re.escape(expression), before))
    return not restarts or bool(END_LOOK.search(before[restarts[-1].end():]))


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


def is_future(expression, body):
    """Whether the object of a get() is a future: made there (get_future, async, share), or a name, or
    an element of a container ("futures[i]", "futures.back()", a range-for's variable), that the
    function, the file or its header declares a future or a container of them, or sets from what makes
    one (auto f = p.get_future())."""
    expression = re.sub(r"(?:(?:\.|->)(?:at|front|back)\([^()]*\)|\[[^\[\]]*\])+$", "", expression)
    if expression.endswith(")"):
        return bool(re.fullmatch(FUTURE_MADE, called(expression) or ""))
    name = last_name(expression)
    if not name:
        return False
    words = object_type(name, [body.local(), body.declared])
    return bool(words and re.search(r"\b(?:shared_)?future\s*<", words) or
                re.search(r"\b%s\s*(?:=|\(|\{)[^;]*\b%s\s*\(" % (re.escape(name), FUTURE_MADE), body.declared))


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


def excused(kind, form, call, args, body, expression):
    """Whether a call that looks like a wait does not wait: its own arguments, its descriptor, its
    condition variable or its object (`expression`, a member's call only) say so."""
    before = body.before()
    if form == "asio member":
        words = asio_type(expression, body)
        if words is None or call in ("close", "ping", "pong") and not WEBSOCKET.search(words):
            return True  # no Asio object, or no WebSocket's close: the program's own call of that name
        if kind == "an event loop's run":
            if not ASIO_LOOP.search(words):
                return True
            zero = call in ("run_for", "run_one_for") and ZERO_DURATION.fullmatch(args[0] if args else "")
            return bool(zero) or loop_stopped(expression, body)
        return non_blocking(expression, before)
    if form == "asio free":
        return bool(args) and non_blocking(args[0], before)
    if form == "asio pointer":
        return False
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
        return not is_future(expression, body)
    if kind == "a condition wait" and expression:
        # The end's wake reaches the condition variable the wait is on, tied by its object's surest key
        # (object_keys): the same variable of the file, or through a local, a parameter or a loop's
        # variable, the same member of the same class. Any object of that class is taken for one the
        # wake reaches: which objects a pointer may hold is beyond a reading by patterns. The predicate
        # looks at the end, so that a wake before the wait began is not lost.
        cv = args[1] if call == "waitFor" and len(args) >= 4 else expression
        keys = object_keys(cv, body.local(), body.declared)
        return bool(keys) and keys[0] in body.end["notify"] and bool(args) and bool(END_LOOK.search(args[-1]))
    if kind in ("a receive", "a send"):
        descriptor = stream_descriptor(form, call, args, body)
        if descriptor is None:
            return True  # a stream of the program's own: a string's, a file's
        # A readiness wait excuses a raw receive only: a read through a stream may wait for the rest of
        # its line or block, and the stream's buffer hides from the next wait what it already holds.
        if non_blocking(descriptor, before):
            return True
        if form != "terminal" and kind == "a receive" and bounded_by_count(call, args, descriptor, body):
            return True
        waits_all = kind == "a receive" and WAIT_ALL.search(" ".join(args))
        if form != "terminal" and not waits_all and is_ready(kind, descriptor, body):
            return True
        # A file the function opened is read or written at the disk's pace; anything else (a pipe, a
        # socket, a descriptor handed in) may wait for a peer.
        if (call in ("read", "readv", "write", "writev") or form == "terminal") and \
                re.search(OWN_FILE.format(d=re.escape(descriptor)), before):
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
    declared = code + "\n" + directives(strip(header))[0]
    aliases = type_aliases(stripped + "\n" + strip(header))
    asio = asio_names(aliases)
    facts = dict(end=end_wakes(stripped, named, declared), declared=declared, asio=asio, aliases=aliases,
                 imports=asio_imports(stripped + "\n" + strip(header), asio))
    result = []
    for kind, form, pattern in RAW_WAITS:
        for m in pattern.finditer(stripped):
            call, at = m.group(1), m.start(1)
            member = form in ("member", "asio member")
            place = next(((s, e, n) for s, e, n in spans if s <= at < e), (at, at, None))
            # In a macro, the macro's name before its body is no declaration's type.
            floor = place[0] if place in macros else 0
            args = split_arguments(stripped, m.end())
            body = Body(stripped, code, pairs, place[0], at, floor, **facts)
            if not member and form != "asio pointer":
                if not free_call(stripped, at, floor):
                    continue
                if form in ("free", "asio free") and (form == "asio free") != asio_free(call, args, body):
                    continue
            expression = object_before(stripped, m.start()) if member else ""
            if excused(kind, form, call, args, body, expression):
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
