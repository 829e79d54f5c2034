// The terminal simulator: one process playing one or many terminals on the network. It answers the
// console's probe on UDP 779 with announcements (signed with a given key or unsigned), serves each
// terminal's log stream on TCP 779, answers remote commands on TCP 514 and records wake-on-LAN
// packets. It runs inside a network namespace of its own (tests and the demonstration make one).
//
//   fdk_terminal_sim [options]
//     --count N              terminals played (1)
//     --mac MAC              the first terminal's MAC; the others count up from it (00:1A:2B:00:00:01)
//     --address IP           the first terminal's address, announced in tag 6; the others count up.
//                            Connections to an address belong to its terminal, any other to the first.
//     --version TEXT         version text (6.2.80)
//     --host NAME            host name; with several terminals NAME-<n> (none: host length 0)
//     --platform N           tag 5
//     --tag1 IP              tag 1
//     --login TEXT           last login, tag 8, as UTF-16 units (at most 127, surrogates included)
//     --login-first          tag 8 before tag 6 (tag 6 first otherwise)
//     --pad-to N             skipped fields before the signature make each announcement N bytes long
//     --trailing N           N bytes more after each announcement's last field (its signature)
//     --terminals FILE       the terminals played, one a line: MAC, address, host name, tag 5 and the last
//                            login, separated by blanks (the login may hold blanks or be left out);
//                            instead of --count, --mac, --address, --host, --platform and --login
//     --seed HEX             sign with the Ed25519 key of this 32-byte seed (64 hex digits); unsigned without
//     --key-file FILE        sign with the key in FILE: the seed, or libsodium's 64-byte secret key whose
//                            first half is the seed (keeps the secret off the command line)
//     --print-public-key     print the seed's public key in hex and exit
//     --spread-ms N          spread one probe's answers over N ms (0)
//     --announce-to IP       announce once at start to IP:779 as well
//     --announce-every-ms N  and again every N ms
//     --log-line TEXT        a line each log stream sends after the hello (repeatable)
//     --log-every-ms N       then one more line every N ms
//     --log-tick TEXT        that line's text, "{n}" its number ("tick {n}")
//     --log-fault KIND       after the lines: stall (stop mid-frame), garbage (a frame over the limit),
//                            close (close mid-frame)
//     --hello-mac MAC        the log hello names this MAC instead of the terminal's
//     --videomodes TEXT      the answer to ask_videomodes
//     --wol-port N           record wake-on-LAN packets on UDP port N (repeatable; 7 unless given)
//     --record FILE          append one line per event: probe, rsh, wol, log
//     --ready FILE           created once every socket is bound
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "netGuard.h"
#include "terminalMessages.h"
#include "utf.h"

using namespace termsim;

namespace {

constexpr uint16_t terminalPort = 779;
constexpr uint16_t rshPort = 514;

// One terminal of a --terminals file.
struct terminalRow {
    uint8_t mac[6];
    uint32_t address;
    std::string host;
    int platform;
    std::u16string login;
};

struct options {
    std::vector<terminalRow> terminals;
    uint32_t count = 1;
    uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x00, 0x00, 0x01};
    uint32_t address = 0;
    std::string version = "6.2.80";
    std::string host;
    int platform = -1;
    bool hasTag1 = false;
    uint32_t tag1 = 0;
    std::u16string login;
    bool loginFirst = false;
    size_t padTo = 0;
    size_t trailing = 0;
    bool hasKey = false;
    signingKey key;
    bool printKey = false;
    uint32_t spreadMs = 0;
    uint32_t announceTo = 0;
    uint32_t announceEveryMs = 0;
    std::vector<std::string> logLines;
    uint32_t logEveryMs = 0;
    std::string logTick = "tick {n}";
    std::string logFault;
    bool hasHelloMac = false;
    uint8_t helloMac[6] = {};
    std::string videoModes = "1920x1080 1280x1024 1024x768";
    std::vector<uint16_t> wolPorts;
    std::string recordPath;
    std::string readyPath;
};

options opt;

uint64_t nowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000;
}

std::string dotted(uint32_t ip) {
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &ip, text, sizeof text);
    return text;
}

void record(const std::string& line) {
    if (opt.recordPath.empty()) return;
    FILE* f = fopen(opt.recordPath.c_str(), "a");
    if (!f) return;
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
}

// A login as a terminal sends it: UTF-16 units, a character above U+FFFF as its two surrogates. False
// when it does not fit tag 8.
bool readLogin(const std::string& utf8, std::u16string& out) {
    out = platform::utf8ToUtf16(utf8);
    return out.size() <= maxLoginUnits;
}

uint32_t addressOf(uint32_t index) {
    if (!opt.terminals.empty()) return opt.terminals[index].address;
    return opt.address ? htonl(ntohl(opt.address) + index) : 0;
}

