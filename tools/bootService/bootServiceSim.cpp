// A stand-in for one of the four boot services: it owns the service's mailslot, connects to the
// console's log pipe when asked ('8') or at once, sends log lines and terminal notices at a given
// rate, and answers the DHCP service's address query ('7' and a reply mailslot's name).
//
// fdk_boot_service --service TFTP|DHCP|HTTP|HTTPS [options]
//   --connect              connect at start, without waiting for '8'
//   --line TEXT            a log line to send (repeatable; sent in turn; "{n}" becomes the number,
//                          "{r}" the connection's round)
//   --batch K              lines in one pipe message (default 1)
//   --count N              log messages to send (default: one per --line; 0: until stopped)
//   --rate R               messages a second (default 0: as fast as the pipe takes them)
//   --mac MAC              a terminal notice (repeatable) sent after every --mac-every messages
//   --mac-every N          (default 1)
//   --send-hex HEX         a raw pipe message sent first (repeatable), for broken clients
//   --leases IP,IP...      the DHCP service's lease list
//   --lease-reply-hex HEX  answer lease queries with these bytes instead
//   --no-lease-reply       never answer a lease query
//   --lease-reply-after N  answer only once N queries wait, then all of them
//   --exit-when-done       close the pipe and end after the last message
//   --rounds N             connect, send, close, N times in a row; a connect that fails is not tried
//                          again (but for the first of --connect, which may come before the console)
//   --no-mailslot          take no mailslot (with --connect: one more client of the same service)
//   --connect-wait MS      how long a connect waits while every instance of the pipe is busy
//                          (default 5000, as the services wait)
// The platform root comes from FDK_PLATFORM_ROOT as for the console. Standard output tells what
// happens, one line each: "ready", "mailslot <hex>", "connected", "connect failed <errno>",
// "sent <n>", "disconnected", "done".
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mailslot.h"
#include "namedPipe.h"

namespace {

struct serviceRow {
    const char* label;
    const char* mailslot;
    uint16_t kind;
};
const serviceRow services[] = {
    {"TFTP", "NVFTPLogging", 2},
    {"DHCP", "NVDHCPLogging", 3},
    {"HTTP", "NVHTTPLogging", 4},
    {"HTTPS", "NVS_Logging", 5},
};

const char pipeName[] = "norvex_configurator";
constexpr uint16_t macNoticeKind = 50;

struct options {
    const serviceRow* service = nullptr;
    bool connectAtStart = false;
    std::vector<std::string> lines;
    int batch = 1;
    long count = -1;
    double rate = 0;
    std::vector<std::string> macs;
    int macEvery = 1;
    std::vector<std::string> raw;
    std::string leaseReply;
    bool leaseReplySet = false;
    bool noLeaseReply = false;
    int leaseReplyAfter = 0;
    bool exitWhenDone = false;
    long rounds = 0;
    bool noMailslot = false;
    uint32_t connectWaitMs = 5000;
};

options opt;
std::atomic<bool> stopRequested{false};
std::mutex lock;
std::condition_variable wake;
bool connectRequested = false;
std::vector<std::string> pendingReplies; // reply mailslot names waiting for their answer
long roundsDone = 0;                     // connections made so far

void say(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock);
    fprintf(stdout, "%s\n", line.c_str());
    fflush(stdout);
}

std::string fromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
    return out;
}

std::string toHex(const char* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[uint8_t(bytes[i]) >> 4];
        out += digits[uint8_t(bytes[i]) & 15];
    }
    return out;
}

bool macBytes(const std::string& text, uint8_t* out) {
    unsigned b[6];
    if (sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6)
        return false;
    for (int i = 0; i < 6; ++i)
        out[i] = uint8_t(b[i]);
    return true;
}

std::string leaseList(const std::string& list) {
    std::string bytes;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(',', start);
        std::string item = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        in_addr a{};
        if (inet_pton(AF_INET, item.c_str(), &a) == 1)
            bytes.append(reinterpret_cast<const char*>(&a.s_addr), 4);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    bytes.append(4, '\0');
    return bytes;
}

