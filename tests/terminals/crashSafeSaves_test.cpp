// Saves cut short by a crash: a child process saves a terminal's configuration, the groups file, the
// DHCP ignore list and a registry value in a loop, alternating between two versions, and is killed
// with SIGKILL at random moments. After every kill each file is whole, the old or the new version,
// and loads through the program's own loaders.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <random>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "DHCPIgnoreMACs.h"
#include "groups.h"
#include "loadEverything.h"
#include "platformRoot.h"
#include "recordTestSupport.h"
#include "registry.h"
#include "waitUntil.h"

using fdktest::readFile;
using rectest::ipOf;
using rectest::macOf;

namespace {

const char macA[] = "00:1A:2B:3C:4D:5E";
const char registryKey[] = "Software\\Norvex\\Console";
constexpr int kills = 200;

// One version of what the four saves write, as the program holds it before saving.
struct savedState {
    terminal record{macOf(macA)};
    std::vector<terminalGroup> groups;
    ignoreMacList list;
    std::string registryText;
};

// Version 1 holds more of everything than version 0, so a file cut short or mixed from both shows.
void fill(savedState& s, int version) {
    GUIConfigFile& config = s.record.config;
    for (int i = 0; i < 30 + 40 * version; ++i) {
        std::string key = "opt_" + std::to_string(i);
        std::u16string value = u"значение " + std::u16string(1, char16_t(u'0' + version)) + u" ";
        for (int j = 0; j < 4; ++j)
            value += u"параметр-" + std::u16string(1, char16_t(u'a' + (i + j) % 26));
        config.options.set(key.c_str(), strokaW(value.c_str()), nullptr);
    }
    config.screens.items[0]->connections.clearItems();
    config.screens.items[0]->connections.push(new configConnection(u""));
    config.screens.items[0]->connections.items[0]->options.set(
        "server", strokaW(version ? u"10.0.1.9" : u"10.0.0.9"), nullptr);

    for (int i = 0; i < 3 + 3 * version; ++i) {
        terminalGroup g;
        g.number = uint8_t(0x10 + i);
        g.network = ipOf(("10." + std::to_string(i + version) + ".0.0").c_str());
        g.prefix = 16;
        std::u16string name = u"Группа склада " + std::u16string(1, char16_t(u'A' + i + version));
        g.name.assignW(name.c_str());
        s.groups.push_back(g);
    }
    s.list.flag = uint32_t(version);
    for (int i = 0; i < 5 + 40 * version; ++i) {
        MAC mac = macOf("00:1A:2B:3C:4D:00");
        mac.bytes[4] = uint8_t(0x4D + version);
        mac.bytes[5] = uint8_t(0x10 + i);
        s.list.add(mac);
    }
    for (int i = 0; i < 100 + 200 * version; ++i)
        s.registryText += "version " + std::to_string(version) + " ";
}

// One of the four saves: 0 the terminal's configuration, 1 the groups, 2 the ignore list, 3 the
// registry value.
bool save(savedState& s, int step) {
    switch (step) {
    case 0:
        return s.record.saveConfig();
    case 1: {
        groups::table.swap(s.groups); // the program-wide table is the one saved
        bool ok = groups::save();
        groups::table.swap(s.groups);
        return ok;
    }
    case 2:
        return s.list.save();
    default: {
        platform::regKey* key = platform::regCreateKey(platform::regRoot::currentUser, registryKey);
        bool ok = key && platform::regSetString(key, "state", s.registryText.c_str());
        platform::regCloseKey(key);
        return ok;
    }
    }
}

// The saves from `first` on; `afterEach` runs after each. False when one failed.
template <typename F> bool saveFrom(savedState& s, int first, F afterEach) {
    for (int step = first; step < 4; ++step) {
        if (!save(s, step)) return false;
        afterEach();
    }
    return true;
}

// Comparable pictures of what a loader gave.
std::u16string describe(const GUIConfigFile& config) {
    std::u16string out;
    auto list = [&out](const optionList& options) {
        for (uint32_t i = 0; i < options.size(); ++i) {
            const optionRecord* item = options.items.items[i];
            out += std::u16string(item->key.text, item->key.text + item->key.length) + u"=" +
                   std::u16string(item->value.text, item->value.length) + u"\n";
        }
    };
    list(config.options);
    for (uint32_t i = 0; i < config.screens.count; ++i) {
        out += u"screen\n";
        for (uint32_t j = 0; j < config.screens.items[i]->connections.count; ++j)
            list(config.screens.items[i]->connections.items[j]->options);
    }
    return out;
}

std::u16string describe(const std::vector<terminalGroup>& table) {
    std::u16string out;
    for (const terminalGroup& g : table) {
        std::string head =
            std::to_string(g.number) + " " + std::to_string(g.network) + "/" + std::to_string(g.prefix) + " ";
        out += std::u16string(head.begin(), head.end()) + std::u16string(g.name.text, g.name.length) + u"\n";
    }
    return out;
}

std::vector<MAC> macsOf(const ignoreMacList& list) {
    std::vector<MAC> out;
    for (uint32_t i = 0; i < list.macs.size(); ++i)
        out.push_back(*list.macs.items[i]);
    return out;
}

std::string registryValue() {
    platform::regKey* key = platform::regOpenKey(platform::regRoot::currentUser, registryKey);
    char text[8192] = {};
    uint32_t size = sizeof text;
    bool read =
        key && platform::regQueryValueA(key, "state", nullptr, text, &size) == platform::regResult::ok;
    platform::regCloseKey(key);
    return read ? std::string(text) : "<unreadable>";
}

// The child's next byte on the pipe; false when none came in time.
bool nextNote(int fd) {
    pollfd ready = {fd, POLLIN, 0};
    char note;
    return poll(&ready, 1, int(fdktest::arrival.count())) == 1 && read(fd, &note, 1) == 1;
}

#if defined(__SANITIZE_THREAD__)
constexpr int sanitizerThreads = 1;
#else
constexpr int sanitizerThreads = 0;
#endif

// The threads of this process but ThreadSanitizer's own, which it keeps from the first thread the
// program starts on, whichever earlier test started it; it takes its own locks around a fork.
int threadCount() {
    if (sanitizerThreads) std::thread([] {}).join();
    int n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n - sanitizerThreads;
}

class crashSafeSaves : public rectest::recordTest {
  protected:
    // The saved files, with the bytes each version gives them.
    struct savedFile {
        std::string path;
        std::string bytes[2];
        int seen[2] = {0, 0};
    };

