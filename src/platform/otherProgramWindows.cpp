// Windows of other programs. A program that joins the desktop keeps the list of its top-level windows in
// the desktop folder (the runtime folder's "desktop/", private to the user) as "<pid>.windows", and
// takes messages for them on the datagram socket "<pid>.sock" beside it. Each list starts with the
// program's start time, so that a list left behind by a program that ended is never read as the list of
// a later program that got the same process id. A program removes both when it ends, on the signals
// that end a program from outside too; what one killed outright leaves, the next program to join
// removes.
#include "datagramSend.h"
#include "endSignals.h"
#include "fileSystem.h"
#include "platformRoot.h"
#include "testSettings.h"
#include "utf.h"
#include "window.h"
#include "windowHooks.h"
#include "workerThreads.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// Not a window message: the window is to come to the foreground in its program.
constexpr uint32_t kForeground = 0xFFFFFFFFu;

struct wireMessage {
    uint64_t hwnd;
    uint32_t message;
    uint32_t reserved;
};

struct joinedDesktop {
    std::mutex m;
    bool joined = false;
    std::string folder; // fixed when joining
    int socket = -1;    // closed only after its listener has ended
    workerThreads listener;
};

joinedDesktop& J() {
    static auto* j = new joinedDesktop; // never destroyed: other threads may publish while the process ends
    return *j;
}

std::string desktopFolder() {
    return runtimeFolder() + "desktop/";
}

pid_t programOf(HWND h) {
    return pid_t(uint64_t(reinterpret_cast<uintptr_t>(h)) >> 32);
}

// Field 22 of /proc/<pid>/stat (the start time), empty when the process does not run.
std::string processStart(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(f, line)) return {};
    size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 > line.size()) return {};
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        if (!(rest >> field)) return {};
    return field;
}

std::string toHex(std::u16string_view text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : utf16ToUtf8(text)) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool fromHex(const std::string& hex, std::u16string& out) {
    if (hex == "-") {
        out.clear();
        return true;
    }
    if (hex.size() % 2) return false;
    std::string bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes += char(hi * 16 + lo);
    }
    out = utf8ToUtf16(bytes);
    return true;
}

std::string listPath(const std::string& folder, pid_t pid) {
    return folder + std::to_string(pid) + ".windows";
}

std::string socketPath(const std::string& folder, pid_t pid) {
    return folder + std::to_string(pid) + ".sock";
}

// Writes this program's list (J().m held): a temporary file renamed over the old list.
void publishLocked() {
    std::string path = listPath(J().folder, getpid());
    std::string temp = path + ".tmp";
    std::ostringstream text;
    text << "start " << processStart(getpid()) << "\n";
    for (auto& w : detail::ownTopLevelWindows()) {
        char id[24];
        std::snprintf(id, sizeof id, "%016llx",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(w.hwnd)));
        text << id << ' ' << toHex(w.className) << ' ' << toHex(w.title) << "\n";
    }
    std::string bytes = text.str();
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) ::unlink(temp.c_str());
}

// The start time a list was written under, from its first line; empty when it has none.
std::string listStart(std::istream& list) {
    std::string word, start;
    if (!(list >> word >> start) || word != "start") return {};
    return start;
}

// One program's published windows; false (and the leftovers removed) when that program has ended.
bool readList(const std::string& folder, pid_t pid, std::vector<detail::topLevelWindow>& out) {
    std::ifstream f(listPath(folder, pid));
    std::string start = listStart(f);
    if (start.empty()) return false;
    if (processStart(pid) != start) {
        ::unlink(listPath(folder, pid).c_str());
        ::unlink(socketPath(folder, pid).c_str());
        return false;
    }
    std::string id, cls, title;
    while (f >> id >> cls >> title) {
        detail::topLevelWindow w{};
        uint64_t value = std::strtoull(id.c_str(), nullptr, 16);
        w.hwnd = reinterpret_cast<HWND>(uintptr_t(value));
        if (programOf(w.hwnd) != pid || !fromHex(cls, w.className) || !fromHex(title, w.title)) continue;
        out.push_back(std::move(w));
    }
    return true;
}

