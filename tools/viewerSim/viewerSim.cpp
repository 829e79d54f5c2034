// The remote-control viewer as the console meets it: started as "dexlink -w <window> <address>" with
// its standard input and output on the console's pipes, it follows a script, speaks the viewer's side
// of the pipe protocol and records what it received.
//
// FDK_VIEWER_SCRIPT names a folder. Each start counts itself per address (<address>.count, under a
// lock) and follows the first script of <address>.<n>.script, <address>.script, default.script. Its
// transcript goes to <address>.<n>.transcript: one line per event.
//
// Script steps, one a line:
//   window          joins the desktop with a window "FleetdeskDexlink", "Dexlink <address> Display 1",
//                   which ends the viewer on WM_CLOSE ("closed")
//   log <text>      a log line (1, length, text)
//   log-split <text> the same in two writes 200 ms apart
//   stderr <text>   a log line written on standard error
//   raw <hex>       these bytes as they are
//   request         asks for the password (2) and records the answer: "answer <hex of 34 bytes>",
//                   "detach" (one 0x00) or "eof"
//   accept          the terminal took it (3)
//   reject          the terminal refused it (4)
//   flood <n>       n password requests in one write, reading none of the answers
//   drain           reads nothing until the console closes its end of the input, then records what
//                   came: "drained <n> x <hex of the 34-byte answer>" for n copies of one answer,
//                   with " then <hex>" for any other bytes after them; then "eof" (or "closed" for
//                   WM_CLOSE)
//   sleep <ms>
//   close-input     closes standard input (the console's next write fails)
//   exit <code>     ends at once
// At the end of its script the viewer waits for the detach byte, the end of its input or WM_CLOSE,
// records which, and ends. A write the console no longer reads (it let the viewer go and closed its
// end) ends the viewer with "exit 3".
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "utf.h"
#include "window.h"

namespace {

std::string folder, address;
int transcript = -1;
int closePipe[2] = {-1, -1}; // written when the window gets WM_CLOSE

void record(const std::string& line) {
    std::string text = line + "\n";
    if (write(transcript, text.data(), text.size()) < 0) {}
}

[[noreturn]] void finish(int code) {
    record("exit " + std::to_string(code));
    close(transcript);
    // Its windows' list and socket go with it; nothing else is freed on the way out: the script may
    // have left threads and windows behind.
    platform::leaveDesktop();
    _exit(code);
}

void writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) finish(3); // the console has gone
        done += size_t(n);
    }
}

