// Whole remote-control sessions against the viewer simulator, a real child process on real pipes: the
// password from memory, from the stored file and from the user, a wrong password and the pause after
// it, the viewer brought up and closed from the console, a viewer that ends on its own, one that floods
// the console without reading its answers, a terminal removed during a session, two sessions at once,
// and starts that are refused or fail. Every box and window runs on the UI thread, no descriptor is
// left open and no reader outlives its session.
#include "remoteTestSupport.h"

#include <csignal>
#include <set>

using namespace remotetest;

namespace {

const char* const macA = "00:1A:2B:3C:4D:5E";
const char* const macB = "00:1A:2B:3C:4D:6F";

class Sessions : public remoteTest {
  protected:
    void storeSettings(uint32_t save, uint32_t type) {
        ASSERT_TRUE(saveDexlinkSaveSettings(dexlinkSaveSettings{save != 0, type}));
    }
    void knownPassword(terminal* t, const std::string& typed) {
        std::string hash = hashText(typed);
        secrets.push_back(hash);
        t->session.copyPassword33(hash.c_str());
    }
    bool hasEvent(const std::string& address, int invocation, const std::string& event) const {
        for (const std::string& e : events(address, invocation))
            if (e == event) return true;
        return false;
    }
    void expectAllOnTheUiThread() {
        EXPECT_FALSE(windowOffTheUiThread);
        for (const platform::boxRecord& b : boxes()) {
            EXPECT_EQ(b.threadId, uiThread);
            EXPECT_EQ(b.owner, mainWindow);
        }
    }
};

TEST_F(Sessions, PasswordInMemoryIsAnsweredAtOnceAndTheAcceptedOneStored) {
    terminal* t = add(macA, ipOf("10.0.0.5"));
    knownPassword(t, "secret");
    storeSettings(1, 0);
    script(
        "10.0.0.5", 1,
        "log hello\nlog-split Привет, терминал\nstderr from standard error\nraw 0005ff0100\nrequest\naccept\n"
        "log done\n");
    int descriptors = openDescriptors();

    startDexlinkSession(*t);
    EXPECT_TRUE(t->session.attached());
    ASSERT_TRUE(fdktest::pumpUntil([&] { return logged.size() == 4; }));
    EXPECT_TRUE(detachDexlinkViewer(*t)); // the console's own end of the session
    ASSERT_TRUE(sessionOver("10.0.0.5", 1));

    char handle[32];
    snprintf(handle, sizeof handle, "%lld", (long long)reinterpret_cast<intptr_t>(mainWindow));
    EXPECT_EQ(transcriptLine("10.0.0.5", 1, "argv "),
              "argv " + install->bin() + "dexlink -w " + handle + " 10.0.0.5");
    EXPECT_EQ(transcriptLine("10.0.0.5", 1, "fds "), "fds 0 1 2"); // nothing of the console's
    // The bytes 0, 5 and 255 and an empty log line are passed over; the answer is exactly 34 bytes.
    EXPECT_EQ(events("10.0.0.5", 1),
              (std::vector<std::string>{answerOf(hashText("secret")), "detach", "exit 0"}));
    EXPECT_EQ(logged, (std::vector<loggedLine>{{"00:1A:2B:3C:4D:5E", "hello"},
                                               {"00:1A:2B:3C:4D:5E", "Привет, терминал"},
                                               {"00:1A:2B:3C:4D:5E", "from standard error"},
                                               {"00:1A:2B:3C:4D:5E", "done"}}));
    // Stored with the installation's key, byte for byte as the reference encrypts it.
    std::string key = referenceKeys({testPassphrase}).at(0);
    EXPECT_EQ(fdktest::readFile(passwordFile(macA)),
              "0" + referenceCiphers({{key, hashText("secret")}}).at(0));
    EXPECT_EQ(passwordWindows, 0);
    EXPECT_TRUE(boxes().empty());
    EXPECT_FALSE(t->session.attached());
    EXPECT_TRUE(descriptorsBackTo(descriptors));
}

TEST_F(Sessions, AskedPasswordGoesToANewViewerAndCancelEndsTheSession) {
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "entered");
        std::string address = cancel ? "10.0.0.6" : "10.0.0.5";
        terminal* t = add(cancel ? macB : macA, ipOf(address.c_str()));
        script(address, 1, "request\n");
        script(address, 2, "request\naccept\n");
        answerPasswordWindows({cancel ? std::nullopt : std::optional<std::string>("typed")});
        passwordWindows = 0;
        int descriptors = openDescriptors();

