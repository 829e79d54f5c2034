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
    ("a write to a pipe or to a descriptor handed in waits; to a pipe or socket made non-blocking it does not",
     "void f() { int p[2]; pipe(p); write(p[1], b, n); }\n"
     "void g() { int p[2]; pipe2(p, O_CLOEXEC | O_NONBLOCK); write(p[1], b, n); }\n"
     "void h(int fd) { write(fd, b, n); }\n"
     "void i() { int s = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0); write(s, b, n); }\n"
     "void j() { int pair[2]; socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair); write(pair[0], b, n); }",
     [("f", "write"), ("h", "write")]),
    ("readv, writev, recvmmsg and sendmmsg wait as read, write, recvmsg and sendmsg do; MSG_DONTWAIT, a non-blocking"
     " socket or a file the function opened does not wait",
     "void f(int fd) { readv(fd, iov, 2); writev(fd, iov, 2); recvmmsg(fd, v, 4, 0, nullptr); ::sendmmsg(fd, v, 4, 0); }\n"
     "void g(int fd) { recvmmsg(fd, v, 4, MSG_DONTWAIT, nullptr); sendmmsg(fd, v, 4, MSG_DONTWAIT | MSG_NOSIGNAL);"
     " recvmmsg(fd, v, 4, w ? 0 : MSG_DONTWAIT, nullptr); }\n"
     "void h() { int fd = open(p, O_RDWR); readv(fd, iov, 2); writev(fd, iov, 2); }\n"
     "void i() { int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0); recvmmsg(s, v, 4, 0, nullptr); writev(s, iov, 2); }\n"
     "void j() { int p[2]; pipe(p); writev(p[1], iov, 2); readv(p[0], iov, 2); }\n"
     "void k() { chunks.readv(b); readv(b); }",
     [("f", "readv"), ("f", "recvmmsg"), ("f", "sendmmsg"), ("f", "writev"), ("g", "recvmmsg"), ("j", "readv"),
      ("j", "writev")]),
    ("a read through a stream bound to the standard input: a reference, a pointer, a condition that may choose it, a"
     " default argument; one bound to a file or a string does not wait",
     "void f() { std::istream& in = std::cin; std::getline(in, s); in >> n; in.get(); }\n"
     "void g(bool file) { std::ifstream f(path); std::istream& in = file ? f : std::cin; while (std::getline(in, s)) use(s); }\n"
     "void h() { std::ifstream f(path); std::istream& in = f; std::getline(in, s); in >> n; std::istringstream t(text);"
     " auto& u = t; u >> n; }\n"
     "void i() { std::istream* in = &std::cin; std::getline(*in, s); in->read(b, n); }\n"
     "void j(std::istream& in = std::cin) { in.ignore(n); }\n"
     "void k() { auto& in{std::cin}; in >> n; FILE* term = stdin; fgets(b, n, term); }",
     [("f", "getline"), ("f", "in"), ("f", "in"), ("g", "getline"), ("i", "getline"), ("i", "in"), ("j", "in"),
      ("k", "fgets"), ("k", "in")]),
    ("a read through a stream known only as the library's input stream (a parameter, a member, a reference to one"
     " a call gives) waits: the standard input may be behind it",
     "void f(std::istream& in) { std::getline(in, l); in >> n; in.read(b, n); }\n"
     "void g(std::istream* in, std::ostream& out) { in->get(); out << n; }\n"
     "void h(std::basic_istream<char>& in) { in.peek(); }\n"
     "void i() { std::istream& in = pick(); in >> n; }\n"
     "struct reader { std::iostream& in_; int next() { int n; in_ >> n; return n; } };\n"
     "void j(std::ifstream& file) { std::ifstream f(path); std::istream& in = f; in >> n; std::istringstream t(text);"
     " std::istream& r = t; r >> n; std::getline(file, l); }",
     [("f", "getline"), ("f", "in"), ("f", "in"), ("g", "in"), ("h", "in"), ("i", "in"), ("next", "in_")]),
    ("a stdio read of a stream known only as a FILE* (a parameter, a member, a name bound to one) waits: the standard"
     " input or a pipe may be behind it; of one fopen or fmemopen made it does not, nor a write",
     "void f(FILE* in) { fgets(b, n, in); }\n"
     "void g(std::FILE* in) { getline(&line, &n, in); }\n"
     "struct reader { FILE* in_; int next() { return fgetc(in_); } };\n"
     "void h(FILE* in) { FILE* f = in; fread(b, 1, n, f); }\n"
     "void i() { FILE* f = fopen(path, \"r\"); fgets(b, n, f); FILE* m = ::fmemopen(b, n, \"r\"); fgetc(m); }\n"
     "void j(FILE* out) { fprintf(out, \"x\"); fwrite(b, 1, n, out); }",
     [("f", "fgets"), ("g", "getline"), ("h", "fread"), ("next", "fgetc")]),
    ("a read through a stream's buffer (rdbuf()->sgetn, sgetc, sbumpc, snextc) is the stream's own read",
     "void f() { std::cin.rdbuf()->sgetn(b, n); }\n"
     "void g(std::istream& in) { in.rdbuf()->sbumpc(); }\n"
     "void h() { if (!reader.waitReadable(0)) return; std::cin.rdbuf() -> snextc(); }\n"
     "void i() { std::ifstream f(path); f.rdbuf()->sgetn(b, n); std::istringstream s(text); s.rdbuf()->sgetc();"
     " std::cout.rdbuf()->sputn(b, n); }",
     [("f", "cin"), ("g", "in"), ("h", "cin")]),
    ("a stdio read of a stream fdopen made of a pipe or a descriptor handed in waits; of a file the function opened, or"
     " of a descriptor made non-blocking, it does not",
     "void f(int fd) { FILE* in = fdopen(fd, \"r\"); getline(&line, &n, in); fgets(b, sizeof b, in); fread(b, 1, n, in); }\n"
     "void g() { int p[2]; pipe(p); FILE* in = ::fdopen(p[0], \"r\"); fscanf(in, \"%d\", &n); }\n"
     "void h() { int fd = open(path, O_RDONLY); FILE* in = fdopen(fd, \"r\"); fgets(b, n, in); FILE* o = fopen(path, \"r\");"
     " fread(b, 1, n, o); }\n"
     "void i() { int p[2]; pipe2(p, O_CLOEXEC | O_NONBLOCK); FILE* in = fdopen(p[0], \"r\"); getline(&line, &n, in); }\n"
     "void j() { auto* in = fdopen(0, \"r\"); getc(in); }\n"
     "void k(int fd) { FILE* in = fd < 0 ? nullptr : fdopen(fd, \"r\"); fgetc(in); }",
     [("f", "fgets"), ("f", "fread"), ("f", "getline"), ("g", "fscanf"), ("j", "getc"), ("k", "fgetc")]),
    ("joins of threads", "void f() { t.join(); p->join(); pthread_join(id, nullptr); }",
     [("f", "join"), ("f", "join"), ("f", "pthread_join")]),
    ("a future's get waits; a pointer's does not",
     "std::future<int> r;\nvoid f() { r.get(); p.get_future().get(); owner.get(); }\nint g() { return r.get(); }\n"
     "int h() { return r\n    .get(); }", [("f", "get"), ("f", "get"), ("g", "get"), ("h", "get")]),
    ("sd-bus calls that wait, and the one that does not",
     "void f() { sd_bus_call_method(b, d, p, i, m, &e, &r, \"\"); sd_bus_set_property(b, d, p, i, m, &e, t, v);"
     " sd_bus_flush(b); sd_bus_call_async(b, &s, m, cb, u, 0); sd_bus_wait(b, 100); }",
     [("f", "sd_bus_call_method"), ("f", "sd_bus_flush"), ("f", "sd_bus_set_property"), ("f", "sd_bus_wait")]),
    ("a poll with no time only looks", "void f() { poll(p, 1, 0); poll(p, 1, -1); epoll_wait(e, v, 4, 0); }",
     [("f", "poll")]),
    ("the program's own functions named like the library's",
     "void f() { stream.read(b, n); record.write(b); vChannel::read(b, framing); accept(entry); wait(); }", []),
    ("a future known through auto, or made by get_future, async or share, and what is none",
     "void f() { auto a = p.get_future(); a.get(); std::shared_future<int> s; s.get(); auto t = a.share(); t.get();"
     " auto u = make(); u.get(); auto v{std::async(w)}; v.get(); }",
     [("f", "get"), ("f", "get"), ("f", "get"), ("f", "get"), ("f", "async")]),
    ("every std::async that starts a thread waits for it, a result left to its destructor too",
     "void f() { std::async(std::launch::async, work); auto r = std::async(work); std::async(launch::deferred, w); }",
     [("f", "async"), ("f", "async")]),
    ("a timed wait with no time only looks; with a bound it waits",
     "std::future<int> r;\nvoid f() { r.wait_for(std::chrono::seconds(0)); r.wait_for(0ms);"
     " r.wait_for(std::chrono::milliseconds::zero()); cv.wait_for(l, 0s, ready); activeClock().waitFor(l, cv, 0, ready);"
     " r.wait_for(std::chrono::seconds(5)); r.wait_for(limit); r.wait(); }",
     [("f", "wait"), ("f", "wait_for"), ("f", "wait_for")]),
    ("a shell's run and popen's child; the question whether there is a shell",
     "void f() { std::system(command); system(nullptr); FILE* p = ::popen(command, \"r\"); pclose(p); }",
     [("f", "popen"), ("f", "pclose"), ("f", "system")]),
    ("a child's wait by wait, wait3 and wait4 unless WNOHANG",
     "void f() { ::wait(&s); wait(nullptr); wait3(&s, 0, nullptr); wait4(p, &s, 0, &u); wait4(p, &s, WNOHANG, &u); }",
     [("f", "wait"), ("f", "wait"), ("f", "wait3"), ("f", "wait4")]),
    ("name lookups wait; a numeric host's, or none, does not",
     "void f() { getaddrinfo(host, \"80\", &hints, &r); gethostbyname(host); gethostbyaddr(a, 4, AF_INET); }\n"
     "void g() { addrinfo h{}; h.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV; getaddrinfo(ip, port, &h, &r);"
     " getaddrinfo(nullptr, port, &other, &r); }\n"
     "void i() { addrinfo h{.ai_flags = AI_NUMERICHOST}; getaddrinfo(ip, port, &h, &r); h.ai_flags |= AI_PASSIVE;"
     " getaddrinfo(ip, port, &h, &r); }\n"
     "void j() { addrinfo h{}; h.ai_flags = numeric ? AI_NUMERICHOST : 0; getaddrinfo(ip, port, &h, &r); }\n"
     "void k() { addrinfo h{.ai_flags = AI_NUMERICHOST}; h.ai_flags &= ~AI_NUMERICHOST; getaddrinfo(ip, port, &h, &r); }\n"
     "void m() { getaddrinfo(ip, port, &other, &r); getnameinfo(sa, l, host, hl, nullptr, 0, NI_NUMERICHOST);"
     " getnameinfo(sa, l, host, hl, nullptr, 0, 0); }",
     [("f", "getaddrinfo"), ("f", "gethostbyaddr"), ("f", "gethostbyname"), ("j", "getaddrinfo"), ("k", "getaddrinfo"),
      ("m", "getaddrinfo"), ("m", "getnameinfo")]),
    ("file locks: F_SETLKW and lockf's F_LOCK wait, the other commands do not",
     "void f() { fcntl(fd, F_SETLKW, &l); fcntl(fd, F_OFD_SETLKW, &l); fcntl(fd, w ? F_SETLKW : F_SETLK, &l);"
     " fcntl(fd, F_SETLK, &l); fcntl(fd, F_SETFL, O_NONBLOCK); fcntl(fd, F_GETFL); lockf(fd, F_LOCK, 0);"
     " lockf(fd, F_TLOCK, 0); lockf(fd, F_ULOCK, 0); }",
     [("f", "fcntl"), ("f", "fcntl"), ("f", "fcntl"), ("f", "lockf")]),
    ("condition and semaphore waits of the C library and of C++20; a try or a post does not wait",
     "void f() { pthread_cond_wait(&c, &m); pthread_cond_timedwait(&c, &m, &t); sem_wait(&s); sem_timedwait(&s, &t);"
     " sem_trywait(&s); sem_post(&s); slots.acquire(); slots.try_acquire(); done.arrive_and_wait(); }",
     [("f", "acquire"), ("f", "arrive_and_wait"), ("f", "pthread_cond_timedwait"), ("f", "pthread_cond_wait"),
      ("f", "sem_timedwait"), ("f", "sem_wait")]),
    ("Asio's synchronous calls on its objects, under its namespaces and their aliases; the async_ forms, and the "
     "program's own calls of those names, do not wait",
     "namespace net = boost::asio; namespace http = boost::beast::http; using tcp = net::ip::tcp;\n"
     "net::io_context io; tcp::acceptor acceptor{io}; fstream stream;\n"
     "void f() { tcp::socket s(io); acceptor.accept(s); s.connect(ep); net::read(s, net::buffer(b));"
     " boost::asio::write(s, out, ec); http::read(s, buffer, req); s.close(); stream.read(b, n); }\n"
     "void g() { websocket::stream<tcp::socket> ws{std::move(s)}; ws.read(buffer); ws.close(code);"
     " beast::get_lowest_layer(ws).socket().connect(ep); }\n"
     "void h() { auto r = std::make_shared<tcp::resolver>(io); r->resolve(host, port); }\n"
     "void i() { tcp::socket s(io); websocket::stream<tcp::socket> ws{std::move(s)}; acceptor.async_accept(s, done);"
     " net::async_read(s, b, done); s.async_connect(ep, done); ws.async_read(buffer, done);"
     " http::async_write(s, res, done); parser.run(); }",
     [("f", "accept"), ("f", "connect"), ("f", "read"), ("f", "read"), ("f", "write"), ("g", "close"),
      ("g", "connect"), ("g", "read"), ("h", "resolve")]),
    ("an event loop's run waits, on a thread of a group that ends with the program too; with no time it only looks",
     "asio::io_context io; platform::workerThreads group(platform::workerThreads::withProgram);\n"
     "void f() { group.start([] { io.run(); }); io.run_one(); std::thread t(&asio::io_context::run, &io); }\n"
     "void g() { io.run_for(std::chrono::seconds(0)); io.poll(); io.run_for(5s); }\n"
     "struct impl { asio::io_context io{1}; std::thread ioThread; };\n"
     "void h(impl& s) { s.io.restart(); s.ioThread = std::thread([&s] { s.io.run(); }); }",
     [("f", "run"), ("f", "run"), ("f", "run_one"), ("g", "run_for"), ("h", "run")]),
    ("the platform clock's plain sleep, however it is called",
     "void f() { platform::sleepMs(100); activeClock().sleep(5); clock->sleep(5); }",
     [("f", "sleep"), ("f", "sleep"), ("f", "sleepMs")]),
    ("the terminal read through the standard library waits; a read of a string stream or a file does not",
     "void f() { std::string l; std::getline(std::cin, l); int n; std::cin >> n; char b[80]; fgets(b, sizeof b, stdin); }\n"
     "void g() { std::istringstream in(text); std::string l; std::getline(in, l); fgets(b, n, file); in >> x;"
     " fscanf(f, \"%d\", &n); getline(&line, &size, f); }\n"
     "void h() { getline(cin, l); std::cin.get(); getchar(); scanf(\"%d\", &n); fread(b, 1, n, stdin);"
     " getline(&line, &size, stdin); }",
     [("f", "cin"), ("f", "fgets"), ("f", "getline"), ("h", "cin"), ("h", "fread"), ("h", "getchar"),
      ("h", "getline"), ("h", "getline"), ("h", "scanf")]),
    ("an Asio type behind a type alias; an alias of the program's own type is none",
     "namespace net = boost::asio; using tcp = net::ip::tcp; using tls_stream = net::ssl::stream<tcp::socket>;\n"
     "typedef boost::asio::ip::tcp::socket plain_socket; using Socket = boost::asio::ip::tcp::socket;"
     " using channel = vChannel;\n"
     "void f(tls_stream& s) { s.handshake(net::ssl::stream_base::client); s.async_handshake(c, done); }\n"
     "void g() { Socket sock(io); sock.connect(ep); plain_socket p(io); p.read_some(b); }\n"
     "void h(channel& c) { c.connect(ep); c.read(b); }",
     [("f", "handshake"), ("g", "connect"), ("g", "read_some")]),
    ("Asio's free calls made unqualified by a using directive or declaration; the C library's by their "
     "arguments, and the program's own without either",
     "using namespace boost::asio;\n"
     "void f() { ip::tcp::socket s(io); streambuf b; read_until(s, b, \"\\n\"); write(s, buffer(x)); }\n"
     "void g() { int fd = open(p, O_RDONLY); read(fd, b, n); async_read_until(s, b, \"\\n\", done); }\n"
     "void h(int fd) { read(fd, b, n); }",
     [("f", "read_until"), ("f", "write"), ("h", "read")]),
    ("Asio's free calls under a using declaration: only the names it brings in",
     "using boost::asio::read_until;\nvoid f() { read_until(s, b, \"\\n\"); write(s, out); }", [("f", "read_until")]),
    ("an Asio free call unqualified in a file that does not bring it in is the program's own",
     "void f() { read_until(s, b, \"\\n\"); connect(s, endpoints); }", []),
    ("futures got from a container: by subscript, by a range-for, by an accessor; other holders' get does not wait",
     "std::vector<std::future<int>> futures;\n"
     "void f() { for (size_t i = 0; i < futures.size(); ++i) futures[i].get(); }\n"
     "void g() { for (auto& f : futures) f.wait(); }\n"
     "void h() { for (auto& f : futures) f.get(); futures.back().get(); futures.at(0).get(); }\n"
     "void i() { std::vector<std::future<int>> mine; mine.push_back(p.get_future()); for (auto& f : mine)"
     " f.wait_for(0s); for (auto& f : mine) f.wait_for(5s); }\n"
     "void j() { std::vector<std::unique_ptr<int>> owners; for (auto& o : owners) o.get(); owners[0].get();"
     " owners.back().get(); }",
     [("f", "get"), ("g", "wait"), ("h", "get"), ("h", "get"), ("h", "get"), ("i", "wait_for")]),
]


