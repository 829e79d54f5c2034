// The remote-control session of a terminal record: detaching a viewer over real pipes (also one that
// has gone), the answer written to it, the password field's bounded copy, use from a pipe reader and
// the UI thread at once, pipes closed once their last holder lets go, and the name of the stored
// password file.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "../terminals/recordTestSupport.h"
#include "viewerSession.h"

using rectest::macOf;

namespace {

class session : public rectest::recordTest {};

// An anonymous pipe; ends set to -1 are closed by someone else.
struct testPipe {
    int read = -1, write = -1;
    testPipe() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) == 0) read = ends[0], write = ends[1];
    }
    ~testPipe() {
        if (read >= 0) close(read);
        if (write >= 0) close(write);
    }
    // Everything that arrives until every write end is closed.
    std::string drain() const {
        std::string bytes;
        char buffer[256];
        for (ssize_t n; (n = ::read(read, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, size_t(n));
        return bytes;
    }
};

const char hash[] = "0123456789abcdef0123456789abcdef";

// The console's ends of both test pipes, handed to a viewerPipes that closes them from now on.
std::shared_ptr<viewerPipes> consoleEnds(testPipe& fromViewer, testPipe& toViewer) {
    auto pipes = std::make_shared<viewerPipes>(fromViewer.read, toViewer.write);
    fromViewer.read = toViewer.write = -1;
    return pipes;
}

// Whether the viewer's output pipe still has a reader: a write fails with EPIPE once it has none.
bool consoleStillReads(int viewerOutput) {
    signal(SIGPIPE, SIG_IGN);
    return write(viewerOutput, "", 1) == 1;
}

} // namespace

TEST_F(session, detachWritesOneZeroByteAndForgetsBothPipes) {
    terminal t(macOf("00:1A:2B:3C:4D:5E"));
    EXPECT_FALSE(detachDexlinkViewer(t)); // no viewer, nothing written
    testPipe toViewer, fromViewer;
    int readEnd = fromViewer.read, writeEnd = toViewer.write;
    t.session.attachPipes(consoleEnds(fromViewer, toViewer));
    EXPECT_TRUE(t.session.attached());
    EXPECT_EQ(t.session.readPipe(), readEnd);
    EXPECT_EQ(t.session.writePipe(), writeEnd);

    EXPECT_TRUE(detachDexlinkViewer(t));
    // The viewer sees the byte, then the end; with nobody else holding them both ends are closed.
    EXPECT_EQ(toViewer.drain(), std::string(1, '\0'));
    EXPECT_FALSE(consoleStillReads(fromViewer.write));
    EXPECT_FALSE(t.session.attached());
    EXPECT_EQ(t.session.readPipe(), noPipe);
    EXPECT_EQ(t.session.writePipe(), noPipe);
    EXPECT_FALSE(detachDexlinkViewer(t));
    EXPECT_FALSE(t.session.writeToViewer("*", 1));
}

TEST_F(session, aViewerThatHasGoneFailsTheWriteWithoutEndingTheConsole) {
    terminal t(macOf("00:1A:2B:3C:4D:5E"));
    testPipe toViewer, fromViewer;
    close(toViewer.read);
    toViewer.read = -1;
    t.session.attachPipes(consoleEnds(fromViewer, toViewer));
    EXPECT_FALSE(t.session.writeToViewer("*", 1));
    EXPECT_FALSE(detachDexlinkViewer(t));
    EXPECT_FALSE(t.session.attached());
}