void macOf(uint32_t index, uint8_t* out) {
    if (!opt.terminals.empty())
        memcpy(out, opt.terminals[index].mac, 6);
    else
        nthMac(opt.mac, index, out);
}

std::string hostOf(uint32_t index) {
    if (!opt.terminals.empty()) return opt.terminals[index].host;
    if (opt.host.empty() || opt.count == 1) return opt.host;
    return opt.host + "-" + std::to_string(index + 1);
}

int platformOf(uint32_t index) {
    return opt.terminals.empty() ? opt.platform : opt.terminals[index].platform;
}

std::u16string loginOf(uint32_t index) {
    return opt.terminals.empty() ? opt.login : opt.terminals[index].login;
}

// The terminal that owns a local address: the one announcing it, else the first.
uint32_t terminalOfAddress(uint32_t local) {
    for (uint32_t i = 0; i < opt.count; ++i)
        if (addressOf(i) && addressOf(i) == local) return i;
    return 0;
}

bool parseAddress(const char* text, uint32_t& out) {
    in_addr a;
    if (inet_pton(AF_INET, text, &a) != 1) return false;
    out = a.s_addr;
    return true;
}

bool parseSeed(const char* hex) {
    uint8_t seed[32];
    if (strlen(hex) != 64) return false;
    for (int i = 0; i < 32; ++i) {
        unsigned b;
        if (sscanf(hex + 2 * i, "%2x", &b) != 1) return false;
        seed[i] = uint8_t(b);
    }
    opt.hasKey = opt.key.fromSeed(seed);
    return opt.hasKey;
}

bool readKeyFile(const char* path) {
    uint8_t key[64];
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t n = read(fd, key, sizeof key);
    close(fd);
    if (n != 32 && n != 64) return false;
    uint8_t seed[32];
    memcpy(seed, key, sizeof seed);
    opt.hasKey = opt.key.fromSeed(seed);
    return opt.hasKey;
}

bool readTerminals(const char* path) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string mac, address, login;
        terminalRow t;
        if (!(fields >> mac)) continue; // a blank line
        if (!(fields >> address >> t.host >> t.platform) || !parseMac(mac, t.mac) ||
            !parseAddress(address.c_str(), t.address))
            return false;
        std::getline(fields >> std::ws, login);
        if (!readLogin(login, t.login)) return false;
        opt.terminals.push_back(t);
    }
    opt.count = uint32_t(opt.terminals.size());
    return in.eof() && opt.count > 0;
}

int udpSocket(uint16_t port) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        perror("bind udp");
        exit(2);
    }
    return s;
}

int tcpListener(uint16_t port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 64) != 0) {
        perror("bind tcp");
        exit(2);
    }
    return s;
}

bool sendAll(int s, const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        ssize_t r = send(s, p, n, MSG_NOSIGNAL);
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// The source address the console sees for datagrams to `to`.
uint32_t sourceAddressTowards(uint32_t to) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(terminalPort);
    a.sin_addr.s_addr = to;
    uint32_t local = 0;
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        socklen_t size = sizeof a;
        if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) == 0) local = a.sin_addr.s_addr;
    }
    close(s);
    return local;
}

bytes announcementOf(uint32_t index, uint32_t source) {
    announcement a;
    a.version = opt.version;
    a.host = hostOf(index);
    macOf(index, a.mac);
    a.hasTag1 = opt.hasTag1;
    a.tag1Address = opt.tag1;
    a.platform = platformOf(index);
    a.address = addressOf(index);
    a.login = loginOf(index);
    a.loginFirst = opt.loginFirst;
    a.sourceAddress = source;
    a.padTo = opt.padTo;
    a.trailing = opt.trailing;
    return buildAnnouncement(a, opt.hasKey ? &opt.key : nullptr);
}

// Answers waiting to go out: terminal index, destination and when.
struct pendingAnswer {
    uint32_t index;
    uint32_t to;
    uint64_t at;
};
std::vector<pendingAnswer> pending;

void scheduleAnswers(uint32_t to) {
    uint64_t start = nowMs();
    for (uint32_t i = 0; i < opt.count; ++i)
        pending.push_back(
            {i, to, start + (opt.count > 1 ? uint64_t(opt.spreadMs) * i / (opt.count - 1) : 0)});
}