        startDexlinkSession(*t);
        if (!cancel) {
            ASSERT_TRUE(
                fdktest::pumpUntil([&] { return hasEvent(address, 2, answerOf(hashText("typed"))); }));
            EXPECT_TRUE(t->session.attached());
            detachDexlinkViewer(*t);
            ASSERT_TRUE(sessionOver(address, 2));
        }
        ASSERT_TRUE(sessionOver(address, 1));
        // The asking viewer gets the detach byte before the window opens.
        EXPECT_EQ(events(address, 1), (std::vector<std::string>{"detach", "exit 0"}));
        EXPECT_EQ(started(address, 2), !cancel);
        EXPECT_EQ(t->session.hasPassword(), !cancel);
        EXPECT_EQ(passwordWindows, 1);
        EXPECT_FALSE(t->session.attached());
        EXPECT_FALSE(fdktest::fileExists(passwordFile(cancel ? macB : macA))); // storing is off
        EXPECT_TRUE(descriptorsBackTo(descriptors));
    }
    expectAllOnTheUiThread();
}

TEST_F(Sessions, StoredPasswordsAnswerWithoutTheWindow) {
    std::string hash = hashText("stored");
    secrets.push_back(hash);
    terminal* a = add(macA, ipOf("10.0.0.5"));
    terminal* b = add(macB, ipOf("10.0.0.6"));
    // Files written by the reference: one under the installation's key, one under the master key,
    // with the master key's check file beside it.
    std::vector<std::string> keys = referenceKeys({testPassphrase, "m-pass"});
    std::vector<std::string> files =
        referenceCiphers({{keys[0], hash}, {keys[1], hash}, {keys[1], dexlinkVerifierPhrase}});
    fdktest::writeFile(passwordFile(macA), "0" + files[0]);
    fdktest::writeFile(passwordFile(macB), "1" + files[1]);
    ASSERT_EQ(files[2].size(), 48u);
    fdktest::writeFile(keyCheckFile(), files[2]);
    script("10.0.0.5", 1, "request\naccept\n");
    script("10.0.0.6", 1, "request\n");
    script("10.0.0.6", 2, "request\naccept\n");
    answerMasterWindows({"wrong", "m-pass"});

    startDexlinkSession(*a);
    ASSERT_TRUE(fdktest::pumpUntil([&] { return hasEvent("10.0.0.5", 1, answerOf(hash)); }));
    startDexlinkSession(*b);
    ASSERT_TRUE(fdktest::pumpUntil([&] { return hasEvent("10.0.0.6", 2, answerOf(hash)); }));
    detachDexlinkViewer(*a);
    detachDexlinkViewer(*b);
    ASSERT_TRUE(sessionOver("10.0.0.5", 1));
    ASSERT_TRUE(sessionOver("10.0.0.6", 2));

    EXPECT_EQ(passwordWindows, 0);
    // The master-key file needs the master password: the viewer is detached for its window, asked
    // again after a wrong one, and a new viewer is answered from memory.
    EXPECT_EQ(events("10.0.0.6", 1), (std::vector<std::string>{"detach", "exit 0"}));
    EXPECT_EQ(masterWindowModes, (std::vector<bool>{masterPasswordReading, masterPasswordReading}));
    EXPECT_EQ(boxTexts(), std::vector<std::u16string>{u"Введен неправильный пароль шифрования паролей."});
    expectAllOnTheUiThread();
}

