#!/usr/bin/env python3
"""The waits check (endWaits_test.py) on small pieces of C++: what it must report of each, so that a
reader that loses step, a body it does not read, a call it does not know or an exemption wider than its
call shows here.

Usage: endWaitsCases_test.py
"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import endWaits_test as check  # noqa: E402

LOST = "lost step"

# (what the case shows, the file's text, [(function, call)] reported, or LOST)
LEXING = [
    ("a char16_t literal is no digit separator", "char16_t c() { return u'x'; }\nvoid f() { usleep(1); }",
     [("f", "usleep")]),
    ("prefixed strings and characters hold no brackets",
     'const char* a = u8"{"; auto b = U"}"; auto c = L\'(\'; auto d = U\'{\';\nvoid f() { usleep(1); }',
     [("f", "usleep")]),
    ("a raw string ends at its own delimiter only",
     'const char* r = R"x(a)" { usleep(1); )x";\nvoid f() { usleep(1); }', [("f", "usleep")]),
    ("prefixed raw strings", 'auto r = u8R"(})"; auto s = LR"-(")-";\nvoid f() { usleep(1); }',
     [("f", "usleep")]),
    ("digit separators", "int n = 1'000'000; long h = 0x1'00; double d = 1'0.5e+1'0;\nvoid f() { usleep(1); }",
     [("f", "usleep")]),
    ("quotes and escapes in characters and strings",
     "char q = '\"'; char e = '\\''; char b = '{'; const char* s = \"\\\"{\";\nvoid f() { usleep(1); }",
     [("f", "usleep")]),
    ("comments hold no code", "// usleep(1); {\n/* { usleep(1); */\n// a continued comment \\\n usleep(1); {\n"
                              "void f() { usleep(1); }", [("f", "usleep")]),
    ("brackets that do not balance fail the file", "void f() { { usleep(1); }", LOST),
    ("a closing bracket of the wrong kind fails the file", "void f() { g(1]; }", LOST),
]

BODIES = [
    ("free and member functions, in and out of their class",
     "namespace a::b { struct s { void in() { usleep(1); } void out(); };\n"
     "void s::out() { usleep(1); }\nstatic int free_(int x) { usleep(x); return x; } }",
     [("in", "usleep"), ("out", "usleep"), ("free_", "usleep")]),
    ("templates and template results", "template <class T> T t() { usleep(1); return T(); }\n"
                                       "std::function<void()> g() { usleep(1); return {}; }",
     [("t", "usleep"), ("g", "usleep")]),
    ("a constructor with brace member initializers, out of and in its class",
     "A::A() : m{1}, n(2) { usleep(1); }\nstruct B { B() : m{f([] { return 1; })} { usleep(1); } int m; };",
     [("A", "usleep"), ("B", "usleep")]),
    ("a lambda in a member initializer", "struct A { A() : cb([] { usleep(1); }) {} std::function<void()> cb; };",
     [("A", "usleep")]),
    ("a lambda at namespace level and in a variable's initializer",
     "auto f = [] { usleep(1); };\nconst bool x = (onX([] { usleep(1); }), true);\n"
     "const entry table[] = {{\"a\", [] { usleep(1); }}};",
     [("f", "usleep"), ("x", "usleep"), ("table", "usleep")]),
    ("a lambda in a default member initializer",
     "struct A { std::function<void()> cb = [] { usleep(1); }; int z{2}; };", [("cb", "usleep")]),
    ("a pointer to a function, filled with a lambda", "struct h { void (*build)(int) = [](int) { usleep(1); }; };",
     [("build", "usleep")]),
    ("a macro's body, with continued lines, also inside a function",
     "#define SLEEPY(x) \\\n    do { usleep(x); } while (0)\nvoid f() {\n#define NAP usleep(2)\n}",
     [("SLEEPY", "usleep"), ("NAP", "usleep")]),
    ("a macro used without a semicolon does not take the next function's name",
     "#define MAKE(n) int n();\nMAKE(one)\nMAKE(two)\n\nvoid after() { usleep(1); }", [("after", "usleep")]),
    ("access labels, nested classes, a class's methods inside a function",
     "class A { public: void f() { usleep(1); } private: struct B { void g() { usleep(1); } }; };\n"
     "void outer() { struct L { void inner() { usleep(1); } }; }",
     [("f", "usleep"), ("g", "usleep"), ("outer", "usleep")]),
    ("extern blocks and functions one after another without a semicolon",
     'extern "C" { void c1() { usleep(1); } }\nvoid d1() {} void d2() { usleep(1); } ;',
     [("c1", "usleep"), ("d2", "usleep")]),
    ("operators and destructors", "struct A { bool operator()(int) const { usleep(1); return true; }\n"
                                  "~A() { sd_bus_flush_close_unref(b); } explicit operator bool() const { usleep(1); } };",
     [("operator()", "usleep"), ("~A", "sd_bus_flush_close_unref"), ("operatorbool", "usleep")]),
    ("a declaration named like a wait is no call",
     "struct clock { virtual void sleep(uint32_t ms) = 0; };\nvoid sleep(unsigned);\n"
     "void RealClock::sleep(uint32_t ms) { doze(ms); }", []),
    ("a wait in a place without a name fails", "static_assert(usleep(1) == 0);", [(None, "usleep")]),
]

CALLS = [
    ("a lock without LOCK_NB waits; with it, or a release, it does not",
     "void f() { flock(fd, LOCK_EX); flock(fd, LOCK_EX | LOCK_NB); flock(fd, (w ? LOCK_EX : LOCK_SH) | LOCK_NB);"
     " flock(fd, LOCK_UN); }", [("f", "flock")]),
    ("a flag a condition may leave out keeps the wait",
     "void f() { waitid(P_PID, p, &i, WEXITED | (w ? 0 : WNOHANG)); waitpid(p, &s, WNOHANG); waitpid(p, &s, 0);"
     " waitpid(p, &s, w ? 0 : WNOHANG); }", [("f", "waitid"), ("f", "waitpid"), ("f", "waitpid")]),
    ("connects and sends wait unless told not to",
     "void f() { connect(fd, a, n); send(fd, p, n, 0); send(fd, p, n, MSG_DONTWAIT); sendto(fd, p, n, 0, a, l);"
     " ::sendmsg(fd, &m, MSG_NOSIGNAL); }",
     [("f", "connect"), ("f", "send"), ("f", "sendmsg"), ("f", "sendto")]),
    ("a non-blocking socket's connect does not wait",
     "void f() { int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0); connect(s, a, n); }\n"
     "void g() { int s = socket(AF_INET, SOCK_STREAM, 0); setNonBlocking(s, true); connect(s, a, n); }\n"
     "void h() { int s = socket(AF_INET, SOCK_STREAM, 0); setNonBlocking(t, true); connect(s, a, n); }",
     [("h", "connect")]),
    ("a write to a socket is a send; to a file it is not",
     "void f() { int s = socket(AF_UNIX, SOCK_STREAM, 0); write(s, b, n); }\n"
     "void g() { int fd = open(p, O_WRONLY); write(fd, b, n); }\n"
     "void h() { int pair[2]; socketpair(AF_UNIX, SOCK_STREAM, 0, pair); write(pair[1], b, n); }",
     [("f", "write"), ("h", "write")]),
    ("joins of threads", "void f() { t.join(); p->join(); pthread_join(id, nullptr); }",
     [("f", "join"), ("f", "join"), ("f", "pthread_join")]),
    ("a future's get waits; a pointer's does not",
     "std::future<int> r;\nvoid f() { r.get(); p.get_future().get(); owner.get(); }", [("f", "get"), ("f", "get")]),
    ("sd-bus calls that wait, and the one that does not",
     "void f() { sd_bus_call_method(b, d, p, i, m, &e, &r, \"\"); sd_bus_set_property(b, d, p, i, m, &e, t, v);"
     " sd_bus_flush(b); sd_bus_call_async(b, &s, m, cb, u, 0); sd_bus_wait(b, 100); }",
     [("f", "sd_bus_call_method"), ("f", "sd_bus_flush"), ("f", "sd_bus_set_property"), ("f", "sd_bus_wait")]),
    ("a poll with no time only looks", "void f() { poll(p, 1, 0); poll(p, 1, -1); epoll_wait(e, v, 4, 0); }",
     [("f", "poll")]),
    ("the program's own functions named like the library's",
     "void f() { stream.read(b, n); record.write(b); vChannel::read(b, framing); accept(entry); }", []),
]

EXEMPTIONS = [
    ("a receive after a readiness wait on its own descriptor",
     "void f() { if (!g.waitReadable(fd)) return; recv(fd, b, n, 0); }\n"
     "void g() { if (!g.waitReadable(other)) return; recv(fd, b, n, 0); }\n"
     "void h() { recv(fd, b, n, 0); g.waitReadable(fd); }",
     [("g", "recv"), ("h", "recv")]),
    ("a receive after pollUntilEnd on its own descriptor",
     "void f() { pollfd p{fd, POLLIN, 0}; pollUntilEnd(&p, 1, 5); read(fd, b, n); }\n"
     "void g() { pollfd p{other, POLLIN, 0}; pollUntilEnd(&p, 1, 5); read(fd, b, n); }",
     [("g", "read")]),
    ("a read of a file the function opened, not of another descriptor",
     "void f() { int fd = open(p, O_RDONLY); read(fd, b, n); }\n"
     "void g() { int fd = open(p, O_RDONLY); read(sock, b, n); }\nvoid h() { read(fd, b, n); }",
     [("g", "read"), ("h", "read")]),
    ("a condition wait woken by the file's onProgramEnd and looking at the end",
     "std::condition_variable room, other;\n"
     "const bool w = (onProgramEnd([] { room.notify_all(); }), true);\n"
     "void f() { room.wait(l, [] { return programEnding() || ready; }); }\n"
     "void g() { other.wait(l, [] { return programEnding(); }); }\n"
     "void h() { room.wait(l, [] { return ready; }); }",
     [("g", "wait"), ("h", "wait")]),
    ("the wake through a function of the file, and the clock's wait on a variable",
     "void wakeAll() { for (auto& q : queues) q.changed.notify_all(); }\n"
     "const bool w = (onProgramEnd([] { wakeAll(); }), true);\n"
     "void f() { queue->changed.wait(g, [&] { return ending(*queue); }); }\n"
     "void g() { activeClock().waitFor(lock, a->changed, 5, [&] { return programEnding(); }); }\n"
     "void h() { activeClock().waitFor(lock, a->other, 5, [&] { return programEnding(); }); }",
     [("h", "waitFor")]),
    ("a condition wait in a file without onProgramEnd", "void f() { room.wait(l, [] { return programEnding(); }); }",
     [("f", "wait")]),
]


def reported(text):
    try:
        return sorted(((function, call) for _, function, _, call in check.raw_waits("case.cpp", text)),
                      key=lambda p: (p[0] or "", p[1]))
    except check.LostStep:
        return LOST


def table_cases():
    """The whole check on a small tree: NEVER_WAIT excuses its call only, the table its functions."""
    failures = []
    architecture = ("### The waits and the end\n\n| wait | raw waits in |\n|---|---|\n"
                    "| a nap | `platform/nap.cpp`: nap, gone |\n")
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "src", "platform"))
        with open(os.path.join(root, "src", "platform", "folderFiles.cpp"), "w") as f:
            f.write("bool readUpTo(int fd) { read(fd, b, n); recv(fd, b, n, 0); return true; }\n")
        with open(os.path.join(root, "src", "platform", "nap.cpp"), "w") as f:
            f.write("void nap() { usleep(1); }\n")
        with open(os.path.join(root, "src", "platform", "unnamed.cpp"), "w") as f:
            f.write("static_assert(usleep(1) == 0);\n")
        with open(os.path.join(root, "src", "platform", "lost.cpp"), "w") as f:
            f.write("char c = u'{';\nvoid f() { { }\n")
        with open(os.path.join(root, "ARCHITECTURE.md"), "w") as f:
            f.write(architecture)
        got, _ = check.check(os.path.join(root, "src"), os.path.join(root, "ARCHITECTURE.md"))
    got = [line for line in got if "drop it from NEVER_WAIT" not in line]  # the real ones, absent here
    want = ["src/platform/folderFiles.cpp:1: a receive (recv) in readUpTo",
            "names gone in src/platform/nap.cpp, which holds no raw wait",
            "src/platform/lost.cpp: the reader lost step",
            "src/platform/unnamed.cpp:1: a sleep (usleep) stands where the reader names no function"]
    if len(got) != len(want) or not all(any(w in line for line in got) for w in want):
        failures.append("the whole check: want failures %s, got %s" % (want, got))
    return failures


def main():
    failures = []
    for group in (LEXING, BODIES, CALLS, EXEMPTIONS):
        for what, text, want in group:
            got = reported(text)
            if got != (want if want == LOST else sorted(want, key=lambda p: (p[0] or "", p[1]))):
                failures.append("%s: want %s, got %s" % (what, want, got))
    failures += table_cases()
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