void answerLeaseQuery(const std::string& replyName) {
    if (opt.noLeaseReply) return;
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> guard(lock);
        pendingReplies.push_back(replyName);
        if (int(pendingReplies.size()) < opt.leaseReplyAfter) return;
        names.swap(pendingReplies);
    }
    for (const std::string& name : names)
        platform::mailslotWrite(name.c_str(), opt.leaseReply.data(), uint32_t(opt.leaseReply.size()));
}

void readMailslot(platform::mailslot* slot) {
    char message[512];
    while (!stopRequested) {
        int n = platform::mailslotRead(slot, message, sizeof message, 100);
        if (n < 0) continue;
        say("mailslot " + toHex(message, size_t(n)));
        if (n == 1 && message[0] == '8') {
            std::lock_guard<std::mutex> guard(lock);
            connectRequested = true;
            wake.notify_all();
        } else if (n > 1 && message[0] == '7') {
            answerLeaseQuery(std::string(message + 1, size_t(n - 1)));
        }
    }
}

std::string lineText(long number) {
    std::string text;
    for (int i = 0; i < opt.batch; ++i) {
        long k = number * opt.batch + i;
        std::string line = opt.lines.empty() ? "line {n}" : opt.lines[size_t(k) % opt.lines.size()];
        for (size_t at; (at = line.find("{n}")) != std::string::npos;)
            line.replace(at, 3, std::to_string(k));
        for (size_t at; (at = line.find("{r}")) != std::string::npos;)
            line.replace(at, 3, std::to_string(roundsDone));
        text += (i ? "\n" : "") + line;
    }
    return text;
}

bool sendMessage(platform::pipeClient* client, uint16_t kind, const std::string& payload) {
    std::string message;
    message += char(kind & 0xFF);
    message += char(kind >> 8);
    message += payload;
    return platform::pipeWrite(client, message.data(), uint32_t(message.size()));
}

// Sends everything asked for; false when the console closed the pipe.
bool sendAll(platform::pipeClient* client) {
    for (const std::string& hex : opt.raw) {
        std::string bytes = fromHex(hex);
        if (!platform::pipeWrite(client, bytes.data(), uint32_t(bytes.size()))) return false;
    }
    long count = opt.count >= 0 ? opt.count : long(opt.lines.size());
    auto start = std::chrono::steady_clock::now();
    long sent = 0;
    for (; (count == 0 || sent < count) && !stopRequested; ++sent) {
        if (opt.rate > 0) {
            // Slow rates wait in short steps, so that a stop ends the service at once.
            auto due = start + std::chrono::microseconds(long(double(sent) * 1e6 / opt.rate));
            for (auto now = std::chrono::steady_clock::now(); now < due && !stopRequested;
                 now = std::chrono::steady_clock::now())
                std::this_thread::sleep_until(std::min(due, now + std::chrono::milliseconds(50)));
            if (stopRequested) break;
        }
        if (!sendMessage(client, opt.service->kind, lineText(sent))) return false;
        if (!opt.macs.empty() && (sent + 1) % opt.macEvery == 0) {
            uint8_t mac[6];
            if (macBytes(opt.macs[size_t((sent + 1) / opt.macEvery - 1) % opt.macs.size()], mac) &&
                !sendMessage(client, macNoticeKind, std::string(reinterpret_cast<char*>(mac), 6)))
                return false;
        }
    }
    say("sent " + std::to_string(sent));
    return true;
}

// Waits until the console closes its end or the simulator is stopped.
void holdConnection(platform::pipeClient* client) {
    while (!stopRequested && !platform::pipeServerClosed(client, 100)) {}
}

