// The Saves a person starts while another process holds the registry hive's write lock (a writer stopped
// while holding it), or while the disk fills up between the values of one Save: each says in a box what
// was not stored and why, stores nothing, restarts nothing, leaves the settings in memory as stored and
// the page with the choice for another Save; once the lock is free, or there is room, the same Save
// stores the choice.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "bindIPsList.h"
#include "helperProcess.h"
#include "masterPassword.h"
#include "passwordWindows.h"
#include "platformRoot.h"
#include "servicePages.h"
#include "storedPasswords.h"
#include "toolsTest.h"

namespace {

using toolstest::toolsTest;

// The lock file that FDK_HELD_LOCK names, taken and held until the process is killed.
FDK_TEST_HELPER(holdHiveLock) {
    int fd = open(getenv("FDK_HELD_LOCK"), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) return 1;
    for (;;)
        pause();
}

// Another process holding a hive's write lock while it lives.
class lockHolder {
  public:
    explicit lockHolder(platform::regRoot root) : lock_(platform::regHivePath(root) + ".lock") {
        // The hive's folder, as the writer made it before it took the lock.
        std::string folder = lock_.substr(0, lock_.rfind('/') + 1);
        if (root == platform::regRoot::currentUser ? platform::makePrivateFolder(folder)
                                                   : platform::makeFolders(folder, 0755))
            pid_ = fdktest::startHelper("holdHiveLock", {{"FDK_HELD_LOCK", lock_}});
    }
    ~lockHolder() { letGo(); }
    // The holder has the lock: an open of our own cannot take it. False when the holder ended first.
    bool holds() {
        auto held = [&] {
            if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
            if (pid_ <= 0) return true;
            int fd = open(lock_.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0) return false;
            bool taken = flock(fd, LOCK_EX | LOCK_NB) == 0;
            close(fd); // lets go of what it took
            return !taken;
        };
        return fdktest::waitUntil(held, fdktest::programStart) && pid_ > 0;
    }
    void letGo() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    std::string lock_;
    pid_t pid_ = -1;
};

class UnstoredSaves : public toolsTest {
  protected:
    void SetUp() override {
        toolsTest::SetUp();
        if (IsSkipped()) return;
        addInterface("fdkun1", "10.72.0.5/24", "10.72.0.1");
        addInterface("fdkun2", "172.17.72.5/16");
    }
    void TearDown() override {
        clearDexlinkMasterKey();
        platform::regFailValueWrite(nullptr, 0);
        toolsTest::TearDown();
    }
    // What the box says: the choice, and that another program holds the hive's file.
    static std::string heldBox(const char* what, platform::regRoot root) {
        return std::string("Ошибка: Невозможно сохранить ") + what + ". Файл настроек " +
               platform::regHivePath(root) +
               " занят другой программой (возможно, другой копией конфигуратора). Повторите сохранение "
               "позже.";
    }
    // The password window, with `user` acting in it; the password it gave ("" for none).
    std::string runPasswordWindow(std::function<void(HWND)> user) {
        later([user] { user(platform::findWindow(u"DexlinkPasswordName", nullptr)); });
        char out[33];
        DexlinkPasswordDialog(out);
        drain();
        return std::string(out, strnlen(out, sizeof out));
    }
    HELEMENT inWindow(HWND w, const char* css) { return findElement(css, rootOf(w)); }
    bool restarted() {
        for (const std::string& call : services.calls)
            if (call == "stop") return true;
        return false;
    }
};

TEST_F(UnstoredSaves, ASaveTheRegistryDoesNotTakeSaysSoAndChangesNothing) {
    services.install("Norvex TFTP", platform::SERVICE_RUNNING);
    platform::regKey* key = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
    platform::regSetDwordValue(key, "httpboot", 0);
    platform::regCloseKey(key);
    startOn("httpboot");
    // The lock is held for the whole Save: a short bound gives the same result sooner.
    fdktest::variableScope wait("FDK_TEST_HIVE_LOCK_WAIT_MS", "200");
    HWND passwordWindow = nullptr;
    std::string password;
    const char* typed = "remote-pass";
    typedPasswords.push_back(typed);

    const struct {
        const char* name;
        platform::regRoot root;
        std::function<void()> choose; // the page and the person's new choice
        std::function<void()> save;
        const char* what;                // named in the box
        std::function<void()> notStored; // the page, memory, the registry and the services after it
        std::function<void()> stored;    // after the same Save once the lock is free
    } rows[] = {
        {"interfaces", platform::regRoot::localMachine,
         [&] {
             open("interfaces");
             ASSERT_TRUE(engine::toggle(find("button#radioInterfacesList")));
             drain();
             ASSERT_TRUE(engine::toggle(find("button[name=interfaceIP][value='172.17.72.5']")));
             HELEMENT router = find("input[name=routerIP][interface='10.72.0.5']");
             ASSERT_TRUE(engine::toggle(findElement("button#defaultRouter", closestElement(router, "tr"))));
             ASSERT_TRUE(engine::replaceText(router, "10.72.0.9"));
             services.calls.clear();
         },
         [&] { EXPECT_TRUE(click("button#saveInterfaces")); }, "список интерфейсов",
         [&] {
             EXPECT_EQ("missing", machineBytes("BindIP"));
             EXPECT_FALSE(dataExists("dhcp/router_10.72.0.5")) << "no router stored either";
             EXPECT_EQ(0u, bindAddresses.size()) << "memory is what is stored";
             EXPECT_FALSE(restarted()) << "the services read nothing new";
             EXPECT_TRUE(checked("button#radioInterfacesList"));
             EXPECT_FALSE(checked("button[name=interfaceIP][value='172.17.72.5']")) << "the choice stays";
             EXPECT_EQ("10.72.0.9", textOf("input[name=routerIP][interface='10.72.0.5']"));
             EXPECT_TRUE(utilityErrors().empty());
         },
         [&] {
             EXPECT_EQ(std::string("10.72.0.5\0\0", 11), machineBytes("BindIP"));
             EXPECT_EQ("10.72.0.9", readData("dhcp/router_10.72.0.5"));
             EXPECT_TRUE(restarted());
         }},
        {"boot type", platform::regRoot::localMachine,
         [&] {
             open("httpboot");
             ASSERT_TRUE(engine::toggle(find("button#HTTPboot")));
         },
         [&] { EXPECT_TRUE(click("button#saveBootType")); }, "тип загрузки",
         [&] {
             EXPECT_EQ(std::string("\0\0\0\0", 4), machineBytes("httpboot"));
             EXPECT_EQ(bootModeTftp, mainState.bootMode) << "the services read TFTP still";
             EXPECT_TRUE(checked("button#HTTPboot")) << "the choice stays";
         },
         [&] {
             EXPECT_EQ(std::string("\1\0\0\0", 4), machineBytes("httpboot"));
             EXPECT_EQ(bootModeHttp, mainState.bootMode);
         }},
        // The master key and its check file come first; the mode that says to use them is not stored,
        // and the page does not show it as stored.
        {"password storage", platform::regRoot::currentUser,
         [&] {
             open("dexlink");
             ASSERT_TRUE(engine::toggle(find("button#Dexlink_saveencrypted")));
             ASSERT_TRUE(type("input#NVMaster", "Sixteen-chars-OK"));
             ASSERT_TRUE(type("input#NVMaster2", "Sixteen-chars-OK"));
         },
         [&] { EXPECT_TRUE(click("button#saveDexlinkSettings")); },
         "способ хранения паролей удаленного управления",
         [&] {
             EXPECT_EQ(0xDEADu, userDword("Dexlink_saveType"));
             EXPECT_EQ(0u, dexlinkSettings.saveType) << "memory is what is stored";
             EXPECT_TRUE(checked("button#Dexlink_saveencrypted")) << "the choice stays";
             EXPECT_EQ("Sixteen-chars-OK", textOf("input#NVMaster"));
             EXPECT_EQ("", attr(find("input#NVMaster"), "novalue")) << "nothing shown as stored";
         },
         [&] {
             EXPECT_EQ(1u, userDword("Dexlink_saveType"));
             EXPECT_EQ(1u, dexlinkSettings.saveType);
             EXPECT_EQ("** encrypted **", attr(find("input#NVMaster"), "novalue"));
         }},
        // The password goes to the viewer all the same; the box is the window's, and the next window
        // shows what is stored.
        {"the password window's store box", platform::regRoot::currentUser, [] {},
         [&] {
             password = runPasswordWindow([&](HWND w) {
                 passwordWindow = w;
                 ASSERT_NE(nullptr, w);
                 EXPECT_TRUE(engine::click(inWindow(w, "button#check_tostore")));
                 EXPECT_TRUE(engine::typeText(inWindow(w, "input#DexlinkPassword"), std::string_view(typed)));
                 EXPECT_TRUE(engine::click(inWindow(w, "button#password_ok")));
             });
         },
         "настройку «Сохранить на диск»",
         [&] {
             EXPECT_EQ(32u, password.size());
             EXPECT_EQ(passwordWindow, desk.boxes().back().owner);
             EXPECT_EQ(0u, userDword("Dexlink_savePasswords"));
             EXPECT_FALSE(dexlinkSettings.savePasswords) << "memory is what is stored";
             runPasswordWindow([&](HWND w) {
                 EXPECT_FALSE(elementState(inWindow(w, "button#check_tostore")) & STATE_CHECKED);
                 EXPECT_TRUE(engine::keyDown(w, 27));
             });
         },
         [&] {
             EXPECT_EQ(1u, userDword("Dexlink_savePasswords"));
             EXPECT_TRUE(dexlinkSettings.savePasswords);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.choose();
        size_t boxes = boxTexts().size();
        {
            lockHolder holder(row.root);
            ASSERT_TRUE(holder.holds());
            desk.queueAnswer(platform::IDOK);
            row.save();
            ASSERT_EQ(boxes + 1, boxTexts().size());
            EXPECT_EQ(heldBox(row.what, row.root), boxTexts().back());
            row.notStored();
        }
        // The lock is free: the choice the page kept is stored by the same Save, which says nothing.
        boxes = boxTexts().size();
        {
            platform::VirtualClockScope clock; // the services' restarts wait on it
            row.save();
            endServiceConnectThreads();
        }
        EXPECT_EQ(boxes, boxTexts().size());
        row.stored();
    }
    EXPECT_EQ(0, desk.unexpectedBoxes());
    EXPECT_EQ(0, closeAndRun());
}

// The two password-storage settings are one choice. The disk fills up before the second of them is
// written: the Save says so and stores neither, nor on a person's first choice the key that would hold
// them (a key without the mode reads as the master-key mode); memory, the page and the window show what
// is stored, and once there is room the same Save stores both.
TEST_F(UnstoredSaves, ASaveOfTwoSettingsStoresBothOrNeither) {
    startOn("dexlink");
    const char* typed = "remote-pass";
    typedPasswords.push_back(typed);
    const std::string hive = platform::regHivePath(platform::regRoot::currentUser);
    const char* settingsKey = "Software\\Norvex\\Fleetdesk";
    // What the storage page shows as stored.
    auto pageShows = [&](const dexlinkSaveSettings& s) {
        EXPECT_TRUE(click("button#restoreDexlinkSettings"));
        EXPECT_EQ(s.saveType == 0, checked("button#Dexlink_save"));
        EXPECT_EQ(s.saveType == 1, checked("button#Dexlink_saveencrypted"));
    };
    // What the next password window shows as stored.
    auto windowShows = [&](const dexlinkSaveSettings& s) {
        runPasswordWindow([&](HWND w) {
            EXPECT_EQ(s.savePasswords,
                      bool(elementState(inWindow(w, "button#check_tostore")) & STATE_CHECKED));
            EXPECT_TRUE(engine::keyDown(w, 27));
        });
    };
    const struct {
        const char* name;
        std::function<void()> save;
        std::function<dexlinkSaveSettings(dexlinkSaveSettings)> wanted;
        const char* what; // named in the box
        std::function<void(const dexlinkSaveSettings&)> shows;
    } saves[] = {
        {"the storage page, the installation's key",
         [&] {
             open("dexlink");
             ASSERT_TRUE(engine::toggle(find("button#Dexlink_save")));
             EXPECT_TRUE(click("button#saveDexlinkSettings"));
         },
         [](dexlinkSaveSettings s) {
             s.saveType = 0;
             return s;
         },
         "способ хранения паролей удаленного управления", pageShows},
        {"the password window's store box",
         [&] {
             runPasswordWindow([&](HWND w) {
                 ASSERT_NE(nullptr, w);
                 EXPECT_TRUE(engine::click(inWindow(w, "button#check_tostore")));
                 EXPECT_TRUE(engine::typeText(inWindow(w, "input#DexlinkPassword"), std::string_view(typed)));
                 EXPECT_TRUE(engine::click(inWindow(w, "button#password_ok")));
             });
         },
         [](dexlinkSaveSettings s) {
             s.savePasswords = !s.savePasswords;
             return s;
         },
         "настройку «Сохранить на диск»", windowShows},
    };
    // The key holds another setting only (both settings read as missing), or is not there yet.
    for (bool firstChoice : {false, true})
        for (const auto& save : saves) {
            SCOPED_TRACE(std::string(save.name) + (firstChoice ? ", a first choice" : ", the key there"));
            ASSERT_TRUE(platform::regDeleteKey(platform::regRoot::currentUser, settingsKey));
            if (firstChoice)
                dexlinkSettings = dexlinkSaveSettings{}; // as the program starts
            else
                storeUserDword("terminalswidth", 300);
            readDexlinkSaveSettings();
            const dexlinkSaveSettings before = dexlinkSettings;
            const dexlinkSaveSettings wanted = save.wanted(before);
            const std::string stored = fdktest::readFile(hive);

            platform::regFailValueWrite("Dexlink_saveType", ENOSPC);
            size_t boxes = boxTexts().size();
            desk.queueAnswer(platform::IDOK);
            save.save();
            ASSERT_EQ(boxes + 1, boxTexts().size());
            EXPECT_EQ(std::string("Ошибка: Невозможно сохранить ") + save.what +
                          ". На диске недостаточно места для файла настроек " + hive + ".",
                      boxTexts().back());
            EXPECT_EQ(stored, fdktest::readFile(hive)) << "nothing of the Save stored";
            EXPECT_EQ(before.savePasswords, dexlinkSettings.savePasswords) << "memory is what is stored";
            EXPECT_EQ(before.saveType, dexlinkSettings.saveType) << "memory is what is stored";
            save.shows(before);

            // Room again: the same Save stores both, and says nothing.
            platform::regFailValueWrite(nullptr, 0);
            boxes = boxTexts().size();
            save.save();
            EXPECT_EQ(boxes, boxTexts().size());
            EXPECT_EQ(wanted.savePasswords ? 1u : 0u, userDword("Dexlink_savePasswords"));
            EXPECT_EQ(wanted.saveType, userDword("Dexlink_saveType"));
            EXPECT_EQ(wanted.savePasswords, dexlinkSettings.savePasswords);
            EXPECT_EQ(wanted.saveType, dexlinkSettings.saveType);
            save.shows(wanted);
        }
    EXPECT_EQ(0, desk.unexpectedBoxes());
    EXPECT_EQ(0, closeAndRun());
}

} // namespace
