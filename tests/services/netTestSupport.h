// Support of the tests on real sockets: a child process in a network namespace of its own (the
// console's side), a second namespace joined to it by a veth pair where the peers run (the terminal
// simulator, dnsmasq), the console's data folder and signing key, and the two windows that take the
// application messages (the main window and the log window).
//
// Everything of a test runs in the child: gtest failures there print as they happen and make the
// child's exit code 1. The namespaces have no names: they vanish with their processes, on every path.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../terminals/identityTestSupport.h"
#include "MAC.h"
#include "allocator.h"
#include "appMessage.h"
#include "installPaths.h"
#include "loggingRecord.h"
#include "netGuard.h"
#include "platformRoot.h"
#include "registry.h"
#include "simulatorNetwork.h"
#include "terminalMessages.h"
#include "terminalSignature.h"
#include "testsupport.h"
#include "waitUntil.h"
#include "window.h"

namespace nettest {

constexpr int unavailable = 77;
// The seed of the test key pair; the console's setting holds its public key.
inline const uint8_t testSeed[32] = {0x5e, 0xed, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                     15,   16,   17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
// Bytes as lower-case hex digits.
inline std::string toHex(const uint8_t* bytes, size_t n) {
    std::string hex;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        snprintf(b, sizeof b, "%02x", bytes[i]);
        hex += b;
    }
    return hex;
}
inline std::string testSeedHex() {
    return toHex(testSeed, sizeof testSeed);
}
inline termsim::signingKey testKey() {
    termsim::signingKey key;
    key.fromSeed(testSeed);
    return key;
}

using idtest::macOf;

inline uint32_t ipOf(const char* text) {
    uint32_t ip = 0;
    inet_pton(AF_INET, text, &ip);
    return ip;
}

// Runs `body` in a child process inside a new network namespace with loopback up. The result:
// 0 when the body passed, `unavailable` when namespaces cannot be made here, else a failure.
inline int inConsoleNamespace(const std::function<void()>& body) {
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (!platform::enterTestNetworkNamespace()) _exit(unavailable);
        body();
        fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

#define RUN_IN_NAMESPACE(...)                                                                                \
    do {                                                                                                     \
        int code_ = nettest::inConsoleNamespace(__VA_ARGS__);                                                \
        if (code_ == nettest::unavailable) GTEST_SKIP() << "network namespaces are not available here";      \
        EXPECT_EQ(0, code_) << "the test's child process failed (its messages are above)";                   \
    } while (0)

using termsim::peerNamespace;
using termsim::waitForFile;

inline pid_t startSimulator(peerNamespace& peers, const std::string& folder, std::vector<std::string> args) {
    return termsim::startSimulator(peers, std::string(FDK_TOOLS_DIR) + "fdk_terminal_sim", folder,
                                   std::move(args));
}

// The main window and the log window of a test: they take the application messages, keep what came
// and free the payloads as the real windows do.
class consoleWindows {
  public:
    consoleWindows() {
        platform::registerClass(platform::windowClass{u"NetTestWindow", 0, proc});
        instance = this;
        main = platform::createWindow(0, u"NetTestWindow", u"main", platform::WS_POPUP, 0, 0, 10, 10, nullptr,
                                      nullptr);
        log = platform::createWindow(0, u"NetTestWindow", u"log", platform::WS_POPUP, 0, 0, 10, 10, nullptr,
                                     nullptr);
        mainWindowHandle = main;
        logWindowHandle = log;
        loggingRecordsReset(); // a new log window: nothing waits for it yet
    }
    ~consoleWindows() {
        mainWindowHandle = nullptr;
        logWindowHandle = nullptr;
        instance = nullptr;
    }
    consoleWindows(const consoleWindows&) = delete;
    consoleWindows& operator=(const consoleWindows&) = delete;

    std::vector<std::string> noticed() { return locked(notices); }
    std::vector<std::string> ended() { return locked(ends); }
    // The kind-2 lines (by MAC), as "<MAC> <text>".
    std::vector<std::string> lines() { return locked(logLines); }

    HWND main = nullptr, log = nullptr;

  private:
    std::vector<std::string> locked(const std::vector<std::string>& v) {
        std::lock_guard<std::mutex> g(lock);
        return v;
    }
    static std::string macText(const uint8_t* b) {
        char text[macTextSize];
        return macToTextCase(text, false, b);
    }
    static LRESULT proc(HWND h, UINT message, WPARAM w, LPARAM l) {
        consoleWindows* self = instance;
        if (self && (message == terminalNotice || message == logConnectionEnded)) {
            auto* mac = reinterpret_cast<uint8_t*>(l);
            std::lock_guard<std::mutex> g(self->lock);
            (message == terminalNotice ? self->notices : self->ends).push_back(macText(mac));
            fdkheap::release(mac);
            return 0;
        }
        if (self && message == logRecord) {
            auto* record = reinterpret_cast<uint8_t*>(l);
            loggingRecordTaken(record); // as the log window does: its senders wait for room
            if (record[0] == loggingRecordByMac) {
                std::lock_guard<std::mutex> g(self->lock);
                self->logLines.push_back(macText(record + 1) + " " +
                                         reinterpret_cast<const char*>(record + loggingRecordMacHeader));
            }
            fdkheap::release(record);
            return 0;
        }
        return platform::defWindowProc(h, message, w, l);
    }

    static inline consoleWindows* instance = nullptr;
    std::mutex lock;
    std::vector<std::string> notices, ends, logLines;
};

// A test with its own data folder, platform root and logs (those of the identity tests) and the
// installation's signing key.
class consoleTest : public idtest::identityTest {
  protected:
    void SetUp() override {
        identityTest::SetUp();
        termsim::signingKey signing = testKey();
        platform::regKey* key = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
        platform::regSetValue(key, "TerminalSignaturePublicKey", platform::REG_BINARY, signing.publicKey, 32);
        platform::regCloseKey(key);
        forgetTerminalSignatureKey();
    }
    void TearDown() override {
        forgetTerminalSignatureKey();
        identityTest::TearDown();
    }

    std::string item(const char* macText, const char* name) const {
        return fdktest::readFile(folderOf(macText) + name);
    }
    bool logged(const std::string& text) const {
        for (const std::string& line : programLog())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

} // namespace nettest
