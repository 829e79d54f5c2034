// Helpers of the remote-control tests: an installation of the test's own with the stored-secret
// settings and the viewer simulator as bin/dexlink, a main window and a log window on the test's
// thread (the UI thread), the scripted desktop, a virtual clock, answers typed into the password windows,
// the simulator's scripts and transcripts, the python reference of the cipher, and open descriptors.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../terminals/recordTestSupport.h"
#include "allocator.h"
#include "appMessage.h"
#include "childProcess.h"
#include "clock.h"
#include "dexlinkSessions.h"
#include "engineInput.h"
#include "htmlayout.h"
#include "loggingRecord.h"
#include "masterPassword.h"
#include "passwordWindows.h"
#include "platformRoot.h"
#include "registry.h"
#include "scriptedDesktop.h"
#include "storedPasswords.h"
#include "storedSecrets.h"
#include "testsupport.h"
#include "waitUntil.h"
#include "window.h"

namespace remotetest {

using fdktest::openDescriptors;
using rectest::ipOf;
using rectest::macOf;

// The installation values of these tests; no real installation uses them.
constexpr uint8_t testSeparator = 0x3A;
const uint8_t testSalt[8] = {0x9C, 0x41, 0x07, 0xE2, 0x5B, 0x10, 0xD3, 0x6F};
const char* const testPassphrase = "FixturePhrase15";

inline std::string hex(const void* data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}
inline std::string hex(const std::string& s) {
    return hex(s.data(), s.size());
}

// The hashed-password text of a typed password.
inline std::string hashText(const std::string& typed) {
    char text[33];
    if (!passwordHashText(reinterpret_cast<const uint8_t*>(typed.data()), uint32_t(typed.size()), text))
        return "refused";
    return text;
}

// What the log window received: (MAC text, line).
struct loggedLine {
    std::string mac;
    std::string text;
    bool operator==(const loggedLine&) const = default;
};

class remoteTest : public rectest::recordTest {
  protected:
    void SetUp() override {
        rectest::recordTest::SetUp();
        platform::resetWindowing();
        platform::setClock(&clock);
        platform::regKey* key = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
        platform::regSetDwordValue(key, "PasswordHashSeparator", testSeparator);
        platform::regSetValue(key, "StoredSecretSalt", platform::REG_BINARY, testSalt, 8);
        platform::regSetString(key, "StoredSecretPassphrase", testPassphrase);
        platform::regCloseKey(key);
        dexlinkSettings = dexlinkSaveSettings{};
        clearDexlinkMasterKey();

        // The viewer is the simulator, found in the installation's bin folder; the windows' styles and
        // pictures are our skin's.
        std::filesystem::create_directories(install->bin());
        std::filesystem::create_directory_symlink(FDK_SKIN_DIR, install->bin() + "skin");
        std::filesystem::create_symlink(FDK_TOOLS_DIR "fdk_viewer_sim", install->bin() + "dexlink");
        scripts = dir.path() + "viewer/";
        std::filesystem::create_directories(scripts);
        setenv("FDK_VIEWER_SCRIPT", scripts.c_str(), 1);
        setenv("FDK_PLATFORM_ROOT", platform::platformRoot().c_str(), 1);

        platform::registerClass(platform::windowClass{u"TestMain", 0, recordingProc, 0, 0});
        mainWindow = platform::createWindow(0, u"TestMain", u"main", platform::WS_POPUP, 100, 100, 1200, 800,
                                            nullptr, this);
        logWindow =
            platform::createWindow(0, u"TestMain", u"log", platform::WS_POPUP, 0, 0, 10, 10, nullptr, this);
        mainWindowHandle = mainWindow;
        logWindowHandle = logWindow;
        uiThread = platform::currentThreadId();
    }

    void TearDown() override {
        // Every reader ends once its viewer has gone; none may outlive the test.
        EXPECT_TRUE(fdktest::pumpUntil([] { return runningDexlinkReaders() == 0; }))
            << "a pipe reader is still running";
        endDexlinkReaders();
        platform::endChildReapers();
        EXPECT_TRUE(passwordAnswers.empty()) << "a password window did not come";
        EXPECT_TRUE(masterAnswers.empty()) << "a master-password window did not come";
        mainWindowHandle = nullptr;
        logWindowHandle = nullptr;
        clearDexlinkMasterKey();
        platform::resetWindowing();
        platform::setClock(nullptr);
        unsetenv("FDK_VIEWER_SCRIPT");
        unsetenv("FDK_PLATFORM_ROOT");
        // No password, hash or secret of the installation in the program log.
        for (const std::string& line : programLog()) {
            EXPECT_EQ(std::string::npos, line.find(testPassphrase)) << line;
            for (const std::string& secret : secrets)
                EXPECT_EQ(std::string::npos, line.find(secret)) << line;
        }
        rectest::recordTest::TearDown();
    }