// The first line of the list `name` in the folder open as `folderFd`, not through a link.
std::string listStartAt(int folderFd, const std::string& name) {
    int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {};
    char head[64] = {};
    ssize_t n = ::read(fd, head, sizeof head - 1);
    ::close(fd);
    std::istringstream list(std::string(head, n > 0 ? size_t(n) : 0));
    return listStart(list);
}

// Removes what programs that no longer run left in the desktop folder (their lists, half-written lists
// and sockets), and a list with its socket that a program under a process id now reused wrote. The
// folder is read and its names removed through a handle of its own: a name is never followed.
void removeLeftovers(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    std::vector<folderEntry> entries;
    std::map<pid_t, std::vector<std::string>> names;
    if (listFolder(fd, entries))
        for (const folderEntry& e : entries) {
            size_t dot = e.name.find('.');
            if (dot == 0 || dot == std::string::npos || e.name.find_first_not_of("0123456789") != dot)
                continue;
            std::string kind = e.name.substr(dot);
            if (kind == ".windows" || kind == ".windows.tmp" || kind == ".sock")
                names[pid_t(std::strtol(e.name.c_str(), nullptr, 10))].push_back(e.name);
        }
    for (const auto& [pid, files] : names) {
        if (pid == getpid()) continue;
        std::string start = processStart(pid);
        if (!start.empty()) {
            std::string listed = listStartAt(fd, std::to_string(pid) + ".windows");
            if (listed.empty() || listed == start) continue;
        }
        for (const std::string& name : files)
            ::unlinkat(fd, name.c_str(), 0);
    }
    ::close(fd);
}

// The paths a signal that ends the program removes: kept ready, since a handler may only unlink.
char signalListPath[PATH_MAX];
char signalSocketPath[PATH_MAX];
pid_t signalOwner = 0; // a child between fork and exec has the handler too, but not these files
volatile sig_atomic_t signalRemoves = 0;

void endOnSignal(int sig) {
    if (signalRemoves && getpid() == signalOwner) {
        ::unlink(signalListPath);
        ::unlink(signalSocketPath);
    }
    // The handler was reset on entry: the program ends by the signal's own action once this returns.
    ::raise(sig);
}

// Hang-up, Ctrl+C and TERM end the program as they would, after its files are removed; a signal the
// program ignores or handles itself is left as it is.
void removeFilesOnEndSignals(const std::string& list, const std::string& socket) {
    if (list.size() >= PATH_MAX || socket.size() >= PATH_MAX) return;
    signalRemoves = 0;
    std::memcpy(signalListPath, list.c_str(), list.size() + 1);
    std::memcpy(signalSocketPath, socket.c_str(), socket.size() + 1);
    signalOwner = getpid();
    signalRemoves = 1;
    for (int sig : {SIGHUP, SIGINT, SIGTERM}) {
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction ending {};
        ending.sa_handler = endOnSignal;
        ending.sa_flags = SA_RESETHAND;
        sigemptyset(&ending.sa_mask);
        sigaction(sig, &ending, nullptr);
    }
}