TEST_F(Sessions, WrongPasswordAsksAgainNoEarlierThanTheEndOfThePause) {
    struct {
        uint32_t typingTime; // from the report to the new password
        int choice;
        uint32_t elapsed; // from the report to the new viewer
    } cases[] = {
        {3000, platform::IDOK, 11000}, // the wait dialog runs for the 8000 ms left
        {12000, platform::IDOK, 12000},
        {0, platform::IDCANCEL, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string address = "10.0.0." + std::to_string(10 + n);
        SCOPED_TRACE(address);
        char macText[18];
        snprintf(macText, sizeof macText, "00:1A:2B:3C:4D:%02X", 0x10 + n++);
        terminal* t = add(macText, ipOf(address.c_str()));
        knownPassword(t, "old");
        storeSettings(1, 0);
        fdktest::writeFile(passwordFile(macText), "stale password file");
        script(address, 1, "request\nreject\n");
        script(address, 2, "request\naccept\n");
        desk.queueAnswer(c.choice);
        if (c.choice == platform::IDOK) answerPasswordWindows({"new"});
        bool staleGone = false;
        whilePasswordWindowIsOpen = [&] {
            clock.advance(c.typingTime);
            staleGone = !fdktest::fileExists(passwordFile(macText));
        };
        uint32_t reported = clock.tickCount();

        startDexlinkSession(*t);
        ASSERT_TRUE(fdktest::pumpUntil([&] { return ended(address, 1); }));
        EXPECT_EQ(events(address, 1),
                  (std::vector<std::string>{answerOf(hashText("old")), "detach", "exit 0"}));
        platform::boxRecord box = boxes().back();
        EXPECT_EQ(box.text,
                  u"Указан неверный пароль для удаленного управления терминалом.\nПо умолчанию пароль "
                  u"Dexlink совпадает с паролем на Setup и HTTPS, указанным в DHCP, или при создании "
                  u"загрузочной microSD/USB, или в меню Setup на терминале.\nВведите пароль заново.");
        EXPECT_EQ(box.caption, u"Norvex");
        EXPECT_EQ(box.flags, platform::MB_OKCANCEL);
        if (c.choice == platform::IDCANCEL) {
            ASSERT_TRUE(sessionOver(address, 1));
            // The refused password is forgotten; the file stays; nothing more is started.
            EXPECT_FALSE(started(address, 2));
            EXPECT_FALSE(t->session.hasPassword());
            EXPECT_EQ(fdktest::readFile(passwordFile(macText)), "stale password file");
            continue;
        }
        ASSERT_TRUE(fdktest::pumpUntil([&] { return hasEvent(address, 2, answerOf(hashText("new"))); }));
        EXPECT_EQ(clock.tickCount() - reported, c.elapsed);
        ASSERT_TRUE(
            fdktest::pumpUntil([&] { return fdktest::readFile(passwordFile(macText)).size() == 49; }));
        detachDexlinkViewer(*t);
        ASSERT_TRUE(sessionOver(address, 2));
        // The stale file went at the user's OK, before the window; the accepted password replaced it.
        EXPECT_TRUE(staleGone);
    }
    expectAllOnTheUiThread();
}

TEST_F(Sessions, ViewerWindowBroughtUpAndClosedFromTheConsole) {
    terminal* t = add(macA, ipOf("10.0.0.5"));
    knownPassword(t, "secret");
    script("10.0.0.5", 1, "window\nrequest\naccept\n");
    int descriptors = openDescriptors();
    startDexlinkSession(*t);
    ASSERT_TRUE(fdktest::pumpUntil([&] { return hasEvent("10.0.0.5", 1, answerOf(hashText("secret"))); }));
    HWND viewer = platform::findWindow(dexlinkWindowClass, u"Dexlink 10.0.0.5 Display 1");
    ASSERT_NE(viewer, nullptr);

    // A second start while the viewer runs only brings its window up.
    startDexlinkSession(*t);
    EXPECT_EQ(platform::foregroundWindow(), viewer);
    EXPECT_FALSE(started("10.0.0.5", 2));

    // The console's shutdown: WM_CLOSE to every viewer window until none is left.
    ASSERT_TRUE(fdktest::pumpUntil([&] {
        if (HWND v = platform::findWindow(dexlinkWindowClass, nullptr))
            platform::postMessage(v, platform::WM_CLOSE, 0, 0);
        return ended("10.0.0.5", 1);
    }));
    ASSERT_TRUE(sessionOver("10.0.0.5", 1));
    EXPECT_EQ(events("10.0.0.5", 1),
              (std::vector<std::string>{"window", answerOf(hashText("secret")), "closed", "exit 0"}));
    EXPECT_FALSE(t->session.attached());
    EXPECT_TRUE(descriptorsBackTo(descriptors));
}

TEST_F(Sessions, ViewerEndingOnItsOwnClearsTheSession) {
    terminal* t = add(macA, ipOf("10.0.0.5"));
    knownPassword(t, "secret");
    script("10.0.0.5", 1, "request\naccept\nlog bye\nexit 0\n");
    int descriptors = openDescriptors();
    startDexlinkSession(*t);
    ASSERT_TRUE(sessionOver("10.0.0.5", 1));
    EXPECT_FALSE(t->session.attached());
    EXPECT_TRUE(t->session.hasPassword()); // the password outlives the session
    ASSERT_TRUE(fdktest::pumpUntil([&] { return logged.size() == 1; }));
    EXPECT_EQ(logged[0].text, "bye");
    EXPECT_TRUE(descriptorsBackTo(descriptors));

    // A viewer that stops reading its input makes the answer fail: the box, and the session ends.
    script("10.0.0.5", 2, "close-input\nrequest\n");
    startDexlinkSession(*t);
    ASSERT_TRUE(sessionOver("10.0.0.5", 2));
    EXPECT_EQ(boxTexts(), std::vector<std::u16string>{u"Failed to write 2 child"});
    EXPECT_FALSE(t->session.attached());
    EXPECT_TRUE(descriptorsBackTo(descriptors));
    expectAllOnTheUiThread();
}

TEST_F(Sessions, AViewerThatNeverReadsItsAnswersIsEndedWithoutHoldingTheUiThread) {
    terminal* t = add(macA, ipOf("10.0.0.5"));
    knownPassword(t, "secret");
    // 3000 requests and not one answer read: more answers than the viewer's input pipe holds.
    script("10.0.0.5", 1, "flood 3000\ndrain\n");
    // Should the UI thread wait in a write to the viewer, nothing else would end the test: a watchdog
    // then kills the viewer, which fails that write, and says so. However loaded the machine, the flood
    // is over well within a program's start.
    fdktest::watchdog hung(fdktest::programStart, [&] {
        std::string pid = transcriptLine("10.0.0.5", 1, "pid ");
        if (pid.size() > 4) kill(std::atoi(pid.c_str() + 4), SIGKILL);
    });
    int descriptors = openDescriptors();

    startDexlinkSession(*t);
    // The UI thread keeps serving its own work while the viewer floods it.
    int tasksRun = 0;
    for (int i = 0; i < 20; ++i)
        later([&] { ++tasksRun; });
    // Served as the console's loop serves them: each request the moment it is sent (getMessage runs
    // sent messages while it waits), with a ticker's posts to look at the end now and then.
    std::atomic<bool> ticking{true};
    std::thread ticker([&] {
        while (ticking) {
            platform::postMessage(mainWindow, platform::WM_APP + 62, 0, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    auto limit = std::chrono::steady_clock::now() + fdktest::programStart;
    bool over = false;
    for (platform::msg m; !over && std::chrono::steady_clock::now() < limit && platform::getMessage(m);) {
        platform::dispatchMessage(m);
        over = ended("10.0.0.5", 1) && runningDexlinkReaders() == 0;
    }
    ticking = false;
    ticker.join();
    hung.finish();
    ASSERT_FALSE(hung.fired()) << "the UI thread waited in a write to a viewer that does not read";
    ASSERT_TRUE(over);
    EXPECT_EQ(tasksRun, 20);

    // The answers that fitted arrived whole, then at most the detach byte, and the console closed its end.
    std::vector<std::string> seen = events("10.0.0.5", 1);
    ASSERT_EQ(seen.size(), 3u);
    int answered = std::atoi(seen[0].c_str() + 8);
    std::string answers =
        "drained " + std::to_string(answered) + " x " + answerOf(hashText("secret")).substr(7);
    EXPECT_TRUE(seen[0] == answers || seen[0] == answers + " then 00") << seen[0];
    EXPECT_GT(answered, 0);
    EXPECT_LT(answered, 3000);
    EXPECT_EQ(seen[1], "eof");
    EXPECT_FALSE(t->session.attached());
    EXPECT_TRUE(boxes().empty());
    bool logged = false;
    for (const std::string& line : programLog())
        logged |= line.find("Remote control of 00:1A:2B:3C:4D:5E ended: its viewer does not read the "
                            "console's answers.") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_TRUE(descriptorsBackTo(descriptors)) << openDescriptors() << " against " << descriptors;
}

TEST_F(Sessions, TerminalRemovedDuringASession) {
    int descriptors = openDescriptors();
    // Removed while its viewer runs: the viewer is detached and its reader ends without the record.
    terminal* t = add(macA, ipOf("10.0.0.5"));
    knownPassword(t, "secret");
    script("10.0.0.5", 1, "request\naccept\n");
    startDexlinkSession(*t);
    ASSERT_TRUE(fdktest::pumpUntil([&] { return hasEvent("10.0.0.5", 1, answerOf(hashText("secret"))); }));
    ASSERT_TRUE(removeTerminalRecord(t));
    t->deleteThis();
    ASSERT_TRUE(sessionOver("10.0.0.5", 1));
    EXPECT_EQ(events("10.0.0.5", 1).back(), "exit 0");
    EXPECT_TRUE(hasEvent("10.0.0.5", 1, "detach"));

    // Removed while its password window is open: the typed password has nowhere to go, and no viewer
    // is started for it.
    terminal* u = add(macB, ipOf("10.0.0.6"));
    script("10.0.0.6", 1, "request\n");
    answerPasswordWindows({"typed"});
    whilePasswordWindowIsOpen = [&] {
        removeTerminalRecord(u);
        u->deleteThis();
    };
    startDexlinkSession(*u);
    ASSERT_TRUE(sessionOver("10.0.0.6", 1));
    EXPECT_FALSE(started("10.0.0.6", 2));
    EXPECT_EQ(passwordWindows, 1);
    EXPECT_TRUE(descriptorsBackTo(descriptors));
}

TEST_F(Sessions, TwoSessionsAtOnceAskOneAfterTheOther) {
    terminal* a = add(macA, ipOf("10.0.0.5"));
    terminal* b = add(macB, ipOf("10.0.0.6"));
    for (const char* address : {"10.0.0.5", "10.0.0.6"}) {
        script(address, 1, std::string("log first of ") + address + "\nrequest\n");
        script(address, 2, std::string("request\naccept\nlog second of ") + address + "\n");
    }
    answerPasswordWindows({"one", "two"});
    int descriptors = openDescriptors();
    startDexlinkSession(*a);
    startDexlinkSession(*b);
    ASSERT_TRUE(fdktest::pumpUntil([&] { return logged.size() == 4; }));
    detachDexlinkViewer(*a);
    detachDexlinkViewer(*b);
    for (const char* address : {"10.0.0.5", "10.0.0.6"}) {
        ASSERT_TRUE(sessionOver(address, 1));
        ASSERT_TRUE(sessionOver(address, 2));
    }

    EXPECT_EQ(passwordWindows, 2);
    EXPECT_FALSE(windowsOverlapped);
    // Each terminal's new viewer got the password typed for that terminal.
    char password[33];
    ASSERT_TRUE(a->session.getPassword(password));
    EXPECT_TRUE(hasEvent("10.0.0.5", 2, answerOf(password)));
    ASSERT_TRUE(b->session.getPassword(password));
    EXPECT_TRUE(hasEvent("10.0.0.6", 2, answerOf(password)));
    EXPECT_EQ(std::set<std::string>({events("10.0.0.5", 2)[0], events("10.0.0.6", 2)[0]}),
              std::set<std::string>({answerOf(hashText("one")), answerOf(hashText("two"))}));
    std::set<std::pair<std::string, std::string>> lines;
    for (const loggedLine& l : logged)
        lines.insert({l.mac, l.text});
    EXPECT_EQ(lines,
              (std::set<std::pair<std::string, std::string>>{{"00:1A:2B:3C:4D:5E", "first of 10.0.0.5"},
                                                             {"00:1A:2B:3C:4D:5E", "second of 10.0.0.5"},
                                                             {"00:1A:2B:3C:4D:6F", "first of 10.0.0.6"},
                                                             {"00:1A:2B:3C:4D:6F", "second of 10.0.0.6"}}));
    EXPECT_TRUE(descriptorsBackTo(descriptors));
    expectAllOnTheUiThread();
}

TEST_F(Sessions, ASecondRequestReplacesTheViewerAndTheOldReaderLeavesTheNewSessionAlone) {
    terminal* t = add(macA, ipOf("10.0.0.5"));
    knownPassword(t, "secret");
    script("10.0.0.5", 1, "request\naccept\n");
    script("10.0.0.5", 2, "request\naccept\nsleep 300\nlog second viewer\n");
    startDexlinkSession(*t);
    ASSERT_TRUE(fdktest::pumpUntil([&] { return hasEvent("10.0.0.5", 1, answerOf(hashText("secret"))); }));

    // The main window's request: detach, then start.
    detachDexlinkViewer(*t);
    startDexlinkSession(*t);
    ASSERT_TRUE(fdktest::pumpUntil([&] { return ended("10.0.0.5", 1) && runningDexlinkReaders() == 1; }));
    EXPECT_EQ(events("10.0.0.5", 1).back(), "exit 0");
    EXPECT_TRUE(t->session.attached());
    ASSERT_TRUE(fdktest::pumpUntil([&] { return logged.size() == 1; }));
    EXPECT_EQ(logged[0].text, "second viewer");
    detachDexlinkViewer(*t);
    ASSERT_TRUE(sessionOver("10.0.0.5", 2));
}

TEST_F(Sessions, StartsRefusedOrFailedLeaveNothingBehind) {
    int descriptors = openDescriptors();
    for (const char* address : {"0.0.0.0", "255.255.255.255"}) {
        terminal t(macOf(macA), ipOf(address));
        startDexlinkSession(t);
        EXPECT_FALSE(t.session.attached());
    }
    EXPECT_EQ(boxTexts(), std::vector<std::u16string>(2, u"Не указан корректный IP терминала."));
    EXPECT_EQ(boxes()[0].caption, u"Norvex");
    EXPECT_EQ(boxes()[0].flags, platform::MB_OK);

    // No viewer program: an internal error report, no session, and the reader ends at once.
    std::filesystem::remove(install->bin() + "dexlink");
    std::string path = getenv("PATH");
    setenv("PATH", "/usr/bin:/bin", 1);
    terminal t(macOf(macA), ipOf("10.0.0.5"));
    startDexlinkSession(t);
    setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(t.session.attached());
    EXPECT_EQ(internalErrors().size(), 1u);
    EXPECT_EQ(internalErrors()[0].rfind("dexlink_win:", 0), 0u);
    ASSERT_TRUE(fdktest::pumpUntil([] { return runningDexlinkReaders() == 0; }));
    EXPECT_TRUE(descriptorsBackTo(descriptors));
}

} // namespace