void sendDueAnswers(int udp) {
    uint64_t now = nowMs();
    size_t kept = 0;
    uint32_t lastTo = 0, source = 0;
    for (const pendingAnswer& p : pending) {
        if (p.at > now) {
            pending[kept++] = p;
            continue;
        }
        if (p.to != lastTo) source = sourceAddressTowards(p.to);
        lastTo = p.to;
        if (!platform::destinationAllowed(p.to)) continue;
        bytes datagram = announcementOf(p.index, source);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(terminalPort);
        a.sin_addr.s_addr = p.to;
        sendto(udp, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    pending.resize(kept);
}

struct logStream {
    int sock;
    uint32_t index;
    uint64_t nextTick;
    uint32_t ticks;
};
std::vector<logStream> streams;

uint32_t localAddressOf(int s) {
    sockaddr_in a = {};
    socklen_t size = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
    return a.sin_addr.s_addr;
}

void serveLog(int s) {
    uint32_t index = terminalOfAddress(localAddressOf(s));
    logHello h;
    h.version = opt.version.substr(0, 15);
    h.host = hostOf(index).substr(0, 31);
    macOf(index, h.mac);
    if (opt.hasHelloMac) memcpy(h.mac, opt.helloMac, 6);
    h.hasTag1 = opt.hasTag1;
    h.tag1Address = opt.tag1;
    h.platform = platformOf(index);
    bytes out = withLength(buildHelloBody(h, opt.hasKey ? &opt.key : nullptr));
    for (const std::string& line : opt.logLines) {
        bytes frame = buildFrame(1, line);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    if (opt.logFault == "stall") {
        out.insert(out.end(), {1, 10, 0}); // a type and half a length, then silence
    } else if (opt.logFault == "garbage") {
        out.insert(out.end(), {1, 0xFF, 0xFF, 0xFF, 0xFF});
    } else if (opt.logFault == "close") {
        bytes frame = buildFrame(1, std::string(100, 'x'));
        out.insert(out.end(), frame.begin(), frame.begin() + 20);
    }
    record("log " + dotted(localAddressOf(s)));
    if (!sendAll(s, out.data(), out.size()) || opt.logFault == "close") {
        close(s);
        return;
    }
    streams.push_back({s, index, nowMs() + opt.logEveryMs, 0});
}

void tickStreams() {
    if (opt.logEveryMs == 0 || !opt.logFault.empty()) return;
    uint64_t now = nowMs();
    for (logStream& st : streams) {
        if (st.sock < 0 || now < st.nextTick) continue;
        std::string line = opt.logTick;
        for (size_t at; (at = line.find("{n}")) != std::string::npos;)
            line.replace(at, 3, std::to_string(st.ticks + 1));
        ++st.ticks;
        bytes frame = buildFrame(1, line);
        if (!sendAll(st.sock, frame.data(), frame.size())) {
            close(st.sock);
            st.sock = -1;
        }
        st.nextTick = now + opt.logEveryMs;
    }
}

// A stream the console closed reads as 0 bytes.
void dropClosedStream(logStream& st) {
    char scratch[256];
    ssize_t n = recv(st.sock, scratch, sizeof scratch, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        close(st.sock);
        st.sock = -1;
    }
}

void serveCommand(int s) {
    std::string request;
    char buffer[256];
    uint64_t deadline = nowMs() + 2000;
    std::string command;
    while (command.empty() && nowMs() < deadline) {
        pollfd p = {s, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        ssize_t n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, size_t(n));
        command = commandOfRequest(request);
    }
    uint32_t index = terminalOfAddress(localAddressOf(s));
    uint8_t mac[6];
    macOf(index, mac);
    record("rsh " + macText(mac) + " " + (command.empty() ? "malformed" : command));
    if (!command.empty()) {
        std::string reply = commandReply(command, opt.videoModes);
        sendAll(s, reply.data(), reply.size());
    }
    close(s);
}

void readWakeOnLan(int s, uint16_t port) {
    uint8_t buffer[512];
    ssize_t n = recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    bool valid = n == 102;
    for (int i = 0; valid && i < 6; ++i)
        valid = buffer[i] == 0xFF;
    for (int i = 1; valid && i < 16; ++i)
        valid = memcmp(buffer + 6, buffer + 6 + 6 * i, 6) == 0;
    record("wol " + std::to_string(port) + " " +
           (valid ? macText(buffer + 6) : "malformed " + std::to_string(n)));
}

void usage() {
    fprintf(stderr, "usage: fdk_terminal_sim [options] (see the source's head for the list)\n");
    exit(2);
}

void parseOptions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        bool ok = true;
        if (name == "--count")
            opt.count = uint32_t(strtoul(value(), nullptr, 10));
        else if (name == "--mac")
            ok = parseMac(value(), opt.mac);
        else if (name == "--address")
            ok = parseAddress(value(), opt.address);
        else if (name == "--version")
            opt.version = value();
        else if (name == "--host")
            opt.host = value();
        else if (name == "--platform")
            opt.platform = atoi(value());
        else if (name == "--tag1")
            ok = opt.hasTag1 = parseAddress(value(), opt.tag1);
        else if (name == "--login")
            ok = readLogin(value(), opt.login);
        else if (name == "--login-first")
            opt.loginFirst = true;
        else if (name == "--pad-to")
            opt.padTo = strtoul(value(), nullptr, 10);
        else if (name == "--trailing")
            opt.trailing = strtoul(value(), nullptr, 10);
        else if (name == "--seed")
            ok = parseSeed(value());
        else if (name == "--terminals")
            ok = readTerminals(value());
        else if (name == "--key-file")
            ok = readKeyFile(value());
        else if (name == "--print-public-key")
            opt.printKey = true;
        else if (name == "--spread-ms")
            opt.spreadMs = uint32_t(strtoul(value(), nullptr, 10));
        else if (name == "--announce-to")
            ok = parseAddress(value(), opt.announceTo);
        else if (name == "--announce-every-ms")
            opt.announceEveryMs = uint32_t(strtoul(value(), nullptr, 10));
        else if (name == "--log-line")
            opt.logLines.push_back(value());
        else if (name == "--log-every-ms")
            opt.logEveryMs = uint32_t(strtoul(value(), nullptr, 10));
        else if (name == "--log-tick")
            opt.logTick = value();
        else if (name == "--log-fault")
            opt.logFault = value();
        else if (name == "--hello-mac")
            ok = opt.hasHelloMac = parseMac(value(), opt.helloMac);
        else if (name == "--videomodes")
            opt.videoModes = value();
        else if (name == "--wol-port")
            opt.wolPorts.push_back(uint16_t(atoi(value())));
        else if (name == "--record")
            opt.recordPath = value();
        else if (name == "--ready")
            opt.readyPath = value();
        else
            usage();
        if (!ok) {
            fprintf(stderr, "fdk_terminal_sim: bad value for %s\n", name.c_str());
            exit(2);
        }
    }
    if (!opt.terminals.empty()) opt.count = uint32_t(opt.terminals.size());
    if (opt.count == 0) usage();
    if (opt.wolPorts.empty()) opt.wolPorts.push_back(7);
}

} // namespace