// Delivers what other programs post to this program's top-level windows. It takes the end signals while
// it waits, so that a program that joined may hold them back in every other thread: their handler then
// runs where a sanitizer hands it on at once (endSignals.h).
void listen(int fd, const sigset_t& waiting) {
    for (;;) {
        if (!J().listener.waitReadable(fd, &waiting)) return;
        wireMessage w{};
        ssize_t n = ::recv(fd, &w, sizeof w, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        if (n != ssize_t(sizeof w)) continue;
        HWND h = reinterpret_cast<HWND>(uintptr_t(w.hwnd));
        auto own = detail::ownTopLevelWindows();
        if (std::none_of(own.begin(), own.end(),
                         [&](const detail::topLevelWindow& t) { return t.hwnd == h; }))
            continue;
        if (w.message == kForeground)
            detail::runOnWindowThread(h, [h] { setForegroundWindow(h); });
        else if (w.message == WM_CLOSE || w.message == WM_NULL)
            postMessage(h, w.message, 0, 0);
    }
}

// The windows are no longer published and no message can reach them: the listener's socket, which
// the caller ends, or -1 when the program had not joined. At exit this is all that is done: a thread
// still listening then is left to the process's end.
int unpublish() {
    std::lock_guard<std::mutex> g(J().m);
    if (!J().joined) return -1;
    J().joined = false;
    signalRemoves = 0;
    ::unlink(listPath(J().folder, getpid()).c_str());
    ::unlink(socketPath(J().folder, getpid()).c_str());
    int fd = J().socket;
    J().socket = -1;
    return fd;
}

bool socketAddress(const std::string& path, sockaddr_un& addr) {
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::copy(path.begin(), path.end(), addr.sun_path);
    return true;
}

bool sendTo(HWND h, uint32_t message) {
    detail::topLevelWindow w;
    if (!detail::foreignWindow(h, w)) return false;
    sockaddr_un addr;
    if (!socketAddress(socketPath(desktopFolder(), programOf(h)), addr)) return false;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // Connected, so that the socket tells when a program that is behind has room again: one that is
    // stopped holds the sender for the send's bound at most, and never past the end.
    int outcome = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? 0 : errno;
    wireMessage m{uint64_t(reinterpret_cast<uintptr_t>(h)), message, 0};
    sendDatagrams(&fd, &outcome, 1, &m, sizeof m, otherProgramSendWaitMs());
    ::close(fd);
    return outcome < 0;
}

} // namespace

uint32_t otherProgramSendWaitMs() {
    return waitSettingMs("FDK_TEST_OTHER_PROGRAM_SEND_WAIT_MS", otherProgramSendLimitMs);
}

bool joinDesktop() {
    std::lock_guard<std::mutex> g(J().m);
    if (J().joined) return true;
    std::string folder = desktopFolder();
    if (!makePrivateFolder(folder)) return false;
    removeLeftovers(folder);
    std::string path = socketPath(folder, getpid());
    sockaddr_un addr;
    if (!socketAddress(path, addr)) return false;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ::unlink(path.c_str()); // left by an ended program that had our process id
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return false;
    }
    sigset_t waiting = endSignalsLetThrough();
    if (!J().listener.start([fd, waiting] { listen(fd, waiting); })) {
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    J().socket = fd;
    J().folder = folder;
    J().joined = true;
    removeFilesOnEndSignals(listPath(folder, getpid()), path);
    publishLocked();
    static const bool unpublishedAtExit = (std::atexit([] { unpublish(); }), true);
    (void)unpublishedAtExit;
    return true;
}

void leaveDesktop() {
    int fd = unpublish();
    if (fd < 0) return;
    J().listener.requestStop();
    J().listener.joinAll();
    ::close(fd);
}

namespace detail {

void topLevelWindowsChanged() {
    std::lock_guard<std::mutex> g(J().m);
    if (J().joined) publishLocked();
}

bool isForeignHandle(HWND h) {
    pid_t pid = programOf(h);
    return pid != 0 && pid != getpid();
}

std::vector<topLevelWindow> otherProgramsWindows() {
    std::string folder = desktopFolder();
    std::vector<pid_t> pids;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            size_t dot = name.find(".windows");
            if (dot == std::string::npos || dot == 0 || dot + 8 != name.size()) continue;
            if (name.find_first_not_of("0123456789") != dot) continue;
            pid_t pid = pid_t(std::strtol(name.c_str(), nullptr, 10));
            if (pid != getpid()) pids.push_back(pid);
        }
        ::closedir(d);
    }
    std::sort(pids.begin(), pids.end());
    std::vector<topLevelWindow> out;
    for (pid_t pid : pids)
        readList(folder, pid, out);
    return out;
}

bool foreignWindow(HWND h, topLevelWindow& out) {
    if (!isForeignHandle(h)) return false;
    std::vector<topLevelWindow> list;
    if (!readList(desktopFolder(), programOf(h), list)) return false;
    for (auto& w : list)
        if (w.hwnd == h) {
            out = w;
            return true;
        }
    return false;
}

bool postToOtherProgram(HWND h, UINT message) {
    if (message != WM_CLOSE && message != WM_NULL) return false;
    return sendTo(h, message);
}

bool foregroundInOtherProgram(HWND h) {
    return sendTo(h, kForeground);
}

} // namespace detail

} // namespace platform