    // ---- the simulator
    void script(const std::string& address, int invocation, const std::string& steps) {
        fdktest::writeFile(scripts + address + "." + std::to_string(invocation) + ".script", steps);
    }
    std::string transcriptPath(const std::string& address, int invocation) const {
        return scripts + address + "." + std::to_string(invocation) + ".transcript";
    }
    // The transcript's lines after its "argv", "pid" and "fds" lines.
    std::vector<std::string> events(const std::string& address, int invocation) const {
        std::vector<std::string> lines;
        std::string all = fdktest::readFile(transcriptPath(address, invocation));
        for (size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string line = all.substr(start, end - start);
            if (line.rfind("argv ", 0) != 0 && line.rfind("pid ", 0) != 0 && line.rfind("fds ", 0) != 0)
                lines.push_back(line);
        }
        return lines;
    }
    std::string transcriptLine(const std::string& address, int invocation, const std::string& prefix) const {
        std::string all = fdktest::readFile(transcriptPath(address, invocation));
        for (size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
            if (all.compare(start, prefix.size(), prefix) == 0) return all.substr(start, end - start);
        return "";
    }
    bool started(const std::string& address, int invocation) const {
        return fdktest::fileExists(transcriptPath(address, invocation));
    }
    bool ended(const std::string& address, int invocation) const {
        std::vector<std::string> e = events(address, invocation);
        return !e.empty() && e.back().rfind("exit ", 0) == 0;
    }
    // Waits until the viewer has ended and its reader with it.
    bool sessionOver(const std::string& address, int invocation) {
        return fdktest::pumpUntil([&] { return ended(address, invocation) && runningDexlinkReaders() == 0; });
    }
    // Whether the open descriptors come back to `n`: the thread that waits for an ended viewer holds
    // one on it until it has seen the end.
    bool descriptorsBackTo(int n) {
        return fdktest::pumpUntil([&] { return openDescriptors() == n; });
    }
    static std::string answerOf(const std::string& hash) { return "answer 2a" + hex(hash) + "00"; }

    // ---- the password windows, answered through their pages as a user does: queued answers, each a
    // typed password or nullopt for the cancel button. A task on the UI thread watches for the windows
    // while answers are waiting; it runs inside their modal loops like the user's input.
    void answerPasswordWindows(std::deque<std::optional<std::string>> answers) {
        passwordAnswers = std::move(answers);
        startDriving();
    }
    void answerMasterWindows(std::deque<std::optional<std::string>> answers) {
        masterAnswers = std::move(answers);
        startDriving();
    }
    std::deque<std::optional<std::string>> passwordAnswers;
    std::deque<std::optional<std::string>> masterAnswers;
    std::function<void()> whilePasswordWindowIsOpen;
    int passwordWindows = 0;
    std::vector<bool> masterWindowModes;
    bool windowOffTheUiThread = false;
    bool windowsOverlapped = false;

    static constexpr UINT driveMessage = platform::WM_APP + 60;
    static constexpr UINT taskMessage = platform::WM_APP + 61;
    // Runs the task from the UI thread's next loop, a modal window's included.
    void later(std::function<void()> task) {
        auto* held = new std::function<void()>(std::move(task));
        if (!platform::postMessage(mainWindow, taskMessage, 0, reinterpret_cast<LPARAM>(held))) delete held;
    }
    void startDriving() {
        if (!driving) driving = platform::postMessage(mainWindow, driveMessage, 0, 0);
    }
    static HELEMENT findIn(HWND window, const std::string& selector) {
        HELEMENT root = nullptr, found = nullptr;
        HTMLayoutGetRootElement(window, &root);
        if (root)
            HTMLayoutSelectElements(
                root, selector.c_str(),
                [](HELEMENT he, void* param) {
                    *static_cast<HELEMENT*>(param) = he;
                    return true;
                },
                &found);
        return found;
    }
    // Types the password into the window's input and presses its enter button, or presses cancel.
    static void answer(HWND window, const char* input, const std::optional<std::string>& typed) {
        if (!typed) {
            EXPECT_TRUE(engine::click(findIn(window, "button#password_cancel")));
            return;
        }
        EXPECT_TRUE(
            engine::typeText(findIn(window, std::string("input#") + input), std::string_view(*typed)));
        EXPECT_TRUE(engine::click(findIn(window, "button#password_ok")));
    }
    void drive() {
        driving = false;
        int open = 0;
        HWND password = nullptr, master = nullptr;
        for (const platform::windowInfo& w : platform::listWindows()) {
            bool ours = w.className == u"DexlinkPasswordName" || w.className == u"NVMasterName";
            if (!ours || !w.visible) continue;
            ++open;
            windowOffTheUiThread |= w.threadId != uiThread;
            (w.className == u"NVMasterName" ? master : password) = w.hwnd;
        }
        windowsOverlapped |= open > 1;
        if (password && !passwordAnswers.empty()) {
            ++passwordWindows;
            if (whilePasswordWindowIsOpen) whilePasswordWindowIsOpen();
            std::optional<std::string> typed = passwordAnswers.front();
            passwordAnswers.pop_front();
            if (typed) secrets.push_back(hashText(*typed));
            answer(password, "DexlinkPassword", typed);
        } else if (master && !masterAnswers.empty()) {
            HELEMENT cancel = findIn(master, "button#password_cancel");
            const char* text = nullptr;
            HTMLayoutGetElementInnerText(cancel, &text);
            masterWindowModes.push_back(std::string(text ? text : "") == "Не знаю пароль шифрования паролей");
            std::optional<std::string> typed = masterAnswers.front();
            masterAnswers.pop_front();
            answer(master, "NVMaster", typed);
        }
        if (passwordAnswers.empty() && masterAnswers.empty()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        startDriving();
    }
    bool driving = false;

    // ---- the python reference (hashlib and the cryptography package)
    std::vector<std::string> reference(const std::vector<std::string>& requests) {
        return fdktest::secretsReference(requests, dir.path());
    }
    // Key material of each password.
    std::vector<std::string> referenceKeys(const std::vector<std::string>& passwords) {
        std::vector<std::string> requests;
        for (const std::string& p : passwords)
            requests.push_back("hash " + std::to_string(testSeparator) + " " + hex(p));
        return reference(requests);
    }
    // Ciphertexts, in bytes, of (key material in hex, plaintext) pairs.
    std::vector<std::string> referenceCiphers(const std::vector<std::pair<std::string, std::string>>& items) {
        std::vector<std::string> requests, out;
        for (const auto& [keyHex, plain] : items)
            requests.push_back("encrypt " + hex(testSalt, 8) + " " + keyHex + " " + hex(plain));
        for (const std::string& cipher : reference(requests)) {
            std::string bytes;
            for (size_t i = 0; i + 1 < cipher.size(); i += 2)
                bytes += char(std::stoi(cipher.substr(i, 2), nullptr, 16));
            out.push_back(bytes);
        }
        return out;
    }

    // ---- files
    std::string passwordFile(const char* macText) const {
        std::string name = macText;
        for (char& c : name)
            if (c == ':') c = '.';
        return data("keys/" + name + ".dexlinkpassword");
    }
    std::string keyCheckFile() const { return data("keys/dexlink_key.fdk"); }

    std::vector<platform::boxRecord> boxes() const { return desk.boxes(); }
    std::vector<std::u16string> boxTexts() const {
        std::vector<std::u16string> out;
        for (const auto& b : desk.boxes())
            out.push_back(b.text);
        return out;
    }

    static LRESULT recordingProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == platform::WM_CREATE)
            platform::setWindowData(h, reinterpret_cast<platform::createStruct*>(lParam)->createParams);
        auto* self = static_cast<remoteTest*>(platform::windowData(h));
        if (message == taskMessage && self) {
            std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lParam));
            (*task)();
            return 0;
        }
        if (message == driveMessage && self) {
            self->drive();
            return 0;
        }
        if (message == logRecord && self) {
            auto* record = reinterpret_cast<uint8_t*>(lParam);
            if (record[0] == loggingRecordByMac) {
                MAC mac;
                memcpy(mac.bytes, record + 1, 6);
                char text[18];
                self->logged.push_back(
                    loggedLine{mac.macToTextInto(text, false), reinterpret_cast<char*>(record + 7)});
            }
            fdkheap::release(record);
            return 0;
        }
        return platform::defWindowProc(h, message, wParam, lParam);
    }

    platform::scriptedDesktop desk;
    platform::VirtualClock clock;
    HWND mainWindow = nullptr;
    HWND logWindow = nullptr;
    uint32_t uiThread = 0;
    std::string scripts;
    std::vector<loggedLine> logged;
    std::vector<std::string> secrets; // that no log line may hold
};

} // namespace remotetest