    void SetUp() override {
        rectest::recordTest::SetUp();
        for (int version : {0, 1})
            fill(versions[version], version);
        files = {{folderOf(macA) + "config.fdk"},
                 {data("everyone/default.fdk")},
                 {data("dhcp/ignore_macs")},
                 {data("dhcp/ignore_flag")},
                 {platform::regHivePath(platform::regRoot::currentUser)}};
    }

    // Index of the version the file holds whole, or -1.
    static int versionOf(const savedFile& file) {
        std::string bytes = readFile(file.path);
        for (int version : {0, 1})
            if (bytes == file.bytes[version]) return version;
        return -1;
    }

    // Every file one of its versions, whole, and each loads to that version's content.
    void checkFiles() {
        int held[5];
        for (size_t i = 0; i < files.size(); ++i) {
            held[i] = versionOf(files[i]);
            ASSERT_NE(held[i], -1) << files[i].path << " is neither version";
            ++files[i].seen[held[i]];
        }
        terminal record(macOf(macA));
        loadTerminalConfig(&record);
        EXPECT_EQ(describe(record.config), describe(versions[held[0]].record.config));
        groups::clear();
        ASSERT_TRUE(groups::load());
        EXPECT_EQ(describe(groups::table), describe(versions[held[1]].groups));
        ignoreMacList list;
        list.load();
        EXPECT_TRUE(macsOf(list) == macsOf(versions[held[2]].list));
        EXPECT_EQ(list.flag, versions[held[3]].list.flag);
        EXPECT_EQ(registryValue(), versions[held[4]].registryText);
    }