EXEMPTIONS = [
    ("a receive after a readiness wait on its own descriptor",
     "void f() { if (!g.waitReadable(fd)) return; recv(fd, b, n, 0); }\n"
     "void g() { if (!g.waitReadable(other)) return; recv(fd, b, n, 0); }\n"
     "void h() { recv(fd, b, n, 0); g.waitReadable(fd); }",
     [("g", "recv"), ("h", "recv")]),
    ("a readiness wait counts for its own direction only: POLLIN or waitReadable for a receive, read or accept,"
     " POLLOUT for a send, write or connect",
     "void f() { int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0); connect(s, a, n);"
     " pollfd p{s, POLLOUT, 0}; if (pollUntilEnd(&p, 1, 5) <= 0) return; fcntl(s, F_SETFL, fcntl(s, F_GETFL) & ~O_NONBLOCK);"
     " recv(s, b, n, 0); }\n"
     "void g() { pollfd p{fd, POLLIN, 0}; if (pollUntilEnd(&p, 1, 5) <= 0) return; recv(fd, b, n, 0); }\n"
     "void h() { pollfd p{fd, POLLIN, 0}; if (pollUntilEnd(&p, 1, 5) <= 0) return; send(fd, b, n, 0); }\n"
     "void i() { if (!g.waitReadable(fd)) return; write(fd, b, n); }\n"
     "void j() { pollfd p{fd, POLLOUT, 0}; if (pollUntilEnd(&p, 1, 5) <= 0) return; write(fd, b, n); }\n"
     "void k() { pollfd p{}; p.fd = fd; p.events = POLLOUT; if (pollUntilEnd(&p, 1, 5) <= 0) return; accept(fd, a, l); }\n"
     "void m() { pollfd p{}; p.fd = fd; p.events = POLLIN; if (pollUntilEnd(&p, 1, 5) <= 0) return; accept(fd, a, l); }\n"
     "void o() { pollfd p{fd, w ? POLLIN : POLLOUT, 0}; if (pollUntilEnd(&p, 1, 5) <= 0) return; recv(fd, b, n, 0); }\n"
     "void q() { pollfd p{fd, short(events), 0}; if (pollUntilEnd(&p, 1, 5) <= 0) return; send(fd, b, n, 0); }\n"
     "void r() { pollfd p{fd, POLLOUT, 0}; if (pollUntilEnd(&p, 1, 5) <= 0) return; connect(fd, a, n); }\n"
     "void t() { pollfd p = {.fd = fd, .events = POLLIN | POLLPRI}; if (pollUntilEnd(&p, 1, 5) <= 0) return;"
     " read(fd, b, n); }",
     [("f", "recv"), ("h", "send"), ("i", "write"), ("k", "accept"), ("o", "recv"), ("q", "send")]),
    ("a readiness wait on the standard input excuses a raw read of it only: a line read through the C or C++"
     " library's streams may wait for the rest of the line, and their buffer hides what the next wait should see",
     "void f() { if (!reader.waitReadable(0)) return; std::getline(std::cin, l); }\n"
     "void g() { pollfd p{STDIN_FILENO, POLLIN, 0}; if (pollUntilEnd(&p, 1, 5) <= 0) return; std::cin >> n; }\n"
     "void h() { if (!reader.waitReadable(0)) return; std::getline(std::cin, a); std::getline(std::cin, b); }\n"
     "void i() { if (!reader.waitReadable(sock)) return; fgets(b, n, stdin); }\n"
     "void j() { pollfd p{0, POLLOUT, 0}; if (pollUntilEnd(&p, 1, 5) <= 0) return; fgets(b, n, stdin); }\n"
     "void k() { if (!reader.waitReadable(STDIN_FILENO)) return; read(0, b, n); getchar(); }\n"
     "void m() { if (!reader.waitReadable(0)) return; fgets(b, n, stdin); }\n"
     "void o() { pollfd p{0, POLLIN, 0}; if (pollUntilEnd(&p, 1, 5) <= 0) return; recv(STDIN_FILENO, b, n, MSG_PEEK);"
     " read(0, b, n); }\n"
     "void q() { std::istream& in = std::cin; if (!reader.waitReadable(0)) return; in >> n; }",
     [("f", "getline"), ("g", "cin"), ("h", "getline"), ("h", "getline"), ("i", "fgets"), ("j", "fgets"),
      ("k", "getchar"), ("m", "fgets"), ("q", "in")]),
    ("a readiness wait excuses readv and recvmmsg for POLLIN, writev and sendmmsg for POLLOUT, once, as their"
     " single-buffer siblings",
     "void f() { pollfd p{fd, POLLIN, 0}; if (pollUntilEnd(&p, 1, 5) <= 0) return; readv(fd, iov, 2); }\n"
     "void g() { if (!g.waitReadable(fd)) return; recvmmsg(fd, v, 4, 0, nullptr); }\n"
     "void h() { pollfd p{fd, POLLOUT, 0}; if (pollUntilEnd(&p, 1, 5) <= 0) return; writev(fd, iov, 2); }\n"
     "void i() { pollfd p{fd, POLLOUT, 0}; if (pollUntilEnd(&p, 1, 5) <= 0) return; sendmmsg(fd, v, 4, 0); }\n"
     "void j() { pollfd p{fd, POLLOUT, 0}; if (pollUntilEnd(&p, 1, 5) <= 0) return; readv(fd, iov, 2); }\n"
     "void k() { if (!g.waitReadable(fd)) return; readv(fd, iov, 2); recv(fd, b, n, 0); }\n"
     "void m() { if (!g.waitReadable(fd)) return; recvmmsg(fd, v, 4, 0, nullptr); recvmmsg(fd, v, 4, 0, nullptr); }\n"
     "void o() { pollfd p{fd, POLLOUT, 0}; if (pollUntilEnd(&p, 1, 5) <= 0) return; writev(fd, iov, 2); send(fd, b, n, 0); }",
     [("j", "readv"), ("k", "recv"), ("m", "recvmmsg"), ("o", "send")]),
    ("a receive with MSG_WAITALL waits for all it asks for, whatever a readiness wait found; MSG_DONTWAIT or a"
     " non-blocking socket still excuse it",
     "void f() { if (!g.waitReadable(fd)) return; recv(fd, b, n, MSG_WAITALL); }\n"
     "void g() { pollfd p{fd, POLLIN, 0}; if (pollUntilEnd(&p, 1, 5) <= 0) return; recv(fd, b, n, all ? MSG_WAITALL : 0); }\n"
     "void h() { if (!g.waitReadable(fd)) return; recvmsg(fd, &m, MSG_WAITALL); }\n"
     "void i() { if (!g.waitReadable(fd)) return; recv(fd, b, n, MSG_WAITALL | MSG_DONTWAIT); }\n"
     "void j() { int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0); recv(s, b, n, MSG_WAITALL); }",
     [("f", "recv"), ("g", "recv"), ("h", "recvmsg")]),
    ("a plain poll of one descriptor is a readiness look only where its result keeps the receive from running when it"
     " found nothing: the function leaves, or the receive is in the part that runs when it found the descriptor",
     "bool f() { pollfd p{fd, POLLIN, 0}; int ready = poll(&p, 1, 0); if (ready <= 0) return false;"
     " read(fd, b, n); return true; }\n"
     "void g() { pollfd p{fd, POLLIN, 0}; if (::poll(&p, 1, 0) < 1) return; recv(fd, b, n, 0); }\n"
     "void h() { pollfd p{fd, POLLIN, 0}; poll(&p, 1, 0); read(fd, b, n); }\n"
     "void i() { pollfd p{fd, POLLIN, 0}; int ready = poll(&p, 1, 0); if (ready < 0) return; read(fd, b, n); }\n"
     "void j() { pollfd p[2] = {{fd, POLLIN, 0}, {other, POLLIN, 0}}; if (poll(p, 2, 0) <= 0) return; read(fd, b, n); }\n"
     "void k() { pollfd p{fd, POLLOUT, 0}; if (poll(&p, 1, 0) <= 0) return; read(fd, b, n); }\n"
     "void m() { pollfd p{fd, POLLIN, 0}; if (poll(&p, 1, -1) <= 0) return; read(fd, b, n); }\n"
     "void o() { pollfd p{fd, POLLIN, 0}; if (poll(&p, 1, 0) <= 0) return; read(fd, b, n); read(fd, b, n); }\n"
     "void q() { pollfd p{fd, POLLIN, 0}; if (poll(&p, 1, 0) > 0) read(fd, b, n); }\n"
     "void r() { pollfd p{fd, POLLIN, 0}; if (::poll(&p, 1, 0) == 1) { recv(fd, b, n, 0); } }\n"
     "void s() { pollfd p{fd, POLLIN, 0}; if (poll(&p, 1, 0) >= 0) read(fd, b, n); }\n"
     "void t() { pollfd p{fd, POLLIN, 0}; if (poll(&p, 1, 0) > 0) log(); read(fd, b, n); }",
     [("h", "read"), ("i", "read"), ("j", "read"), ("k", "read"), ("m", "poll"), ("o", "read"), ("s", "read"),
      ("t", "read")]),
    ("a receive that asks for no more than the FIONREAD count of its descriptor: the count itself, within std::min,"
     " converted; 0 where the ask fails; what each read took taken from it",
     "void f() { int n = 0; ioctl(fd, FIONREAD, &n); read(fd, b, n); }\n"
     "void g() { int n = 0; if (ioctl(fd, FIONREAD, &n) != 0) n = 0; char c[64];"
     " while (n > 0) { ssize_t got = read(fd, c, std::min(sizeof c, size_t(n))); if (got <= 0) break; n -= int(got); } }\n"
     "void h() { int n; if (ioctl(fd, FIONREAD, &n) < 0) return; recv(fd, b, static_cast<size_t>(n), 0); }\n"
     "void i() { int n = 0; ioctl(fd, FIONREAD, &n); char c[64]; while (n > 0) read(fd, c, sizeof c); }\n"
     "void j() { int n = 0; ioctl(other, FIONREAD, &n); read(fd, b, n); }\n"
     "void k() { int n; ioctl(fd, FIONREAD, &n); read(fd, b, n); }\n"
     "void m() { int n = 0; ioctl(fd, FIONREAD, &n); n += 16; read(fd, b, n); }\n"
     "void o() { int n = 0; ioctl(fd, FIONREAD, &n); while (n > 0) read(fd, b, std::min(sizeof b, size_t(n))); }\n"
     "void q() { int n = 0; ioctl(fd, FIONREAD, &n); read(fd, b, n); read(fd, c, n); }\n"
     "void r() { int n = 0; size_t want = ioctl(fd, FIONREAD, &n) != 0 ? 4096 : std::clamp(n, 1, 1 << 16);"
     " read(fd, b, want); read(fd, b, std::max(n, 1)); }\n"
     "void s() { int n = 0; if (x) { ioctl(fd, FIONREAD, &n); } read(fd, b, std::min(size_t(n), sizeof b) + 1); }",
     [("i", "read"), ("j", "read"), ("k", "read"), ("m", "read"), ("o", "read"), ("q", "read"), ("r", "read"),
      ("r", "read"), ("s", "read")]),
    ("a receive sized by its buffer's size() where the FIONREAD count sized the buffer (declared or resized to it, and"
     " not grown since), once, in no loop the look is not in",
     "void f() { int n = 0; if (ioctl(fd, FIONREAD, &n) != 0) n = 0; std::vector<char> b(n); read(fd, b.data(), b.size()); }\n"
     "void g() { int n = 0; ioctl(fd, FIONREAD, &n); std::string s(size_t(n), '\\0'); recv(fd, s.data(), s.size(), 0); }\n"
     "void h() { int n = 0; ioctl(fd, FIONREAD, &n); buffer.resize(n); read(fd, buffer.data(), buffer.size()); }\n"
     "void i() { int n = 0; ioctl(fd, FIONREAD, &n); std::vector<char> b(n); b.resize(4096); read(fd, b.data(), b.size()); }\n"
     "void j() { int n = 0; ioctl(fd, FIONREAD, &n); std::vector<char> b(n + 1); read(fd, b.data(), b.size()); }\n"
     "void k() { int n = 0; ioctl(fd, FIONREAD, &n); std::vector<char> b(n); read(fd, c.data(), c.size()); }\n"
     "void m() { int n = 0; ioctl(fd, FIONREAD, &n); std::vector<char> b(n); while (more) read(fd, b.data(), b.size()); }\n"
     "void o() { int n = 0; ioctl(fd, FIONREAD, &n); std::vector<char> b(n); read(fd, b.data(), b.size());"
     " read(fd, b.data(), b.size()); }\n"
     "void q() { std::vector<char> b(4096); int n = 0; ioctl(fd, FIONREAD, &n); read(fd, b.data(), b.size()); }\n"
     "void r() { int n = 0; ioctl(fd, FIONREAD, &n); std::vector<char> b(n); b.push_back(0); read(fd, b.data(), b.size()); }",
     [("i", "read"), ("j", "read"), ("k", "read"), ("m", "read"), ("o", "read"), ("q", "read"), ("r", "read")]),
    ("a receive after a readiness wait whose result nothing looks at waits: the wait may have ended with its time,"
     " the program's end or an error",
     "void f() { pollfd p{fd, POLLIN, 0}; pollUntilEnd(&p, 1, 5); read(fd, b, n); }\n"
     "void g() { g.waitReadable(fd); recv(fd, b, n, 0); }\n"
     "void h() { pollfd p{fd, POLLIN, 0}; int ready = pollUntilEnd(&p, 1, 5); read(fd, b, n); }\n"
     "void i() { bool ready = g.waitReadable(fd); recv(fd, b, n, 0); }\n"
     "void j() { pollfd p{fd, POLLOUT, 0}; platform::pollUntilEnd(&p, 1, 5); send(fd, b, n, 0); }",
     [("f", "read"), ("g", "recv"), ("h", "read"), ("i", "recv"), ("j", "send")]),
    ("a readiness wait's result looked at: the receive in the part of an if or while that runs when it found the"
     " descriptor, or after an if that leaves when it did not, its result tested there or kept for the next if;"
     " a test another joins so that the receive may run without it, a count that takes a time-out or the end for"
     " ready, or another descriptor's wait, does not count",
     "void f() { pollfd p{fd, POLLIN, 0}; if (pollUntilEnd(&p, 1, 5) > 0) read(fd, b, n); }\n"
     "void g() { if (g.waitReadable(fd)) { recv(fd, b, n, 0); } }\n"
     "void h() { while (more && g.waitReadable(fd)) recv(fd, b, n, 0); }\n"
     "void i() { pollfd p{fd, POLLIN, 0}; int ready = pollUntilEnd(&p, 1, 5); if (ready >= 1) read(fd, b, n); }\n"
     "void j() { pollfd p{fd, POLLIN, 0}; if (pollUntilEnd(&p, 1, 5) <= 0 || stop) return; read(fd, b, n); }\n"
     "void k() { bool ready = g.waitReadable(fd); if (!ready) { return; } recv(fd, b, n, 0); }\n"
     "void m() { pollfd p{fd, POLLIN, 0}; if (pollUntilEnd(&p, 1, 5) >= 0) read(fd, b, n); }\n"
     "void o() { pollfd p{fd, POLLIN, 0}; if (pollUntilEnd(&p, 1, 5)) read(fd, b, n); }\n"
     "void q() { if (g.waitReadable(fd) || retry) recv(fd, b, n, 0); }\n"
     "void r() { if (g.waitReadable(fd)) log(); else recv(fd, b, n, 0); }\n"
     "void s() { if (!g.waitReadable(fd)) log(); recv(fd, b, n, 0); }\n"
     "void t() { pollfd p{fd, POLLIN, 0}; if (pollUntilEnd(&p, 1, 5) <= 0 && stop) return; read(fd, b, n); }\n"
     "void u() { pollfd p{fd, POLLIN, 0}; int ready = pollUntilEnd(&p, 1, 5); if (ready > 0) log(); read(fd, b, n); }\n"
     "void v() { pollfd p{other, POLLIN, 0}; if (pollUntilEnd(&p, 1, 5) > 0) read(fd, b, n); }\n"
     "void w() { while (!g.waitReadable(fd)) recv(fd, b, n, 0); }",
     [("m", "read"), ("o", "read"), ("q", "recv"), ("r", "recv"), ("s", "recv"), ("t", "read"), ("u", "read"),
      ("v", "read"), ("w", "recv")]),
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
     "struct queueState { std::condition_variable changed, other; };\nstd::vector<queueState> queues;\n"
     "void wakeAll() { for (auto& q : queues) q.changed.notify_all(); }\n"
     "const bool w = (onProgramEnd([] { wakeAll(); }), true);\n"
     "void f(queueState* queue) { queue->changed.wait(g, [&] { return ending(*queue); }); }\n"
     "void g() { auto a = std::make_shared<queueState>();"
     " activeClock().waitFor(lock, a->changed, 5, [&] { return programEnding(); }); }\n"
     "void h(const std::shared_ptr<queueState>& a) {"
     " activeClock().waitFor(lock, a->other, 5, [&] { return programEnding(); }); }",
     [("h", "waitFor")]),
    ("the end's wake excuses a wait on its own object only: the same variable, or the same member of its class",
     "struct room { std::condition_variable changed; }; struct door { std::condition_variable changed; };\n"
     "room* const rooms = new room[4]; room spare; door front; std::condition_variable bell;\n"
     "const bool w = (onProgramEnd([] { for (int i = 0; i < 4; ++i) rooms[i].changed.notify_all();"
     " bell.notify_all(); }), true);\n"
     "void f(room* r) { r->changed.wait(l, [&] { return programEnding(); }); }\n"
     "void g() { room& r = rooms[1]; r.changed.wait(l, [&] { return programEnding(); }); auto* s = &rooms[2];"
     " s->changed.wait(l, [&] { return programEnding(); });"
     " rooms[3].changed.wait(l, [] { return programEnding(); }); }\n"
     "void h(door* d) { d->changed.wait(l, [&] { return programEnding(); }); }\n"
     "void i() { front.changed.wait(l, [] { return programEnding(); });"
     " spare.changed.wait(l, [] { return programEnding(); }); }\n"
     "void j() { auto r = lookUp(); r->changed.wait(l, [&] { return programEnding(); }); }\n"
     "void k() { bell.wait(l, [] { return programEnding(); }); }\n"
     "void m() { std::condition_variable bell; bell.wait(l, [] { return programEnding(); }); }",
     [("h", "wait"), ("i", "wait"), ("i", "wait"), ("j", "wait"), ("m", "wait")]),
    ("a socket set back to blocking waits again: the last setting of its mode before the call counts",
     "void f() { int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0); connect(s, a, n);"
     " fcntl(s, F_SETFL, fcntl(s, F_GETFL) & ~O_NONBLOCK); recv(s, b, n, 0); }\n"
     "void g() { int s = socket(AF_INET, SOCK_STREAM, 0); fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);"
     " recv(s, b, n, 0); }\n"
     "void h() { setNonBlocking(s, true); setNonBlocking(s, false); recv(s, b, n, 0); }\n"
     "void i() { fcntl(s, F_SETFL, on ? O_NONBLOCK : 0); recv(s, b, n, 0); fcntl(s, F_SETFL, 0);"
     " send(s, b, n, 0); }\n"
     "void j() { tcp::socket t(io); t.non_blocking(true); t.read_some(b); t.non_blocking(false, ec);"
     " t.read_some(b); }",
     [("f", "recv"), ("h", "recv"), ("i", "recv"), ("i", "send"), ("j", "read_some")]),
    ("an event loop's run that the end's wake stops, unless a restart since the last look at the end undoes it",
     "asio::io_context io, other;\nconst bool w = (onProgramEnd([] { io.stop(); }), true);\n"
     "void f() { std::thread t([] { io.run(); }); }\nvoid g() { other.run(); }\n"
     "void h() { io.restart(); io.run(); }\nvoid i() { io.restart(); if (programEnding()) return; io.run(); }",
     [("g", "run"), ("h", "run")]),
    ("a condition wait in a file without onProgramEnd", "void f() { room.wait(l, [] { return programEnding(); }); }",
     [("f", "wait")]),
    ("a second receive after one readiness wait: what the first took, the second may wait for",
     "void f() { if (!g.waitReadable(fd)) return; recv(fd, b, n, 0); recv(fd, c, m, 0); }\n"
     "void g() { if (!g.waitReadable(fd)) return; recv(fd, b, n, MSG_PEEK); recv(fd, b, n, 0); }\n"
     "void h() { if (!g.waitReadable(fd)) return; recv(fd, b, n, MSG_DONTWAIT); read(fd, b, n); }\n"
     "void i() { if (!g.waitReadable(fd)) return; if (x) recv(fd, b, n, 0); else recv(fd, c, n, 0); }\n"
     "void j() { if (!g.waitReadable(fd)) return; if (x) { recv(fd, b, n, 0); } recv(fd, c, n, 0); }\n"
     "void k() { if (!g.waitReadable(fd)) return; recv(other, b, n, MSG_DONTWAIT); recv(fd, b, n, 0); }\n"
     "void m() { pollfd p{fd, POLLOUT, 0}; if (pollUntilEnd(&p, 1, 5) <= 0) return; send(fd, b, n, 0); send(fd, c, m, 0); }",
     [("f", "recv"), ("h", "read"), ("j", "recv"), ("m", "send")]),
    ("a receive in a loop that its readiness wait is not in",
     "void f() { if (!g.waitReadable(fd)) return; while (more) recv(fd, b, n, 0); }\n"
     "void g() { while (g.waitReadable(fd)) recv(fd, b, n, 0); for (;;) { if (!g.waitReadable(fd)) return;"
     " if (recv(fd, b, n, 0) < 0) continue; } }\n"
     "void h() { for (;;) { if (!g.waitReadable(fd)) return; do { recv(fd, b, n, 0); } while (more); } }",
     [("f", "recv"), ("h", "recv")]),
    ("a readiness wait that may not run before the receive",
     "void f() { if (x) if (!g.waitReadable(fd)) return; recv(fd, b, n, 0); }\n"
     "void g() { if (x) { if (!g.waitReadable(fd)) return; } recv(fd, b, n, 0); }\n"
     "void h() { auto w = [&] { if (!g.waitReadable(fd)) return; }; recv(fd, b, n, 0); }\n"
     "void i() { bool ready{g.waitReadable(fd)}; if (!ready) return; recv(fd, b, n, 0); }\n"
     "void j() { if (x) try { y(); } catch (...) { z(); } if (!g.waitReadable(fd)) return; recv(fd, b, n, 0); }",
     [("f", "recv"), ("g", "recv"), ("h", "recv")]),
]