TEST_F(session, passwordAnswerAndBoundedCopy) {
    terminal t(macOf("00:1A:2B:3C:4D:5E"));
    char out[remotePasswordSize];
    EXPECT_FALSE(t.session.getPassword(out));
    EXPECT_STREQ(out, "");

    struct {
        const char* source;
        const char* kept;
    } cases[] = {
        {hash, hash},
        {"abc", "abc"},
        {"0123456789abcdef0123456789abcdef0", ""}, // 33 characters: no room for the NUL
        {nullptr, ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        t.session.copyPassword33(hash);
        t.session.copyPassword33(c.source);
        t.session.getPassword(out);
        EXPECT_STREQ(out, c.kept) << (c.source ? c.source : "null");
        EXPECT_EQ(t.session.hasPassword(), c.kept[0] != 0);
    }

    t.session.copyPassword33(hash);
    testPipe toViewer, fromViewer;
    t.session.attachPipes(consoleEnds(fromViewer, toViewer));
    char answer[1 + remotePasswordSize] = {'*'};
    ASSERT_TRUE(t.session.getPassword(answer + 1));
    EXPECT_TRUE(t.session.writeToViewer(answer, sizeof answer));
    t.session.clearPassword();
    EXPECT_FALSE(t.session.hasPassword());
    EXPECT_TRUE(detachDexlinkViewer(t));
    EXPECT_EQ(toViewer.drain(), "*" + std::string(hash) + std::string(2, '\0'));
}

// A pipe reader answers and clears while the UI thread detaches and starts viewers: every byte the
// viewers receive belongs to a whole answer or is a detach byte.
TEST_F(session, readerAndUiThreadShareTheSession) {
    terminal t(macOf("00:1A:2B:3C:4D:5E"));
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        char answer[1 + remotePasswordSize] = {'*'};
        while (!stop) {
            t.session.copyPassword33(hash);
            if (t.session.getPassword(answer + 1)) t.session.writeToViewer(answer, sizeof answer);
            if (t.session.readPipe() == noPipe) t.session.clearPassword();
        }
    });
    for (int start = 0; start < 200; ++start) {
        testPipe toViewer, fromViewer;
        // The viewer reads its input all the time, as a running viewer does: a pipe left full would
        // hold the reader's write, and with it the detach.
        std::string received;
        std::thread viewer([&] { received = toViewer.drain(); });
        t.session.attachPipes(consoleEnds(fromViewer, toViewer));
        std::this_thread::yield();
        EXPECT_TRUE(detachDexlinkViewer(t));
        viewer.join();
        ASSERT_FALSE(received.empty());
        EXPECT_EQ(received.back(), '\0');
        EXPECT_EQ((received.size() - 1) % (1 + remotePasswordSize), 0u) << start;
    }
    stop = true;
    reader.join();
}

// A pipe reader holds its viewer's pipes apart from the session: a newer start replaces them in the
// session, the old reader's end of the pipe stays readable until it lets go, and clearing by the old
// pipes leaves the newer session alone. A record that goes detaches its viewer and expires its lifetime.
TEST_F(session, pipesLiveAsLongAsTheirLastHolder) {
    auto t = std::make_unique<terminal>(macOf("00:1A:2B:3C:4D:5E"));
    testPipe toOld, fromOld, toNew, fromNew;
    std::shared_ptr<viewerPipes> old = consoleEnds(fromOld, toOld);
    t->session.attachPipes(old);
    EXPECT_TRUE(t->session.holds(old.get()));

    EXPECT_TRUE(detachDexlinkViewer(*t));
    std::shared_ptr<viewerPipes> newer = consoleEnds(fromNew, toNew);
    t->session.attachPipes(newer);
    EXPECT_TRUE(old->detached());
    EXPECT_TRUE(consoleStillReads(fromOld.write)); // the old reader still reads
    EXPECT_FALSE(old->writeAll("*", 1));
    t->session.clearPipes(old.get());
    EXPECT_TRUE(t->session.holds(newer.get()));
    old.reset();
    EXPECT_FALSE(consoleStillReads(fromOld.write));

    std::weak_ptr<const void> lifetime = t->session.lifetime();
    EXPECT_FALSE(lifetime.expired());
    t.reset();
    EXPECT_TRUE(lifetime.expired());
    EXPECT_EQ(toNew.drain(), std::string(1, '\0'));
    EXPECT_TRUE(consoleStillReads(fromNew.write)); // held by its reader
    newer.reset();
    EXPECT_FALSE(consoleStillReads(fromNew.write));
}

TEST_F(session, storedPasswordFileIsNamedByTheMacInTheKeysFolder) {
    char16_t path[260];
    ASSERT_TRUE(dexlinkPasswordFile(macOf("00:1a:2b:3c:4d:5e"), path));
    EXPECT_EQ(toNativePath(path), data("keys/00.1A.2B.3C.4D.5E.dexlinkpassword"));

    installFolders.loaded = false;
    installFolders.path[folderKeys].clear();
    EXPECT_FALSE(dexlinkPasswordFile(macOf("00:1A:2B:3C:4D:5E"), path));
    EXPECT_EQ(path[0], 0);
    EXPECT_EQ(internalErrors().size(), 1u);
}
