#include "mailslot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "childProcess.h"
#include "localName.h"
#include "platformRoot.h"
#include "programEnd.h"
#include "testsupport.h"
#include "waitUntil.h"

using namespace platform;

namespace {

// The bounds of the tests' waits, so that a fault fails a test instead of hanging it: what must come
// comes within mustCome; a wait the test must still find waiting when it acts is given outlasted.
const uint32_t mustCome = uint32_t(fdktest::arrival.count());
const uint32_t outlasted = uint32_t(fdktest::programStart.count());

// The forked child's exit code, or -1 when it did not end in time.
int childExit(pid_t child) {
    int code = -1;
    return platform::waitChild(child, int(mustCome), code) ? code : -1;
}

class Mailslot : public ::testing::Test {
  protected:
    fdktest::TempDir dir;
    platformRootScope root{dir.path()};

    static std::string readOne(mailslot* slot, uint32_t timeoutMs = mustCome) {
        char buffer[512];
        int n = mailslotRead(slot, buffer, sizeof buffer, timeoutMs);
        return n < 0 ? "<error " + std::to_string(errno) + ">" : std::string(buffer, size_t(n));
    }
    // The socket's path of a mailslot name, whose lock file is "<path>.lock".
    static std::string socketOf(const char* name) { return platform::localSocketPath(name, "", "mailslot"); }
};

TEST_F(Mailslot, MessagesArriveWholeAndInOrder) {
    mailslot* slot = mailslotCreate("\\\\.\\mailslot\\FDKInstance", 128);
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(mailslotWrite("fdkinstance", "kill", 4));
    EXPECT_TRUE(mailslotWrite("\\\\.\\MAILSLOT\\FDKINSTANCE", "12", 2));
    EXPECT_TRUE(mailslotWrite("FDKInstance", "", 0));
    // A look at the next message leaves it for the read.
    EXPECT_EQ(mailslotPeek(slot, mustCome), 4);
    EXPECT_EQ(mailslotPeek(slot, mustCome), 4);
    EXPECT_EQ(readOne(slot), "kill");
    EXPECT_EQ(readOne(slot), "12");
    EXPECT_EQ(readOne(slot), "");
    EXPECT_EQ(mailslotPeek(slot, 0), -1);
    EXPECT_EQ(errno, ETIMEDOUT);

    struct stat st;
    ASSERT_EQ(stat((dir.path() + "run/mailslot").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(fdktest::fileExists(dir.path() + "run/mailslot/fdkinstance"));
    mailslotClose(slot);
}

TEST_F(Mailslot, NameExistsExactlyWhileItsReaderIsOpen) {
    EXPECT_FALSE(mailslotWrite("NVDHCPLogging", "8", 1)) << "no reader yet";
    mailslot* slot = mailslotCreate("NVDHCPLogging", 128);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(mailslotCreate("nvdhcplogging", 128), nullptr);
    EXPECT_EQ(errno, EEXIST);

    pid_t child = fork();
    if (child == 0) _exit(mailslotCreate("NVDHCPLogging", 128) == nullptr && errno == EEXIST ? 0 : 1);
    EXPECT_EQ(childExit(child), 0) << "a reader in another process";

    mailslotClose(slot);
    EXPECT_FALSE(mailslotWrite("NVDHCPLogging", "8", 1)) << "reader closed";

    // A reader that dies without closing leaves its socket file behind; the name is free all the same.
    child = fork();
    if (child == 0) _exit(mailslotCreate("NVDHCPLogging", 128) ? 0 : 1);
    ASSERT_EQ(childExit(child), 0);
    EXPECT_FALSE(mailslotWrite("NVDHCPLogging", "8", 1));
    slot = mailslotCreate("NVDHCPLogging", 128);
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(mailslotWrite("NVDHCPLogging", "8", 1));
    EXPECT_EQ(readOne(slot), "8");
    mailslotClose(slot);
}

// The look for a holder takes nothing: a writer still reaches the reader it found.
TEST_F(Mailslot, AHeldNameIsSeenWithoutTakingIt) {
    EXPECT_FALSE(mailslotHeld("FDKInstance")) << "no reader yet";
    mailslot* slot = mailslotCreate("FDKInstance", 128);
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(mailslotHeld("\\\\.\\mailslot\\fdkinstance"));
    EXPECT_TRUE(mailslotWrite("FDKInstance", "7", 1)) << "the look took nothing from the reader";
    EXPECT_EQ(readOne(slot), "7");
    mailslotClose(slot);
    EXPECT_FALSE(mailslotHeld("FDKInstance")) << "reader closed";
    pid_t child = fork();
    if (child == 0) _exit(mailslotCreate("FDKInstance", 128) ? 0 : 1);
    ASSERT_EQ(childExit(child), 0);
    EXPECT_FALSE(mailslotHeld("FDKInstance")) << "a reader that died holds nothing";
}

// The name is held from the instant its holder has it until the last holder lets go, across a hand-over
// too: the copy handed the name holds it from the word that came with it, before it makes its reader.
// A holder of the build before, which takes only the flock, is seen by its bound reader; it and a holder
// of this build keep each other out. Its receiver of this build is seen from the word on too, as it
// takes the open file's lock through the descriptor that came with it.
TEST_F(Mailslot, AHolderIsSeenFromTheWordThatHandsItTheName) {
    std::string path = socketOf("FDKInstance");
    mailslot* holder = nullptr;
    mailslot* receiver = mailslotCreate("FDKReceiver", 128);
    ASSERT_NE(nullptr, receiver);
    ownedDescriptor handed;
    mailslot* taken = nullptr;
    int oldLock = -1, oldReader = -1;
    auto holdAsTheBuildBefore = [&] {
        oldLock = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_EQ(0, flock(oldLock, LOCK_EX | LOCK_NB));
        oldReader = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = platform::localSocketAddress(path);
        unlink(path.c_str()); // left by a reader before, as its bind does
        ASSERT_EQ(0, bind(oldReader, reinterpret_cast<sockaddr*>(&address), sizeof address));
    };
    struct step {
        const char* what;
        std::function<void()> act;
        bool held;
    } steps[] = {
        {"a reader",
         [&] {
             holder = mailslotCreate("FDKInstance", 128);
             int other = open((path + ".lock").c_str(), O_RDWR | O_CLOEXEC);
             EXPECT_NE(0, flock(other, LOCK_EX | LOCK_NB)) << "a copy of the build before took the name too";
             close(other);
         },
         true},
        {"handed off, its receiver without its reader yet",
         [&] {
             int hold = mailslotNameHold(holder);
             ASSERT_TRUE(mailslotWriteWith("FDKReceiver", "take", 4, &hold, 1));
             char word[16];
             int count = 0;
             ASSERT_EQ(4, mailslotReadWith(receiver, word, sizeof word, &handed, &count, 1));
             ASSERT_EQ(1, count);
             mailslotHandOff(holder);
             ASSERT_FALSE(mailslotWrite("FDKInstance", "x", 1)) << "the name still has a reader";
         },
         true},
        {"taken over by its receiver", [&] { taken = mailslotTakeOver("FDKInstance", 128, std::move(handed)); }, true},
        {"let go by everyone", [&] { mailslotClose(taken); }, false},
        {"held by a holder of the build before: its flock and its bound reader",
         [&] {
             holdAsTheBuildBefore();
             EXPECT_EQ(nullptr, mailslotCreate("FDKInstance", 128))
                 << "taken beside a holder of the build before";
         },
         true},
        {"let go by the holder of the build before",
         [&] {
             close(oldReader);
             close(oldLock);
         },
         false},
        {"handed its flock alone by a holder of the build before, which let go, its receiver without its "
         "reader yet",
         [&] {
             holdAsTheBuildBefore();
             ASSERT_TRUE(mailslotWriteWith("FDKReceiver", "take", 4, &oldLock, 1));
             char word[16];
             int count = 0;
             ASSERT_EQ(4, mailslotReadWith(receiver, word, sizeof word, &handed, &count, 1));
             ASSERT_EQ(1, count);
             EXPECT_TRUE(mailslotHoldHanded("FDKInstance", handed.get()));
             close(oldReader);
             close(oldLock);
         },
         true},
        {"taken over by that receiver",
         [&] { taken = mailslotTakeOver("FDKInstance", 128, std::move(handed)); }, true},
        {"let go by that receiver", [&] { mailslotClose(taken); }, false},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        if (HasFatalFailure()) break;
        EXPECT_EQ(s.held, mailslotHeld("FDKInstance"));
    }
    mailslotClose(receiver);
}

// What someone put where the look reads is no holder: a link to a held lock file is not followed, a pipe
// holds no look. Nor is anything but a reader at the socket's place.
TEST_F(Mailslot, ALookNeitherFollowsNorWaitsOnWhatWasPutInItsPlace) {
    std::string folder = dir.path() + "run/mailslot/";
    std::string path = socketOf("FDKInstance");
    std::string other = socketOf("FDKOther");
    int otherHeld = platform::takeNameLock(other);
    ASSERT_GE(otherHeld, 0);
    struct place {
        const char* what;
        std::string file;
        std::function<bool(const std::string&)> make;
    } places[] = {
        {"a link to a held lock file as the lock file", path + ".lock",
         [&](const std::string& f) { return symlink((other + ".lock").c_str(), f.c_str()) == 0; }},
        {"a pipe as the lock file", path + ".lock",
         [](const std::string& f) { return mkfifo(f.c_str(), 0600) == 0; }},
        {"a plain file as the socket", path,
         [](const std::string& f) { return fdktest::writeFile(f, "128\n"), true; }},
        {"a pipe as the socket", path, [](const std::string& f) { return mkfifo(f.c_str(), 0600) == 0; }},
    };
    for (const place& p : places) {
        SCOPED_TRACE(p.what);
        ASSERT_TRUE(p.make(p.file));
        // A look held by a pipe is let go by a writer.
        fdktest::watchdog guard(fdktest::arrival,
                                [&] { close(open(p.file.c_str(), O_WRONLY | O_NONBLOCK)); });
        EXPECT_FALSE(mailslotHeld("FDKInstance"));
        guard.finish();
        EXPECT_FALSE(guard.fired()) << "the look waited";
        unlink(p.file.c_str());
    }
    platform::releaseNameLock(other, otherHeld);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// A copy taking the name while another looks is never refused for the look: the look takes nothing, not
// for an instant.
TEST_F(Mailslot, ALookNeverRefusesACopyTakingTheName) {
    std::string path = socketOf("FDKInstance");
    std::atomic<bool> done{false};
    std::atomic<int> looks{0};
    std::vector<std::thread> lookers;
    for (int t = 0; t < 3; ++t)
        lookers.emplace_back([&] {
            while (!done) {
                mailslotHeld("FDKInstance");
                ++looks;
            }
        });
    EXPECT_TRUE(fdktest::waitUntil([&] { return looks > 0; })) << "no look ran";
    int refused = 0;
    const int takes = 20000;
    for (int i = 0; i < takes; ++i) {
        int lock = platform::takeNameLock(path);
        if (lock < 0) {
            ++refused;
            continue;
        }
        platform::releaseNameLock(path, lock);
    }
    done = true;
    for (std::thread& t : lookers)
        t.join();
    EXPECT_EQ(0, refused) << "of " << takes << " takes, while " << looks << " looks ran";
}

// Whose the name is, as the demonstration asks of its console: a process holds it through its reader or a
// descriptor handed to it, never through an open of the lock file without the lock, nor once it ended.
TEST_F(Mailslot, AProcessHoldsTheNameThroughItsReaderOrADescriptorHandedToIt) {
    mailslot* receiver = mailslotCreate("FDKReceiver", 128);
    ASSERT_NE(nullptr, receiver);
    EXPECT_FALSE(mailslotHeldBy("FDKInstance", getpid())) << "no reader";
    int go[2];
    ASSERT_EQ(0, pipe2(go, O_CLOEXEC));
    pid_t child = fork();
    if (child == 0) {
        // Holds the name until told to hand it over to the test's process, then ends.
        mailslot* slot = mailslotCreate("FDKInstance", 128);
        int hold = slot ? mailslotNameHold(slot) : -1;
        char c;
        if (!slot || read(go[0], &c, 1) != 1 || !mailslotWriteWith("FDKReceiver", "take", 4, &hold, 1)) _exit(1);
        mailslotHandOff(slot);
        _exit(0);
    }
    close(go[0]);
    EXPECT_TRUE(fdktest::waitUntil([&] { return mailslotHeldBy("FDKInstance", child); })) << "its reader's process";
    int unlocked = open((dir.path() + "run/mailslot/fdkinstance.lock").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(unlocked, 0);
    EXPECT_FALSE(mailslotHeldBy("FDKInstance", getpid())) << "an open of the lock file without the lock";

    ASSERT_EQ(1, write(go[1], "g", 1));
    close(go[1]);
    ASSERT_EQ(4, mailslotPeek(receiver, mustCome));
    char word[16];
    ownedDescriptor handed;
    int count = 0;
    ASSERT_EQ(4, mailslotReadWith(receiver, word, sizeof word, &handed, &count, 1));
    ASSERT_EQ(1, count);
    ASSERT_EQ(0, childExit(child));
    EXPECT_TRUE(mailslotHeldBy("FDKInstance", getpid())) << "the descriptor handed over";
    EXPECT_FALSE(mailslotHeldBy("FDKInstance", child)) << "the process that handed it over and ended";
    handed.reset();
    EXPECT_FALSE(mailslotHeldBy("FDKInstance", getpid())) << "the handed descriptor closed";
    close(unlocked);
    mailslotClose(receiver);
}

TEST_F(Mailslot, AnOpenedWriterSendsToTheReaderItFound) {
    EXPECT_EQ(mailslotOpen("NVDHCPLogging"), nullptr) << "no reader";
    mailslot* slot = mailslotCreate("NVDHCPLogging", 8);
    ASSERT_NE(slot, nullptr);
    mailslotWriter* writer = mailslotOpen("\\\\.\\mailslot\\nvdhcplogging");
    ASSERT_NE(writer, nullptr);
    EXPECT_TRUE(mailslotSend(writer, "first", 5));
    EXPECT_TRUE(mailslotSend(writer, "second", 6));
    EXPECT_FALSE(mailslotSend(writer, "past the limit", 14));
    EXPECT_EQ(readOne(slot), "first");
    EXPECT_EQ(readOne(slot), "second");
    mailslotClose(slot);
    EXPECT_FALSE(mailslotSend(writer, "gone", 4)) << "the reader it found closed";
    slot = mailslotCreate("NVDHCPLogging", 8);
    ASSERT_NE(slot, nullptr);
    EXPECT_FALSE(mailslotSend(writer, "new", 3)) << "a new reader is not the one it found";
    mailslotCloseWriter(writer);
    mailslotClose(slot);
}

// A reader that is behind holds its writers until it takes their messages, so a burst larger than its
// queue is delivered whole and in order; a reader that takes nothing fails the write at the bound, which
// is told apart from a reader that is gone.
TEST_F(Mailslot, AWriterWaitsForRoomWhileItsReaderIsBehind) {
    mailslot* slot = mailslotCreate("NVDHCPLogging", 128);
    ASSERT_NE(slot, nullptr);
    int queue = std::stoi(fdktest::readFile("/proc/sys/net/unix/max_dgram_qlen"));
    const int burst = 3 * queue + 5;
    std::atomic<int> sent{0}, failed{0};
    std::thread writer([&] {
        for (int i = 0; i < burst; ++i) {
            std::string text = "m" + std::to_string(i);
            if (!mailslotWrite("NVDHCPLogging", text.data(), uint32_t(text.size()))) ++failed;
            ++sent;
        }
    });
    // The reader starts taking only once its queue is full.
    ASSERT_TRUE(fdktest::waitUntil([&] { return sent.load() > queue; }));
    for (int i = 0; i < burst; ++i) {
        std::string got = readOne(slot);
        EXPECT_EQ(got, "m" + std::to_string(i));
        if (got != "m" + std::to_string(i)) break;
    }
    writer.join();
    EXPECT_EQ(failed.load(), 0);

    // Nothing is taken now: the queue fills, and the next write fails at its bound.
    mailslotWriter* w = mailslotOpen("NVDHCPLogging");
    ASSERT_NE(w, nullptr);
    int queued = 0;
    while (mailslotSend(w, "x", 1, 0))
        ++queued;
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_GE(queued, queue);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(mailslotSend(w, "y", 1, 300));
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_FALSE(mailslotReaderMissing(errno));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    // A reader that goes while a write waits ends the wait: nobody reads any more.
    std::thread closer([&] { mailslotClose(slot); });
    EXPECT_FALSE(mailslotSend(w, "z", 1, outlasted));
    EXPECT_TRUE(mailslotReaderMissing(errno)) << errno;
    closer.join();
    mailslotCloseWriter(w);
}

// One message to several readers: a reader that takes nothing holds no other's message, and gets its own
// once it takes one. The program's end ends every wait at once, and sends after it do not wait.
TEST_F(Mailslot, ASendToSeveralReadersWaitsForEachBesideTheOthersUntilTheEnd) {
    mailslot* stuck = mailslotCreate("NVFTPLogging", 128);
    mailslot* reading = mailslotCreate("NVHTTPLogging", 128);
    ASSERT_NE(stuck, nullptr);
    ASSERT_NE(reading, nullptr);
    auto fill = [](const char* name) {
        mailslotWriter* w = mailslotOpen(name);
        while (mailslotSend(w, "x", 1, 0)) {
        }
        EXPECT_EQ(errno, ETIMEDOUT);
        mailslotCloseWriter(w);
    };
    fill("NVFTPLogging");
    mailslotWriter* writers[] = {mailslotOpen("NVFTPLogging"), mailslotOpen("NVHTTPLogging")};
    bool sent[2] = {};
    std::atomic<int> delivered{-1};
    std::thread sender([&] { delivered = mailslotSendEach(writers, sent, 2, "8", 1, outlasted); });
    EXPECT_EQ(readOne(reading), "8");
    EXPECT_EQ(delivered.load(), -1) << "still waits for the reader that takes nothing";
    EXPECT_EQ(readOne(stuck), "x");
    sender.join();
    EXPECT_EQ(delivered.load(), 2);
    EXPECT_TRUE(sent[0] && sent[1]);

    // The end comes while the send waits for room, and after it nothing waits.
    fill("NVFTPLogging");
    bool ended = true;
    int error = 0;
    std::thread waiting([&] {
        ended = mailslotSendEach(writers, sent, 1, "8", 1, outlasted) == 1;
        error = errno;
    });
    endProgram();
    waiting.join();
    EXPECT_FALSE(ended);
    EXPECT_EQ(error, ECANCELED);
    EXPECT_FALSE(mailslotSend(writers[0], "8", 1, mustCome));
    EXPECT_TRUE(mailslotSend(writers[1], "8", 1, mustCome)) << "a reader with room still gets it";
    resetProgramEnd();
    std::thread later([&] { ended = mailslotSend(writers[0], "8", 1, mustCome); });
    EXPECT_EQ(readOne(stuck), "x");
    later.join();
    EXPECT_TRUE(ended) << "sends wait again in a program started anew";
    for (mailslotWriter* w : writers)
        mailslotCloseWriter(w);
    mailslotClose(stuck);
    mailslotClose(reading);
}

TEST_F(Mailslot, OversizeMessagesNeverReachTheReader) {
    mailslot* slot = mailslotCreate("NVDHCPReceiver_77", 128);
    ASSERT_NE(slot, nullptr);
    std::string big(129, 'x'), fits(128, 'y');
    EXPECT_FALSE(mailslotWrite("NVDHCPReceiver_77", big.data(), uint32_t(big.size())));

    // A writer that ignores the announced maximum: the reader drops its message.
    int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = dir.path() + "run/mailslot/nvdhcpreceiver_77";
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(sendto(fd, big.data(), big.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address),
              ssize_t(big.size()));
    close(fd);
    EXPECT_TRUE(mailslotWrite("NVDHCPReceiver_77", fits.data(), uint32_t(fits.size())));
    EXPECT_EQ(readOne(slot), fits);

    // A buffer too small for a message leaves it queued.
    char small[4];
    EXPECT_TRUE(mailslotWrite("NVDHCPReceiver_77", "12345", 5));
    EXPECT_EQ(mailslotRead(slot, small, sizeof small, mustCome), -1);
    EXPECT_EQ(errno, EMSGSIZE);
    EXPECT_EQ(readOne(slot), "12345");
    mailslotClose(slot);
}

TEST_F(Mailslot, ReadsTimeOutOrEndWhenClosed) {
    mailslot* slot = mailslotCreate("FDK_5", 128);
    ASSERT_NE(slot, nullptr);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(readOne(slot, 60), "<error " + std::to_string(ETIMEDOUT) + ">");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));

    int result = 0, error = 0;
    fdktest::blockingCall readCall;
    std::thread reader([&] {
        char buffer[128];
        readCall.enter();
        result = mailslotRead(slot, buffer, sizeof buffer, outlasted);
        error = errno;
    });
    EXPECT_TRUE(readCall.waitUntilBlocked());
    mailslotClose(slot);
    reader.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, EBADF);
}

// A reader that takes no more keeps what was sent before and nothing after, with no send in between
// that looks sent and is never read: a writer that was still waiting for room when it stopped taking is
// told it failed, a writer that comes later finds nobody, and the read past the last message ends at
// once. The name stays the reader's until it closes.
TEST_F(Mailslot, AReaderThatTakesNoMoreKeepsWhatCameBeforeAndRefusesTheRest) {
    mailslot* slot = fdktest::fullMailslot("FDK_9");
    ASSERT_NE(slot, nullptr);
    bool late = true;
    int lateError = 0;
    fdktest::blockingCall sendCall;
    std::thread waiting([&] {
        mailslotWriter* writer = mailslotOpen("FDK_9");
        sendCall.enter();
        late = mailslotSend(writer, "late", 4, outlasted);
        lateError = errno;
        sendCall.leave();
        mailslotCloseWriter(writer);
    });
    EXPECT_TRUE(sendCall.waitUntilBlocked()) << "the queue had room";
    mailslotRefuse(slot);
    EXPECT_EQ(mailslotOpen("FDK_9"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(mailslotCreate("FDK_9", 128), nullptr) << "the name is still the reader's";
    int queued = 0;
    std::string message;
    while ((message = readOne(slot)) == "x")
        ++queued;
    EXPECT_GT(queued, 0);
    EXPECT_EQ(message, "<error " + std::to_string(EPIPE) + ">") << "a read past the last message";
    EXPECT_EQ(mailslotPeek(slot, mustCome), -1) << "a look past the last message";
    EXPECT_EQ(errno, EPIPE);
    waiting.join();
    EXPECT_FALSE(late) << "a send waiting for room when the reader stopped taking looked sent";
    EXPECT_EQ(lateError, EPIPE);
    EXPECT_TRUE(mailslotReaderMissing(lateError));
    mailslotClose(slot);
    slot = mailslotCreate("FDK_9", 128);
    EXPECT_NE(slot, nullptr) << "the name is free once the reader closed";
    mailslotClose(slot);
}

TEST_F(Mailslot, NamesThatCouldLeaveTheFolderAreRefused) {
    for (const char* name : {"", "..", "..\\x", "a/b", "\\\\.\\mailslot\\FDK_..\\x", "a b", ".hidden",
                             "\\\\.\\mailslot\\", "x\\y"}) {
        errno = 0;
        EXPECT_EQ(mailslotCreate(name, 128), nullptr) << name;
        EXPECT_EQ(errno, EINVAL) << name;
        EXPECT_FALSE(mailslotWrite(name, "x", 1)) << name;
    }
}

// A name whose socket path in its root's run/mailslot/ passes what a local socket's path may have is
// refused as too long, not as a name that is not allowed, by its reader and its writers alike, and leaves
// nothing behind; one that just fits works.
TEST_F(Mailslot, ANameTooLongForItsFolderIsToldAsSuch) {
    const char name[] = "\\\\.\\mailslot\\FDK_0123456789a";
    const std::string layout = "run/mailslot/fdk_0123456789a"; // below the root, in lower case
    const size_t fittingRoot = maxLocalSocketPath - layout.size();
    ASSERT_LT(dir.path().size(), fittingRoot);
    for (size_t over : {0, 1, 5}) {
        SCOPED_TRACE(over);
        std::string root = dir.path() + std::string(fittingRoot + over - dir.path().size() - 1, 'r') + "/";
        setPlatformRoot(root);
        EXPECT_EQ(mailslotNameExcess(name), over);
        errno = 0;
        mailslot* slot = mailslotCreate(name, 128);
        if (over == 0) {
            ASSERT_NE(slot, nullptr) << strerror(errno);
            EXPECT_TRUE(mailslotWrite(name, "x", 1));
            EXPECT_EQ(readOne(slot), "x");
            mailslotClose(slot);
            continue;
        }
        EXPECT_EQ(slot, nullptr);
        EXPECT_EQ(errno, ENAMETOOLONG);
        errno = 0;
        EXPECT_EQ(mailslotOpen(name), nullptr);
        EXPECT_EQ(errno, ENAMETOOLONG);
        EXPECT_FALSE(mailslotHeld(name));
        EXPECT_FALSE(std::filesystem::exists(root + "run/mailslot")) << "a folder was made for nothing";
    }
    setPlatformRoot(dir.path());
}

TEST_F(Mailslot, ClosedReadersLeaveNoFileAndANameNeverHasTwoReaders) {
    // Names used once, as the replies to queries are, leave nothing behind.
    const std::string folder = dir.path() + "run/mailslot";
    for (int i = 0; i < 20; ++i) {
        std::string name = "NVDHCPReceiver_" + std::to_string(i);
        mailslot* slot = mailslotCreate(name.c_str(), 128);
        ASSERT_NE(slot, nullptr);
        mailslotClose(slot);
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder));

    // Readers of one name coming and going on several threads: while one holds the name no other
    // does, and what is written to the name reaches the one that holds it.
    std::atomic<int> holders{0}, most{0}, taken{0}, wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                mailslot* slot = mailslotCreate("FDKShared", 128);
                if (!slot) {
                    wrong += errno != EEXIST;
                    continue;
                }
                int now = ++holders;
                for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {}
                ++taken;
                std::string token = std::to_string(t) + "." + std::to_string(i);
                wrong += !mailslotWrite("FDKShared", token.data(), uint32_t(token.size())) ||
                         readOne(slot) != token;
                --holders;
                mailslotClose(slot);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(most, 1);
    EXPECT_GT(taken, 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// A name handed over with the descriptor that holds it is never free: not while its holder closes its
// reader, not after. The receiver makes its reader of the name with that descriptor, and messages to the
// name reach it. A descriptor that does not hold the name (another open file of its lock file, or any
// other file) makes no reader, and a message read without asking for descriptors leaves none open. A
// name handed to nobody is freed as a closed reader frees it.
TEST_F(Mailslot, ANameHandedOverIsNeverFree) {
    mailslot* holder = mailslotCreate("FDKHanded", 128);
    mailslot* receiver = mailslotCreate("FDKReceiver", 128);
    ASSERT_NE(nullptr, holder);
    ASSERT_NE(nullptr, receiver);
    int hold = mailslotNameHold(holder);
    ASSERT_TRUE(mailslotWriteWith("FDKReceiver", "take", 4, &hold, 1));
    char word[16];
    ownedDescriptor handed[2];
    int count = 0;
    ASSERT_EQ(4, mailslotReadWith(receiver, word, sizeof word, handed, &count, 2));
    ASSERT_EQ(1, count);
    mailslotHandOff(holder);
    EXPECT_EQ(nullptr, mailslotCreate("FDKHanded", 128)) << "the name was free once its holder let go";
    EXPECT_EQ(EEXIST, errno);

    // Not the holder's open file: another open of the lock file, and a file of nothing.
    std::string lockPath = dir.path() + "run/mailslot/fdkhanded.lock";
    const std::pair<const char*, int> strangers[] = {
        {"another open of the lock file", open(lockPath.c_str(), O_RDWR | O_CLOEXEC)},
        {"another file", open("/dev/null", O_RDWR | O_CLOEXEC)},
    };
    for (const auto& [what, fd] : strangers) {
        SCOPED_TRACE(what);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(nullptr, mailslotTakeOver("FDKHanded", 128, ownedDescriptor(fd)));
        EXPECT_EQ(EPERM, errno);
    }

    mailslot* taken = mailslotTakeOver("FDKHanded", 128, std::move(handed[0]));
    ASSERT_NE(nullptr, taken) << std::strerror(errno);
    EXPECT_EQ(nullptr, mailslotCreate("FDKHanded", 128));
    ASSERT_TRUE(mailslotWrite("FDKHanded", "here", 4));
    EXPECT_EQ("here", readOne(taken));

    // Descriptors that come with a message read plainly are closed, not left to pile up.
    int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    close(probe);
    int sent = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(mailslotWriteWith("FDKReceiver", "more", 4, &sent, 1));
    close(sent);
    EXPECT_EQ("more", readOne(receiver));
    int next = open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(probe, next) << "a descriptor that came with a message was left open";
    close(next);

    mailslotClose(taken);
    mailslotClose(receiver);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() + "run/mailslot"));

    // Handed to nobody (the receiver went without it): the name is freed, and nothing of it is left.
    mailslot* unheld = mailslotCreate("FDKHanded", 128);
    ASSERT_NE(nullptr, unheld);
    mailslotHandOff(unheld);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() + "run/mailslot"));
    mailslot* again = mailslotCreate("FDKHanded", 128);
    EXPECT_NE(nullptr, again) << "a name handed to nobody stayed held";
    mailslotClose(again);
}

} // namespace