int main(int argc, char** argv) {
    parseOptions(argc, argv);
    if (opt.printKey) {
        if (!opt.hasKey) usage();
        for (uint8_t b : opt.key.publicKey)
            printf("%02x", b);
        printf("\n");
        return 0;
    }
    int udp = udpSocket(terminalPort);
    int bigBuffer = 1 << 20;
    setsockopt(udp, SOL_SOCKET, SO_SNDBUF, &bigBuffer, sizeof bigBuffer);
    int logListener = tcpListener(terminalPort);
    int rshListener = tcpListener(rshPort);
    std::vector<int> wol;
    for (uint16_t port : opt.wolPorts)
        wol.push_back(udpSocket(port));
    if (!opt.readyPath.empty()) close(open(opt.readyPath.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    if (opt.announceTo) scheduleAnswers(opt.announceTo);
    uint64_t nextAnnounce = nowMs() + opt.announceEveryMs;

    for (;;) {
        std::vector<pollfd> fds = {{udp, POLLIN, 0}, {logListener, POLLIN, 0}, {rshListener, POLLIN, 0}};
        for (int s : wol)
            fds.push_back({s, POLLIN, 0});
        size_t firstStream = fds.size();
        for (const logStream& st : streams)
            fds.push_back({st.sock, POLLIN, 0});
        int wait = pending.empty() ? 100 : 1;
        poll(fds.data(), fds.size(), wait);
        if (fds[0].revents & POLLIN) {
            uint8_t buffer[2048];
            sockaddr_in from = {};
            socklen_t size = sizeof from;
            ssize_t n = recvfrom(udp, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
            if (n == 1 && buffer[0] == 1) {
                record("probe " + dotted(from.sin_addr.s_addr));
                scheduleAnswers(from.sin_addr.s_addr);
            }
        }
        if (fds[1].revents & POLLIN) {
            int s = accept4(logListener, nullptr, nullptr, SOCK_CLOEXEC);
            if (s >= 0) serveLog(s);
        }
        if (fds[2].revents & POLLIN) {
            int s = accept4(rshListener, nullptr, nullptr, SOCK_CLOEXEC);
            if (s >= 0) serveCommand(s);
        }
        for (size_t i = 0; i < wol.size(); ++i)
            if (fds[3 + i].revents & POLLIN) readWakeOnLan(wol[i], opt.wolPorts[i]);
        for (size_t i = firstStream; i < fds.size(); ++i)
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) dropClosedStream(streams[i - firstStream]);
        size_t kept = 0;
        for (const logStream& st : streams)
            if (st.sock >= 0) streams[kept++] = st;
        streams.resize(kept);
        if (opt.announceTo && opt.announceEveryMs && nowMs() >= nextAnnounce) {
            scheduleAnswers(opt.announceTo);
            nextAnnounce = nowMs() + opt.announceEveryMs;
        }
        sendDueAnswers(udp);
        tickStreams();
    }
}
