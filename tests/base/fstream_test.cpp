/*
 * Tests fstream, the program's wrapper over file descriptors for files and TCP or UDP sockets, on
 * the real file system and the loopback network. File tests cover open modes, sharing rules,
 * retried opens under a cue or virtual clock, printf limits, counted blocks and writing out a
 * streamOut. TCP tests connect to a local Listener and check failed connects, closes seen while
 * receiving, the one-second stall rule on sends, the program's end cutting a blocking connect, and
 * socket options. UDP tests use the program-wide udpAnnounceStream with udpReceive. Outcomes are
 * judged by return values, isOpen(), internalErrors() tags and programLog() lines, so each test
 * also fixes which reports a failure writes.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "allocator.h"
#include "clock.h"
#include "cueClock.h"
#include "fstream.h"
#include "nativePath.h"
#include "programEnd.h"
#include "netGuard.h"
#include "streamInOps.h"
#include "testsupport.h"
#include "waitUntil.h"

using fdktest::LoggedTest;
using Clock = std::chrono::steady_clock;

namespace {

uint32_t ip(const char* dotted) {
    in_addr a;
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

// fstream paths are UTF-16, so native test paths are converted before each open.
std::u16string wide(const std::string& path) {
    return fromNativePath(path);
}

// Whole milliseconds on the steady clock, which changes to the wall clock cannot shift.
long msSince(Clock::time_point start) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Matches a substring, so callers can check a log line's tail without its time and source prefix.
bool logHas(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// Counts the lines holding text, used where a report must appear a set number of times.
int countIn(const std::vector<std::string>& lines, const std::string& text) {
    int n = 0;
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

// A TCP listener on 127.0.0.1 with an ephemeral port, accepting one peer on demand.
struct Listener {
    int fd = -1;
    uint16_t port = 0;
    // Binding port 0 lets the kernel pick a free port, read back through getsockname. With a
    // backlog of 0, one pending connection fills the queue, which the silent-peer tests rely on.
    explicit Listener(int backlog = 4) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = ip("127.0.0.1");
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, backlog);
        socklen_t size = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
        port = ntohs(a.sin_port);
    }
    ~Listener() { close(fd); }
    // Each accepted socket is the caller's to close.
    int accept() { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
};

// Connects `s` to the listener and resets the connection from the peer's side.
void connectToAResetPeer(Listener& l, fstream& s) {
    ASSERT_TRUE(s.connectTcpQuick(ip("127.0.0.1"), l.port));
    int peer = l.accept();
    // Linger on with a zero time makes close() send a reset instead of an orderly close.
    linger reset = {1, 0};
    setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(peer);
    // The reset has arrived once the socket reports it.
    pollfd arrived{s.fd, POLLIN, 0};
    // Waits at most fdktest::arrival for the reset to show on s as an error or a hang-up.
    ASSERT_EQ(1, poll(&arrived, 1, int(fdktest::arrival.count())));
    ASSERT_NE(0, arrived.revents & (POLLERR | POLLHUP));
}

// A port on 127.0.0.1 that nothing listens on.
uint16_t closedPort() {
    // The listener closes on return, so the port it held refuses connects afterwards.
    Listener l;
    return l.port;
}

// Leaves -1 when getsockopt fails, which no expected value in these tests matches.
int intOption(int fd, int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    getsockopt(fd, level, name, &value, &size);
    return value;
}

// Runs `body` in a forked child and gives its exit code (the child's own checks decide it).
int inChild(const std::function<int()>& body) {
    // The child leaves with _exit, so exit handlers copied from the test process do not run in it;
    // a child that did not exit normally gives 100.
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// The fixtures only group the tests; LoggedTest supplies the temporary dir.
class FileStream : public LoggedTest {};
class TcpStream : public LoggedTest {};
class UdpStream : public LoggedTest {};

// ---- Files

TEST_F(FileStream, WriteReadAndPrintf) {
    std::u16string path = wide(dir.file("a.bin"));
    fstream out;
    ASSERT_TRUE(out.openWrite(path.c_str(), false));
    EXPECT_TRUE(out.writeAll("abc", 3));
    // printf returns the bytes written: -42-xy is six.
    EXPECT_EQ(6, out.printf("-%d-%s", 42, "xy"));
    EXPECT_EQ(0, out.printf("%s", "")); // nothing written, reported
    EXPECT_EQ(0, out.close());
    // Only this second close leaves a report.
    EXPECT_EQ(-1, out.close()); // a closed stream: -1 and nothing else
    EXPECT_EQ(std::vector<std::string>{"fstream:192"}, internalErrors());

    // Append, then truncate.
    ASSERT_TRUE(out.openWrite(path.c_str(), true));
    out.writeAll("!", 1);
    out.closeQuiet();
    // abc, then -42-xy, then the appended ! make the ten bytes read below.
    EXPECT_EQ("abc-42-xy!", fdktest::readFile(dir.file("a.bin")));

    fstream in;
    char buffer[32] = {};
    ASSERT_TRUE(in.openRead(path.c_str()));
    // readExact needs all the bytes it asks for and fails at the end of the file, while read gives
    // 0 there.
    EXPECT_TRUE(in.readExact(buffer, 10));
    EXPECT_FALSE(in.readExact(buffer, 1)); // end of the file
    EXPECT_EQ(0, in.read(buffer, 5));
    // closeChecked succeeds on an already closed stream, but read on it gives -1.
    EXPECT_TRUE(in.closeChecked());
    EXPECT_TRUE(in.closeChecked());
    EXPECT_EQ(-1, in.read(buffer, 5));

    ASSERT_TRUE(out.openWrite(path.c_str(), false));
    out.closeQuiet();
    EXPECT_EQ("", fdktest::readFile(dir.file("a.bin")));
}

TEST_F(FileStream, PrintfCutsAt10240Bytes) {
    fstream out;
    ASSERT_TRUE(out.openWrite(wide(dir.file("big")).c_str(), false));
    std::string big(20000, 'x');
    // At most 10239 bytes are written, one short of 10240: 20000 characters come out as 10239, and
    // the file holds exactly that.
    EXPECT_EQ(10239, out.printf("%s", big.c_str()));
    out.close();
    EXPECT_EQ(10239u, fdktest::readFile(dir.file("big")).size());
}

TEST_F(FileStream, FailedOpensAreReportedAndLeaveTheStreamAsItWas) {
    fdktest::writeFile(dir.file("present"), "x");
    fstream f;
    ASSERT_TRUE(f.openRead(wide(dir.file("present")).c_str()));
    // The open descriptor is kept to show that failed opens leave it in place.
    int held = f.fd;
    EXPECT_FALSE(f.openRead(wide(dir.file("missing")).c_str()));
    EXPECT_EQ(held, f.fd);
    EXPECT_FALSE(f.openRead(wide(dir.path()).c_str())); // a folder is not a file
    EXPECT_FALSE(f.openWrite(wide(dir.file("no/such/folder/x")).c_str(), false));
    EXPECT_EQ(held, f.fd);
    // The two failed reads and the failed write leave one report each.
    EXPECT_EQ((std::vector<std::string>{"fstream:339", "fstream:339", "fstream:397"}), internalErrors());
}

TEST_F(FileStream, OpenFilesDenyOtherWriters) {
    std::u16string path = wide(dir.file("shared"));
    fdktest::writeFile(dir.file("shared"), "keep");
    fstream reader1, reader2, writer;
    ASSERT_TRUE(reader1.openRead(path.c_str()));
    EXPECT_TRUE(reader2.openRead(path.c_str())); // readers share
    // A write open fails while any reader holds the file.
    EXPECT_FALSE(writer.openWrite(path.c_str(), false));
    EXPECT_EQ("keep", fdktest::readFile(dir.file("shared"))); // the refused open truncated nothing
    reader1.close();
    reader2.close();

    // While a writer holds the file, both a reader and a second writer are refused; once it
    // closes, readers get in again.
    ASSERT_TRUE(writer.openWrite(path.c_str(), true));
    EXPECT_FALSE(reader1.openRead(path.c_str()));
    fstream writer2;
    EXPECT_FALSE(writer2.openWrite(path.c_str(), true));
    writer.close();
    EXPECT_TRUE(reader1.openRead(path.c_str()));
}

TEST_F(FileStream, RetryingOpenWaitsForAWriterToFinish) {
    std::u16string path = wide(dir.file("busy"));
    fstream writer;
    ASSERT_TRUE(writer.openWrite(path.c_str(), false));
    // The writer finishes a second into the reader's attempts, 150 ms apart.
    fdktest::cueClock clock(1000, [&] { writer.close(); });
    fstream reader;
    // Attempts come every 150 ms: those at 0, 150 up to 900 fail, and the one at 1050 is the first
    // after the writer closed at 1000.
    EXPECT_TRUE(reader.openReadRetry(path.c_str()));
    EXPECT_EQ(clock.elapsed(), 1050u) << "opened at the first attempt after the writer let go";
    // A retry that ends in success leaves no report.
    EXPECT_TRUE(internalErrors().empty());
}

TEST_F(FileStream, RetryingOpenGivesUpAfterTwentyAttempts) {
    // Under the virtual clock, tickCount measures the waits between attempts.
    platform::VirtualClockScope clock;
    uint32_t before = platform::tickCount();
    fstream reader;
    EXPECT_FALSE(reader.openReadRetry(wide(dir.file("never")).c_str()));
    // Twenty attempts have nineteen gaps: 19 × 150 = 2850 ms.
    EXPECT_EQ(19u * 150u, platform::tickCount() - before); // 150 ms between the 20 attempts
    // Only the final give-up is reported, not each failed attempt.
    EXPECT_EQ(std::vector<std::string>{"fstream:376"}, internalErrors());
}

TEST_F(FileStream, OpenWriteInFolderAddsTheSeparator) {
    fstream f;
    std::string folder = dir.path().substr(0, dir.path().size() - 1); // without the trailing '/'
    // With or without the trailing '/', the folder and name are joined into one path.
    ASSERT_TRUE(f.openWriteInFolder(wide(folder).c_str(), u"one", false));
    f.writeAll("1", 1);
    ASSERT_TRUE(f.openWriteInFolder(wide(dir.path()).c_str(), u"two", false));
    f.writeAll("2", 1);
    f.close();
    EXPECT_EQ("1", fdktest::readFile(dir.file("one")));
    EXPECT_EQ("2", fdktest::readFile(dir.file("two")));
}

TEST_F(FileStream, CountedBlocksAndNumbers) {
    struct Case {
        std::string bytes;
        bool blockExpected;
        std::string block;
        bool shortReport;
    } cases[] = {
        {std::string("\x03\0\0\0abc", 7), true, "abc", false},
        {std::string("\0\0\0\0", 4), false, "", false},    // a count of 0 gives no block
        {std::string("\x05\0\0\0ab", 6), false, "", true}, // cut short
        {std::string("\x05\0", 2), false, "", true},       // not even the count
    };
    // A counted block is a little-endian 32-bit count then that many bytes: 03 00 00 00 then abc
    // gives the 3-byte block abc.
    for (const Case& c : cases) {
        fdktest::writeFile(dir.file("block"), c.bytes);
        fstream f;
        ASSERT_TRUE(f.openRead(wide(dir.file("block")).c_str()));
        size_t logBefore = programLog().size();
        // The file name and line passed in appear in the short-data report.
        uint8_t* block = f.readCountedBlock("caller.cpp", 77);
        EXPECT_EQ(c.blockExpected, block != nullptr);
        if (block) {
            EXPECT_EQ(c.block, std::string(reinterpret_cast<char*>(block), c.block.size()));
        }
        fdkheap::release(block);
        auto log = programLog();
        // A short block adds exactly one log line; a zero count adds none.
        EXPECT_EQ(c.shortReport ? logBefore + 1 : logBefore, log.size());
        if (c.shortReport) {
            EXPECT_NE(std::string::npos,
                      log.back().find(
                          "fstream (  351): -- ERROR -- Not enough data in stream in caller.cpp line 77."));
        }
    }

    fdktest::writeFile(dir.file("u32"), std::string("\x78\x56\x34\x12\x01\x02", 6));
    fstream f;
    ASSERT_TRUE(f.openRead(wide(dir.file("u32")).c_str()));
    // 78 56 34 12 reads as 0x12345678; the two bytes left are too few for another, which gives 0.
    EXPECT_EQ(0x12345678u, f.readU32("x.cpp", 1));
    EXPECT_EQ(0u, f.readU32("x.cpp", 2));
}

TEST_F(FileStream, CountedBlockAllocationFailure) {
    fdktest::writeFile(dir.file("block"), std::string("\x03\0\0\0abc", 7));
    fstream f;
    ASSERT_TRUE(f.openRead(wide(dir.file("block")).c_str()));
    // Allocation is made to fail while the block is read, then turned back on right after.
    fdkheap::failAllocations(0, 1);
    // The count is read but no block comes back, and the failure is logged with the caller's name
    // and line.
    EXPECT_EQ(nullptr, f.readCountedBlock("caller.cpp", 9));
    fdkheap::failAllocations(0, 0);
    EXPECT_NE(std::string::npos,
              programLog().back().find("fstream (  213): -- ERROR -- Failed in caller.cpp line 9."));
}

TEST_F(FileStream, WritesAStreamOutAndResetsIt) {
    uint8_t room[8];
    streamOut out(room, sizeof room, "here.cpp", 1);
    out.write("0123456789", 10); // moves to the heap
    fstream f;
    ASSERT_TRUE(f.openWrite(wide(dir.file("out")).c_str(), false));
    // Writing the stream out also empties it: its used length drops from 10 to 0.
    EXPECT_TRUE(f.writeStreamOut(out));
    EXPECT_EQ(0u, out.usedLength());
    f.close();
    EXPECT_EQ("0123456789", fdktest::readFile(dir.file("out")));
}

// ---- TCP

TEST_F(TcpStream, QuickConnectSendAndReceive) {
    Listener l;
    fstream s;
    ASSERT_TRUE(s.connectTcpQuick(ip("127.0.0.1"), l.port));
    EXPECT_TRUE(s.isSocket);
    int peer = l.accept();
    ASSERT_GE(peer, 0);
    // The quick connect turns on TCP_NODELAY.
    EXPECT_EQ(1, intOption(s.fd, IPPROTO_TCP, TCP_NODELAY));
    EXPECT_TRUE(s.sendAll("hello", 5));
    char got[8] = {};
    EXPECT_EQ(5, recv(peer, got, 5, MSG_WAITALL));
    EXPECT_EQ(std::string("hello"), got);

    // Five bytes: 07 for the byte, then 2A 00 00 01, which read little-endian give 0x0100002A.
    send(peer, "\x07\x2A\x00\x00\x01", 5, 0);
    uint8_t byte = 0;
    uint32_t word = 0;
    EXPECT_TRUE(s.recvByte(byte));
    EXPECT_TRUE(s.recvU32(word));
    EXPECT_EQ(7, byte);
    EXPECT_EQ(0x0100002Au, word);

    std::string chunk(3000, 'z');
    send(peer, chunk.data(), chunk.size(), 0);
    // recvSome takes at most recvSomeSize bytes in one call, so 3000 bytes sent need not all
    // arrive at once; the check only bounds n.
    char buffer[fstream::recvSomeSize + 16];
    int32_t n = s.recvSome(buffer);
    EXPECT_GT(n, 0);
    EXPECT_LE(n, int32_t(fstream::recvSomeSize));
    close(peer);
    EXPECT_TRUE(internalErrors().empty());
}

TEST_F(TcpStream, QuickConnectFailsOnARefusingOrSilentPeer) {
    // A refusal ends the attempt at once: its own error, not the wait's.
    uint16_t refused = closedPort();
    fstream s;
    EXPECT_FALSE(s.connectTcpQuick(ip("127.0.0.1"), refused));
    // A failed quick connect leaves the stream closed.
    EXPECT_FALSE(s.isOpen());

    // A listener whose queue is full drops further connection requests without an answer: the attempt
    // gives up after its 300 ms, not at the kernel's time-out (minutes), however loaded the machine.
    Listener silent(0);
    fstream first;
    // This first connection fills the listener's queue of one.
    ASSERT_TRUE(first.connectTcpQuick(ip("127.0.0.1"), silent.port));
    auto start = Clock::now();
    EXPECT_FALSE(s.connectTcpQuick(ip("127.0.0.1"), silent.port));
    long took = msSince(start);
    // Close to the 300 ms limit: 20 ms of clock slack below, the arrival margin above.
    EXPECT_GE(took, 280);
    EXPECT_LT(took, 300 + fdktest::arrival.count());
    EXPECT_FALSE(s.isOpen());

    // Each failure logs one line: ECONNREFUSED for the refusal, ETIMEDOUT for the silent listener.
    auto log = programLog();
    ASSERT_EQ(2u, log.size());
    EXPECT_TRUE(logHas({log[0]}, "] Connection with 127.0.0.1:" + std::to_string(refused) +
                                     " failed, errno " + std::to_string(ECONNREFUSED) + "."));
    EXPECT_TRUE(logHas({log[1]}, "] Connection with 127.0.0.1:" + std::to_string(silent.port) +
                                     " failed, errno " + std::to_string(ETIMEDOUT) + "."));
}

TEST_F(TcpStream, BlockingConnectReportsUnlessQuiet) {
    Listener l;
    fstream s;
    ASSERT_TRUE(s.connectTcp(ip("127.0.0.1"), l.port, false));
    // The blocking connect turns on TCP_NODELAY too.
    EXPECT_EQ(1, intOption(s.fd, IPPROTO_TCP, TCP_NODELAY));

    uint16_t refused = closedPort();
    // A quiet refusal writes nothing to the log.
    EXPECT_FALSE(s.connectTcp(ip("127.0.0.1"), refused, true));
    EXPECT_TRUE(programLog().empty());
    EXPECT_TRUE(s.isOpen()); // the unconnected socket stays until closed or replaced
    // Not quiet, the same refusal logs one error with the address, the port and errno.
    EXPECT_FALSE(s.connectTcp(ip("127.0.0.1"), refused, false));
    auto log = programLog();
    ASSERT_EQ(1u, log.size());
    EXPECT_TRUE(
        logHas(log, "fstream (  509): -- ERROR -- Connection with 127.0.0.1:" + std::to_string(refused) +
                        " failed, errno " + std::to_string(ECONNREFUSED) + "."));
}

TEST_F(TcpStream, ReceiveClosesTheStreamWhenThePeerLeavesHalfWay) {
    // Two rounds in one run: each close is logged, while the note about a repeated receive appears
    // at most once.
    for (int round = 0; round < 2; ++round) {
        Listener l;
        fstream s;
        ASSERT_TRUE(s.connectTcpQuick(ip("127.0.0.1"), l.port));
        int peer = l.accept();
        send(peer, "half", 4, 0);
        close(peer);
        char buffer[8];
        // recvExact asking for 8 bytes gets 4 and then the end, so it fails and closes the stream;
        // later receives fail at once.
        EXPECT_FALSE(s.recvExact(buffer, 8));
        EXPECT_FALSE(s.isOpen());
        EXPECT_FALSE(s.recvExact(buffer, 1)); // closed
    }
    auto log = programLog();
    EXPECT_EQ(2, countIn(log, "] Close TCP connection while receiving data (recv() return 0, errno 0)."));
    // The repeated receive is mentioned the first time in a run only.
    EXPECT_LE(countIn(log, "] recv() return 0. Call once more."), 1);
}

TEST_F(TcpStream, ReceiveSomeSeesTheEndAndErrors) {
    Listener l;
    fstream s;
    ASSERT_TRUE(s.connectTcpQuick(ip("127.0.0.1"), l.port));
    int peer = l.accept();
    close(peer);
    char buffer[fstream::recvSomeSize];
    // An orderly close by the peer makes recvSome give 0 and leaves the stream open, unlike
    // recvExact.
    EXPECT_EQ(0, s.recvSome(buffer));
    EXPECT_TRUE(s.isOpen());

    // A reset connection is an error: logged, and the stream closes.
    connectToAResetPeer(l, s);
    EXPECT_EQ(-1, s.recvSome(buffer));
    EXPECT_FALSE(s.isOpen());
    EXPECT_EQ(-1, s.recvSome(buffer));
    EXPECT_TRUE(logHas(programLog(), "] Close TCP connection while receiving data, errno " +
                                         std::to_string(ECONNRESET) + "."));
}

// A blocking connect to a listener whose queue is full (it drops the request unanswered) waits as long
// as the kernel tries, but the program's end cuts it at once, and says nothing.
TEST_F(TcpStream, BlockingConnectEndsWithTheProgram) {
    Listener silent(0);
    fstream first, s;
    ASSERT_TRUE(first.connectTcpQuick(ip("127.0.0.1"), silent.port));
    // The connect runs on another thread so this one can end the program while it waits.
    auto connecting = std::async(std::launch::async, [&] { return s.connectTcp(ip("127.0.0.1"), silent.port, false); });
    platform::endProgram();
    // The connect must return within the arrival margin once the end is signalled.
    bool ended = connecting.wait_for(fdktest::arrival) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the end did not cut the connect";
    if (!ended) shutdown(silent.fd, SHUT_RDWR); // the way out of a connect that the end did not cut
    EXPECT_FALSE(connecting.get());
    // Resets the program-end state for the tests that follow.
    platform::resetProgramEnd();
    EXPECT_TRUE(programLog().empty());
}

// The sockets the program sends on are blocking (both connects leave them so); a send that cannot
// go on for a second ends the connection on each of them, whatever send time-out the socket has: one
// far longer than a loaded machine takes to notice the stall, here.
TEST_F(TcpStream, SendGivesUpOnAStalledPeer) {
    struct Case {
        const char* name;
        std::function<bool(fstream&, uint16_t)> connect;
    } cases[] = {
        {"quick connect", [](fstream& s, uint16_t port) { return s.connectTcpQuick(ip("127.0.0.1"), port); }},
        {"quick connect with a send time-out",
         [](fstream& s, uint16_t port) {
             timeval hour{3600, 0};
             return s.connectTcpQuick(ip("127.0.0.1"), port) &&
                    setsockopt(s.fd, SOL_SOCKET, SO_SNDTIMEO, &hour, sizeof hour) == 0;
         }},
        {"blocking connect",
         [](fstream& s, uint16_t port) { return s.connectTcp(ip("127.0.0.1"), port, false); }},
    };
    // 32 MiB is far more than the loopback socket buffers hold, so the send blocks once the peer
    // stops reading.
    std::string data(32 << 20, 'd');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Listener l;
        fstream s;
        ASSERT_TRUE(c.connect(s, l.port));
        int peer = l.accept(); // never reads
        // Should the send never give up, shutting the socket down after a program's start ends it.
        std::promise<void> done;
        // The watchdog shuts the socket down only if the send is still stuck after
        // fdktest::programStart, so a send that never gives up ends the test instead of hanging
        // it.
        std::thread watchdog([&done, fd = s.fd] {
            if (done.get_future().wait_for(fdktest::programStart) == std::future_status::timeout)
                shutdown(fd, SHUT_RDWR);
        });
        auto start = Clock::now();
        EXPECT_FALSE(s.sendAll(data.data(), uint32_t(data.size())));
        long took = msSince(start);
        done.set_value();
        watchdog.join();
        // Close to the one-second limit: 50 ms of slack below, the arrival margin above.
        EXPECT_GE(took, 950);
        EXPECT_LT(took, 1000 + fdktest::arrival.count());
        EXPECT_FALSE(s.isOpen());
        close(peer);
    }
    // One stall report for each of the three cases.
    EXPECT_EQ(3, countIn(programLog(), "] Close stalled TCP connection."));
}

// The second counts from the last progress: a peer that reads slowly but steadily keeps the link.
// Small socket buffers make the send last as long as the reading (256 KiB every 50 ms, 1.6 s).
TEST_F(TcpStream, SendKeepsASlowReader) {
    Listener l;
    int small = 64 << 10;
    // 64 KiB buffers on both ends keep the sender waiting on the reader.
    setsockopt(l.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    fstream s;
    ASSERT_TRUE(s.connectTcpQuick(ip("127.0.0.1"), l.port));
    setsockopt(s.fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    int peer = l.accept();
    std::string data(8 << 20, 'd');
    size_t received = 0;
    std::thread reader([&] {
        std::vector<char> buffer(256 << 10);
        for (;;) {
            // Every 50 ms the reader takes one 256 KiB step; MSG_WAITALL fills each step unless
            // the connection closes, and 8 MiB takes 32 steps.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ssize_t n = recv(peer, buffer.data(), buffer.size(), MSG_WAITALL);
            if (n <= 0) break;
            received += size_t(n);
        }
    });
    auto start = Clock::now();
    EXPECT_TRUE(s.sendAll(data.data(), uint32_t(data.size())));
    EXPECT_GE(msSince(start), 1200); // longer than one second in all
    // Closing the sender lets the reader's last recv return 0 and end its loop.
    s.close();
    reader.join();
    close(peer);
    // Every byte arrived and nothing was logged: steady progress never counted as a stall.
    EXPECT_EQ(data.size(), received);
    EXPECT_TRUE(programLog().empty());
}

TEST_F(TcpStream, SendToAResetPeerFailsWithoutASignal) {
    Listener l;
    fstream s;
    connectToAResetPeer(l, s);
    std::string data(1 << 20, 'd');
    // Sending 1 MiB to a reset connection fails and closes the stream; the process is not stopped
    // by SIGPIPE.
    EXPECT_FALSE(s.sendAll(data.data(), uint32_t(data.size())));
    EXPECT_FALSE(s.isOpen());
    EXPECT_TRUE(logHas(programLog(), "] Close TCP connection while sending data, errno "));
    EXPECT_FALSE(s.sendAll("x", 1)); // closed
}

TEST_F(TcpStream, ListenAcceptsConnections) {
    fstream server;
    // Port 0 lets the kernel choose; getsockname reads it back.
    ASSERT_TRUE(server.listen(0, 5));
    sockaddr_in a = {};
    socklen_t size = sizeof a;
    getsockname(server.fd, reinterpret_cast<sockaddr*>(&a), &size);
    fstream client;
    EXPECT_TRUE(client.connectTcpQuick(ip("127.0.0.1"), ntohs(a.sin_port)));
    // A connection waiting to be accepted makes the listening socket readable.
    EXPECT_EQ(1, server.waitReadable(1, 0));
}

TEST_F(TcpStream, SocketOptions) {
    Listener l;
    fstream s;
    // On a stream with no socket the options fail; the three failures leave two reports.
    EXPECT_FALSE(s.setKeepAlive());
    EXPECT_FALSE(s.setLingerReset());
    EXPECT_FALSE(s.setRecvTimeout());
    EXPECT_EQ((std::vector<std::string>{"fstream:1307", "fstream:851"}), internalErrors());

    ASSERT_TRUE(s.connectTcpQuick(ip("127.0.0.1"), l.port));
    EXPECT_TRUE(s.setKeepAlive());
    EXPECT_EQ(1, intOption(s.fd, SOL_SOCKET, SO_KEEPALIVE));
    // Keep-alive probes start after 5 idle seconds and repeat every second.
    EXPECT_EQ(5, intOption(s.fd, IPPROTO_TCP, TCP_KEEPIDLE));
    EXPECT_EQ(1, intOption(s.fd, IPPROTO_TCP, TCP_KEEPINTVL));
    EXPECT_TRUE(s.setLingerReset());
    linger lg = {};
    socklen_t size = sizeof lg;
    getsockopt(s.fd, SOL_SOCKET, SO_LINGER, &lg, &size);
    // Linger on with a zero time: closing resets the connection.
    EXPECT_EQ(1, lg.l_onoff);
    EXPECT_EQ(0, lg.l_linger);

    EXPECT_TRUE(s.setRecvTimeout());
    EXPECT_TRUE(s.setSendTimeout());
    for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
        timeval t = {};
        size = sizeof t;
        getsockopt(s.fd, SOL_SOCKET, option, &t, &size);
        // Both time-outs are 3 seconds.
        EXPECT_EQ(3, t.tv_sec);
        EXPECT_EQ(0, t.tv_usec);
    }

    int before = intOption(s.fd, SOL_SOCKET, SO_RCVBUF);
    EXPECT_TRUE(s.setRecvBuffer(1024)); // never lowered
    EXPECT_EQ(before, intOption(s.fd, SOL_SOCKET, SO_RCVBUF));
    EXPECT_TRUE(s.setRecvBuffer(uint32_t(before) + 100000));
    // The kernel may grant more than asked, so only a lower bound is checked.
    EXPECT_GE(intOption(s.fd, SOL_SOCKET, SO_RCVBUF), before + 100000);
}

// A time-out that the socket layer refuses (here: the descriptor is a file) leaves both reports.
TEST_F(TcpStream, RefusedTimeOutsAreReportedTwice) {
    fdktest::writeFile(dir.file("not-a-socket"), "x");
    std::u16string path = wide(dir.file("not-a-socket"));
    struct Case {
        bool receive;
        std::vector<std::string> reports;
    } cases[] = {
        {true, {"fstream:1143", "fstream:1211"}},
        {false, {"fstream:1204", "fstream:1218"}},
    };
    for (const Case& c : cases) {
        fstream s;
        ASSERT_TRUE(s.openRead(path.c_str()));
        size_t before = internalErrors().size();
        EXPECT_FALSE(c.receive ? s.setRecvTimeout() : s.setSendTimeout());
        std::vector<std::string> all = internalErrors();
        // Each refused time-out adds two reports, compared as the tail of internalErrors() after
        // the count taken before.
        EXPECT_EQ(c.reports, std::vector<std::string>(all.begin() + long(before), all.end()));
    }
}

// ---- UDP

TEST_F(UdpStream, SendAndReceiveOnTheProgramWideSocket) {
    ASSERT_TRUE(udpAnnounceStream.bindUdp(ip("127.0.0.1"), 0));
    sockaddr_in a = {};
    socklen_t size = sizeof a;
    getsockname(udpAnnounceStream.fd, reinterpret_cast<sockaddr*>(&a), &size);
    uint16_t port = ntohs(a.sin_port);

    fstream sender(true);
    ASSERT_TRUE(sender.bindUdp(ip("127.0.0.3"), 0));
    EXPECT_TRUE(sender.udpSendTo(ip("127.0.0.1"), port, "\x01", 1, false));
    // This datagram is 100 bytes longer than udpDatagramSize.
    std::string big(udpDatagramSize + 100, 'b');
    EXPECT_TRUE(sender.udpSendTo(ip("127.0.0.1"), port, big.data(), uint32_t(big.size()), false));

    uint8_t buffer[udpDatagramSize];
    uint32_t from = 0;
    EXPECT_EQ(1, udpReceive(buffer, &from));
    EXPECT_EQ(ip("127.0.0.3"), from);
    // A longer datagram fills the buffer and gives its whole length: the caller sees it did not fit.
    EXPECT_EQ(int32_t(big.size()), udpReceive(buffer, &from));
    EXPECT_EQ('b', buffer[udpDatagramSize - 1]);

    // The pair form takes its first value as milliseconds.
    EXPECT_TRUE(udpAnnounceStream.setRecvTimeoutPair(200, 0));
    auto start = Clock::now();
    // With nothing sent, udpReceive gives -1 after the 200 ms time-out; 180 allows for clock
    // slack.
    EXPECT_EQ(-1, udpReceive(buffer, &from));
    EXPECT_GE(msSince(start), 180);
    // Closes the program-wide socket so later tests bind it afresh.
    udpAnnounceStream.close();
}

TEST_F(UdpStream, FailedSendIsReportedUnlessQuiet) {
    fstream s(true);
    // 70000 bytes exceed the largest UDP datagram, so the send fails with EMSGSIZE.
    std::string tooBig(70000, 'x');
    EXPECT_FALSE(s.udpSendTo(ip("127.0.0.1"), 9, tooBig.data(), uint32_t(tooBig.size()), true));
    // Quiet: nothing is logged.
    EXPECT_TRUE(programLog().empty());
    EXPECT_FALSE(s.udpSendTo(ip("127.0.0.1"), 9, tooBig.data(), uint32_t(tooBig.size()), false));
    auto log = programLog();
    // Not quiet: two lines, first errno, then the peer, port, length and descriptor.
    ASSERT_EQ(2u, log.size());
    EXPECT_TRUE(logHas({log[0]}, "fstream ( 1078): -- ERROR -- errno " + std::to_string(EMSGSIZE)));
    EXPECT_TRUE(logHas({log[1]}, "fstream ( 1079): -- ERROR -- peer 0x0100007f, port 9, len 70000, fd "));
}

TEST(NetworkGuard, RefusesRealNetworksOutsideATestNamespace) {
    // Only the decision is checked here: nothing is sent from the host's namespace.
    unsetenv("FDK_TEST_NETNS");
    // Loopback addresses stay allowed up to 127.255.255.255.
    EXPECT_TRUE(platform::destinationAllowed(ip("127.0.0.1")));
    EXPECT_TRUE(platform::destinationAllowed(ip("127.255.255.255")));
    // Private, broadcast and public addresses and one just past the loopback range are all
    // refused.
    for (const char* outside : {"10.0.0.1", "192.168.1.255", "255.255.255.255", "8.8.8.8", "128.0.0.1"})
        EXPECT_FALSE(platform::destinationAllowed(ip(outside))) << outside;
    // Announcing some other namespace does not count.
    setenv("FDK_TEST_NETNS", "net:[1]", 1);
    EXPECT_FALSE(platform::destinationAllowed(ip("10.0.0.1")));
    unsetenv("FDK_TEST_NETNS");
}

TEST_F(UdpStream, BroadcastGoesToTheSubnetAddressInsideATestNamespace) {
    // A child process keeps the namespace change and the added address out of the test process.
    int code = inChild([] {
        // 77 and 78 mark a host without namespaces or without the ip tool, and become a skip
        // below.
        if (!platform::enterTestNetworkNamespace()) return 77;
        if (system("ip addr add 192.168.1.10/24 dev lo") != 0) return 78;
        // Bound to the subnet's broadcast address, the receiver sees only what is sent there.
        fstream receiver(true);
        if (!receiver.bindUdp(ip("192.168.1.255"), 47790)) return 1;
        fstream s(true);
        if (!s.broadcast(ip("192.168.1.10"), ip("255.255.255.0"), 47790, "\x01", 1)) return 2;
        uint8_t buffer[16];
        if (receiver.waitReadable(1, 0) != 1) return 3;
        if (recv(receiver.fd, buffer, sizeof buffer, 0) != 1) return 4;
        // Without the announcement the same namespace is refused.
        unsetenv("FDK_TEST_NETNS");
        if (s.broadcast(ip("192.168.1.10"), ip("255.255.255.0"), 47790, "\x01", 1)) return 6;
        // Nothing arrives within the short wait.
        if (receiver.waitReadable(0, 200000) != 0) return 7;
        return 0;
    });
    if (code == 77 || code == 78) GTEST_SKIP() << "network namespaces are not available here";
    EXPECT_EQ(0, code);
    // The refused broadcast is the one report expected.
    EXPECT_EQ(std::vector<std::string>{"fstream:1100"}, internalErrors());
}

} // namespace