bool parse(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--service") {
            std::string name = value();
            for (const serviceRow& s : services)
                if (name == s.label) opt.service = &s;
        } else if (a == "--connect") {
            opt.connectAtStart = true;
        } else if (a == "--line") {
            opt.lines.push_back(value());
        } else if (a == "--batch") {
            opt.batch = atoi(value().c_str());
        } else if (a == "--count") {
            opt.count = atol(value().c_str());
        } else if (a == "--rate") {
            opt.rate = atof(value().c_str());
        } else if (a == "--mac") {
            opt.macs.push_back(value());
        } else if (a == "--mac-every") {
            opt.macEvery = atoi(value().c_str());
        } else if (a == "--send-hex") {
            opt.raw.push_back(value());
        } else if (a == "--leases") {
            opt.leaseReply = leaseList(value());
            opt.leaseReplySet = true;
        } else if (a == "--lease-reply-hex") {
            opt.leaseReply = fromHex(value());
            opt.leaseReplySet = true;
        } else if (a == "--no-lease-reply") {
            opt.noLeaseReply = true;
        } else if (a == "--lease-reply-after") {
            opt.leaseReplyAfter = atoi(value().c_str());
        } else if (a == "--no-mailslot") {
            opt.noMailslot = true;
        } else if (a == "--exit-when-done") {
            opt.exitWhenDone = true;
        } else if (a == "--rounds") {
            opt.rounds = atol(value().c_str());
        } else if (a == "--connect-wait") {
            opt.connectWaitMs = uint32_t(atol(value().c_str()));
        } else {
            fprintf(stderr, "unknown option %s\n", a.c_str());
            return false;
        }
    }
    if (!opt.leaseReplySet) opt.leaseReply = leaseList("");
    return opt.service && opt.batch > 0 && opt.macEvery > 0 && (!opt.noMailslot || opt.connectAtStart);
}

} // namespace

int main(int argc, char** argv) {
    if (!parse(argc, argv)) {
        fprintf(stderr, "usage: fdk_boot_service --service TFTP|DHCP|HTTP|HTTPS [options]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    struct sigaction stop {};
    stop.sa_handler = [](int) { stopRequested = true; };
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);

    platform::mailslot* slot = nullptr;
    std::thread reader;
    if (!opt.noMailslot) {
        slot = platform::mailslotCreate(opt.service->mailslot, 512);
        if (!slot) {
            fprintf(stderr, "cannot create the mailslot %s: %s\n", opt.service->mailslot, strerror(errno));
            return 1;
        }
        reader = std::thread(readMailslot, slot);
    }
    say("ready");

    {
        std::lock_guard<std::mutex> guard(lock);
        connectRequested = opt.connectAtStart;
    }
    bool done = false;
    while (!stopRequested && !done) {
        {
            std::unique_lock<std::mutex> guard(lock);
            wake.wait_for(guard, std::chrono::milliseconds(100), [] { return connectRequested; });
            if (!connectRequested) continue;
            connectRequested = false;
        }
        platform::pipeClient* client = platform::pipeOpen(pipeName, opt.connectWaitMs);
        // Asked at start, the simulator may be there before the console serves the pipe: up to 30 s, for
        // a console slowed down by a sanitizer on a loaded machine.
        for (int attempt = 0;
             !client && opt.connectAtStart && roundsDone == 0 && attempt < 300 && !stopRequested; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            client = platform::pipeOpen(pipeName, opt.connectWaitMs);
        }
        bool open = client != nullptr;
        if (open) {
            say("connected");
            open = sendAll(client);
        } else {
            say("connect failed " + std::to_string(errno));
        }
        if (opt.rounds > 0) {
            platform::pipeClientClose(client);
            std::lock_guard<std::mutex> guard(lock);
            done = ++roundsDone >= opt.rounds;
            connectRequested = !done;
            continue;
        }
        if (!client) continue;
        if (open && opt.exitWhenDone) {
            done = true;
        } else if (open) {
            holdConnection(client);
        }
        platform::pipeClientClose(client);
        if (!done && !stopRequested) say("disconnected");
    }
    stopRequested = true;
    if (reader.joinable()) reader.join();
    platform::mailslotClose(slot);
    say("done");
    return 0;
}