    // Forks a child that saves `version` from save `first` on, then both versions in turn, until
    // it is killed once `waitBeforeKill` returns; that gets the pipe on which the child writes a
    // byte when ready and one a save, and gives the number of bytes it read. The saves completed.
    int killedChild(int first, int version, const std::function<int(int)>& waitBeforeKill) {
        int pipeFds[2];
        EXPECT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
        pid_t parent = getpid();
        pid_t child = fork();
        if (child == 0) {
            // Killed by the test, or by the end of the test's process.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(4);
            close(pipeFds[0]);
            auto note = [fd = pipeFds[1]] { (void)!write(fd, "s", 1); };
            note();
            for (;; version ^= 1, first = 0)
                if (!saveFrom(versions[version], first, note)) _exit(3);
        }
        close(pipeFds[1]);
        if (child < 0) {
            close(pipeFds[0]);
            ADD_FAILURE() << "fork failed";
            return 0;
        }
        int notes = waitBeforeKill(pipeFds[0]);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the child ended itself: " << status;
        char bytes[4096];
        for (ssize_t n; (n = read(pipeFds[0], bytes, sizeof bytes)) > 0;)
            notes += int(n);
        close(pipeFds[0]);
        EXPECT_GT(notes, 0) << "the child never started";
        return notes - 1;
    }

    savedState versions[2];
    std::vector<savedFile> files;
};

} // namespace

TEST_F(crashSafeSaves, everyFileIsOneVersionWholeAfterAKill) {
    // Each version's bytes, as the program writes them.
    for (int version : {1, 0}) {
        ASSERT_TRUE(saveFrom(versions[version], 0, [] {}));
        for (savedFile& file : files)
            file.bytes[version] = readFile(file.path);
    }
    for (const savedFile& file : files)
        ASSERT_NE(file.bytes[0], file.bytes[1]) << file.path;

    // Children fork from this process, which must have no other thread that could hold a lock.
    ASSERT_EQ(threadCount(), 1);
    // A first child times its first save: a new child saves slower than this process, as every page
    // it writes is copied first.
    std::chrono::steady_clock::duration firstSaveTime{};
    killedChild(0, 1, [&firstSaveTime](int fd) {
        if (!nextNote(fd)) return 0;
        auto start = std::chrono::steady_clock::now();
        if (!nextNote(fd)) return 1;
        firstSaveTime = std::chrono::steady_clock::now() - start;
        return 2;
    });
    ASSERT_GT(firstSaveTime.count(), 0);
    checkFiles();

    // Each child starts with either version at any of the four saves, and is killed at a random
    // moment of that save or the next; every other kill waits for that save to end.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> firstSave(0, 3), coin(0, 1);
    std::uniform_int_distribution<long> delayUs(
        0, 2 * std::chrono::duration_cast<std::chrono::microseconds>(firstSaveTime).count());
    int saves = 0;
    for (int kill = 0; kill < kills && !HasFailure(); ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        int first = firstSave(random), version = coin(random), savesBefore = coin(random);
        long delay = delayUs(random);
        saves += killedChild(first, version, [savesBefore, delay](int fd) {
            for (int n = 0; n <= savesBefore; ++n)
                if (!nextNote(fd)) return n;
            usleep(useconds_t(delay));
            return savesBefore + 1;
        });
        checkFiles();
    }
    if (HasFailure()) return;

    // The kills fell all over the rounds: every file was found in both versions.
    for (const savedFile& file : files)
        EXPECT_TRUE(file.seen[0] && file.seen[1]) << file.path;
    int leftovers = 0;
    for (const std::string& folder :
         {folderOf(macA), data("everyone/"), data("dhcp/"), platform::userStateFolder()})
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            leftovers += entry.path().filename().string().find(".tmp") != std::string::npos;
    std::cout << "a child's first save took "
              << std::chrono::duration_cast<std::chrono::milliseconds>(firstSaveTime).count() << " ms; "
              << kills << " kills, " << saves << " saves completed, " << leftovers
              << " temporary files left by kills mid-save\n";
    EXPECT_TRUE(errorTexts().empty());
    EXPECT_TRUE(internalErrors().empty());
}