std::string logLine(const std::string& text) {
    std::string bytes(1, '\x01');
    bytes += char(uint8_t(text.size() > 255 ? 255 : text.size()));
    return bytes + text.substr(0, 255);
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string unhex(const std::string& text) {
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out += char(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

// One byte of input, -1 at its end, -2 when the window was closed.
int readInputByte() {
    pollfd fds[2] = {{0, POLLIN, 0}, {closePipe[0], POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (fds[1].revents) return -2;
        unsigned char c;
        ssize_t n = read(0, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        return n == 1 ? c : -1;
    }
}

void request() {
    writeAll(1, "\x02");
    int first = readInputByte();
    if (first == -2) {
        record("closed");
        finish(0);
    }
    if (first < 0) {
        record("eof");
        finish(0);
    }
    if (first == 0) {
        record("detach");
        finish(0);
    }
    std::string answer(1, char(first));
    while (answer.size() < 34) {
        int c = readInputByte();
        if (c < 0) break;
        answer += char(c);
    }
    record("answer " + hex(answer));
}

// Reads nothing until the console has closed its end of the input, then reads what came, records it
// and ends.
[[noreturn]] void drain() {
    for (;;) {
        pollfd fds[2] = {{0, 0, 0}, {closePipe[0], POLLIN, 0}}; // a pipe's hang-up needs no event asked
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[1].revents) {
            record("closed");
            finish(0);
        }
        if (fds[0].revents) break;
    }
    std::string bytes;
    for (;;) {
        pollfd fds[2] = {{0, POLLIN, 0}, {closePipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents) {
            record("closed");
            finish(0);
        }
        char chunk[4096];
        ssize_t n = read(0, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(chunk, size_t(n));
    }
    // Copies of the first answer, then whatever followed them.
    constexpr size_t answerSize = 34;
    size_t copies = bytes.size() >= answerSize && bytes[0] == '*' ? 1 : 0;
    while (copies && (copies + 1) * answerSize <= bytes.size() &&
           bytes.compare(copies * answerSize, answerSize, bytes, 0, answerSize) == 0)
        ++copies;
    std::string rest = bytes.substr(copies * answerSize);
    record("drained " + std::to_string(copies) + " x " + hex(bytes.substr(0, copies ? answerSize : 0)) +
           (rest.empty() ? "" : " then " + hex(rest)));
    record("eof");
    finish(0);
}

// At the end of the script: the detach byte, the end of the input or WM_CLOSE ends the viewer.
[[noreturn]] void waitForTheEnd() {
    for (;;) {
        int c = readInputByte();
        if (c == -2)
            record("closed");
        else if (c == -1)
            record("eof");
        else if (c == 0)
            record("detach");
        else {
            record("byte " + std::to_string(c));
            continue;
        }
        finish(0);
    }
}

LRESULT viewerWindowProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == platform::WM_CLOSE) {
        if (write(closePipe[1], "c", 1) < 0) {}
        return 0;
    }
    return platform::defWindowProc(h, message, wParam, lParam);
}

void openWindow() {
    std::atomic<int> ready{0};
    std::thread([&ready] {
        if (!platform::joinDesktop()) {
            ready = -1;
            return;
        }
        platform::registerClass(platform::windowClass{u"FleetdeskDexlink", 0, viewerWindowProc, 0, 0});
        std::u16string title = platform::utf8ToUtf16("Dexlink " + address + " Display 1");
        HWND h = platform::createWindow(0, u"FleetdeskDexlink", title,
                                        platform::WS_POPUP | platform::WS_CAPTION | platform::WS_SYSMENU, 0,
                                        0, 640, 480, nullptr, nullptr);
        ready = h ? 1 : -1;
        if (h) platform::runMessageLoop();
    }).detach();
    while (ready == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    record(ready == 1 ? "window" : "no window");
}

void runStep(const std::string& line) {
    std::string word = line.substr(0, line.find(' '));
    std::string rest = line.size() > word.size() ? line.substr(word.size() + 1) : "";
    if (word == "window") {
        openWindow();
    } else if (word == "log") {
        writeAll(1, logLine(rest));
    } else if (word == "log-split") {
        std::string bytes = logLine(rest);
        writeAll(1, bytes.substr(0, 3));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        writeAll(1, bytes.substr(3));
    } else if (word == "stderr") {
        writeAll(2, logLine(rest));
    } else if (word == "raw") {
        writeAll(1, unhex(rest));
    } else if (word == "request") {
        request();
    } else if (word == "accept") {
        writeAll(1, "\x03");
    } else if (word == "reject") {
        writeAll(1, "\x04");
    } else if (word == "flood") {
        writeAll(1, std::string(size_t(std::atoi(rest.c_str())), '\x02'));
    } else if (word == "drain") {
        drain();
    } else if (word == "sleep") {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(rest.c_str())));
    } else if (word == "close-input") {
        close(0);
        record("input closed");
    } else if (word == "exit") {
        finish(std::atoi(rest.c_str()));
    }
}

// The invocation's number for this address, counted under a lock: every start is a new process.
int invocationNumber() {
    std::string path = folder + "/" + address + ".count";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return 1;
    flock(fd, LOCK_EX);
    char text[16] = {};
    ssize_t n = read(fd, text, sizeof text - 1);
    int number = (n > 0 ? std::atoi(text) : 0) + 1;
    std::string next = std::to_string(number);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, next.data(), next.size(), 0) < 0) {}
    flock(fd, LOCK_UN);
    close(fd);
    return number;
}

std::vector<std::string> scriptOf(int number) {
    for (const std::string& name : {address + "." + std::to_string(number) + ".script", address + ".script",
                                    std::string("default.script")}) {
        std::ifstream f(folder + "/" + name);
        if (!f) continue;
        std::vector<std::string> steps;
        for (std::string line; std::getline(f, line);)
            if (!line.empty()) steps.push_back(line);
        return steps;
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    const char* scriptFolder = getenv("FDK_VIEWER_SCRIPT");
    if (!scriptFolder || argc != 4) return 2;
    folder = scriptFolder;
    address = argv[3];
    // A write to a pipe the console has closed fails and is recorded; SIGPIPE would end the viewer
    // before its transcript says so.
    signal(SIGPIPE, SIG_IGN);
    int number = invocationNumber();
    std::string base = folder + "/" + address + "." + std::to_string(number);
    transcript =
        open((base + ".transcript").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (transcript < 0 || pipe2(closePipe, O_CLOEXEC) != 0) return 2;
    record(std::string("argv ") + argv[0] + " " + argv[1] + " " + argv[2] + " " + argv[3]);
    record("pid " + std::to_string(getpid()));
    // The descriptors it was given: its three streams and nothing of the console's.
    std::string fds;
    for (int fd = 0; fd < 64; ++fd)
        if (fd != transcript && fd != closePipe[0] && fd != closePipe[1] && fcntl(fd, F_GETFD) != -1)
            fds += (fds.empty() ? "" : " ") + std::to_string(fd);
    record("fds " + fds);
    for (const std::string& step : scriptOf(number))
        runStep(step);
    waitForTheEnd();
}