def reported(text):
    try:
        return sorted(((function, call) for _, function, _, call in check.raw_waits("case.cpp", text)),
                      key=lambda p: (p[0] or "", p[1]))
    except check.LostStep:
        return LOST


def table_cases():
    """The whole check on a small tree: NEVER_WAIT excuses its call only, the table its functions; a
    source's header tells its members' types."""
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
        with open(os.path.join(root, "src", "platform", "job.h"), "w") as f:
            f.write("struct job { std::future<int> result_; std::unique_ptr<int> owner_; };\n")
        with open(os.path.join(root, "src", "platform", "job.cpp"), "w") as f:
            f.write("int job::take() { owner_.get(); return result_.get(); }\n")
        with open(os.path.join(root, "src", "platform", "lost.cpp"), "w") as f:
            f.write("char c = u'{';\nvoid f() { { }\n")
        with open(os.path.join(root, "ARCHITECTURE.md"), "w") as f:
            f.write(architecture)
        got, _ = check.check(os.path.join(root, "src"), os.path.join(root, "ARCHITECTURE.md"))
    got = [line for line in got if "drop it from NEVER_WAIT" not in line]  # the real ones, absent here
    want = ["src/platform/folderFiles.cpp:1: a receive (recv) in readUpTo",
            "names gone in src/platform/nap.cpp, which holds no raw wait",
            "src/platform/lost.cpp: the reader lost step",
            "src/platform/job.cpp:1: a future's wait (get) in take",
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
