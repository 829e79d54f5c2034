// Boot storm benchmark: 1024 simulated terminals answer one probe with signed announcements spread
// over 100 ms; the console's listener merges every one into its identity files and reports it to the
// main window. Timed from the probe to the last report, with the receive buffer the kernel granted and
// the datagrams it dropped; then the signature checks per second alone.
//
// Runs as root (or where user namespaces are allowed): the console and the simulator each get a
// network namespace of their own. Usage: fdk_bench_boot_storm <simulator> [terminals] [spread-ms]
#include <arpa/inet.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

#include "allocator.h"
#include "announceListener.h"
#include "appMessage.h"
#include "fstream.h"
#include "installPaths.h"
#include "netGuard.h"
#include "platformRoot.h"
#include "programLog.h"
#include "registry.h"
#include "simulatorNetwork.h"
#include "terminalMessages.h"
#include "terminalSignature.h"
#include "udpHello.h"
#include "window.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// noticed and noticeCount are written by mainProc and read by main's wait loop, each time under
// this lock.
std::mutex noticesLock;
// Distinct MACs as 6-byte strings: a terminal reported twice counts once here, so the wait ends on
// distinct terminals, while noticeCount counts every notice.
std::set<std::string> noticed;
size_t noticeCount = 0;

// A terminalNotice carries a heap block of six MAC bytes in lParam. The handler copies the bytes
// and then releases the block, so the block must not be touched after this message. Any other
// message goes to the default procedure.
LRESULT mainProc(HWND h, UINT message, WPARAM w, LPARAM l) {
    if (message == terminalNotice) {
        auto* mac = reinterpret_cast<uint8_t*>(l);
        std::lock_guard<std::mutex> g(noticesLock);
        noticed.insert(std::string(reinterpret_cast<char*>(mac), 6));
        ++noticeCount;
        fdkheap::release(mac);
        return 0;
    }
    return platform::defWindowProc(h, message, w, l);
}

std::string readText(const char* path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// UDP receive-buffer errors of the namespace (/proc/net/snmp, the "Udp:" RcvbufErrors column).
long udpReceiveBufferErrors() {
    // /proc/net/snmp has two lines starting "Udp:", column names first and then values. The colon
    // keeps "UdpLite:" lines out. The names and values are walked in step until RcvbufErrors
    // matches. If the column or file is missing, the result is -1.
    std::istringstream lines(readText("/proc/net/snmp"));
    std::string header, values, line;
    while (std::getline(lines, line)) {
        if (line.rfind("Udp:", 0) != 0) continue;
        if (header.empty())
            header = line;
        else
            values = line;
    }
    std::istringstream h(header), v(values);
    std::string name, value;
    while (h >> name && v >> value)
        if (name == "RcvbufErrors") return atol(value.c_str());
    return -1;
}

// Signs one announcement with the benchmark's key, then checks its signature again and again for
// about a second.
double signatureChecksPerSecond(const termsim::signingKey& key) {
    termsim::announcement a;
    a.host = "storm";
    termsim::parseMac("00:1A:2B:00:00:01", a.mac);
    a.platform = 3;
    a.address = 0x0100000A;
    termsim::bytes d = buildAnnouncement(a, &key);
    // The signature is the final 64 bytes. The checked data starts at the front and leaves out the
    // final 65 bytes.
    const uint8_t* signature = d.data() + d.size() - 64;
    auto start = Clock::now();
    int n = 0;
    // The clock is read once per 100 checks, so its own cost stays small beside the checks.
    while (Clock::now() - start < std::chrono::seconds(1))
        for (int i = 0; i < 100; ++i, ++n)
            if (!verifyTerminalSignature(signature, d.data(), uint32_t(d.size() - 65))) return -1;
    // Divides by the measured time, which runs a little past one second.
    return n / std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s <simulator> [terminals] [spread-ms]\n", argv[0]);
        return 2;
    }
    std::string simulator = argv[1];
    int terminals = argc > 2 ? atoi(argv[2]) : 1024;
    int spreadMs = argc > 3 ? atoi(argv[3]) : 100;
    // Entered before any socket exists or any simulator starts, so the probe and the announcements
    // stay inside this namespace.
    if (!platform::enterTestNetworkNamespace()) {
        fprintf(stderr, "no network namespace can be made here\n");
        return 2;
    }
    // The process id keeps concurrent runs apart. Joining "" adds a trailing separator, so root +
    // "data/..." forms valid paths.
    std::string root = fs::temp_directory_path() / ("fdk-storm-" + std::to_string(getpid())) / "";
    fs::create_directories(root + "data/terminals");
    fs::create_directories(root + "data/dhcp");
    platform::setPlatformRoot(root + "platform/");
    // The bytes not listed are zero. The same seed goes to the simulator in hex, and the registry
    // holds its public key, so both sides use one key pair.
    uint8_t seed[32] = {0x5e, 0xed, 42};
    termsim::signingKey key;
    key.fromSeed(seed);
    platform::regKey* k = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
    platform::regSetString(k, "Programs", (root + "prog").c_str());
    platform::regSetString(k, "Data", (root + "data").c_str());
    platform::regSetValue(k, "TerminalSignaturePublicKey", platform::REG_BINARY, key.publicKey, 32);
    platform::regCloseKey(k);
    installFolders.load();
    setLogsFolder(root.c_str());

    int result = 1;
    {
        // Scoped to this block, so the peer namespace is torn down before the folder is removed.
        termsim::peerNamespace peers("10.77.0.1/16", "10.77.0.2/16");
        // 64 hex digits and a terminator. Each snprintf writes two digits and a NUL, and the next
        // call overwrites that NUL.
        char seedHex[65] = {};
        for (int i = 0; i < 32; ++i)
            snprintf(seedHex + 2 * i, 3, "%02x", seed[i]);
        if (!peers.ok() ||
            termsim::startSimulator(peers, simulator, root,
                                    {"--count", std::to_string(terminals), "--mac", "00:1A:2B:00:00:01",
                                     "--address", "10.77.4.1", "--host", "storm", "--platform", "3", "--seed",
                                     seedHex, "--spread-ms", std::to_string(spreadMs)}) < 0) {
            fprintf(stderr, "the simulator's network could not be made\n");
            return 2;
        }
        // The window exists, and mainWindowHandle is set, before the listener starts reporting to
        // it.
        platform::registerClass(platform::windowClass{u"StormMain", 0, mainProc});
        mainWindowHandle = platform::createWindow(0, u"StormMain", u"main", platform::WS_POPUP, 0, 0, 10, 10,
                                                  nullptr, nullptr);
        // Baseline for the drop count printed at the end, as the difference before and after.
        long dropsBefore = udpReceiveBufferErrors();
        auto start = Clock::now();
        startAnnounceListener(); // binds, starts the listener and sends the probe
        // A cap of 30 s, so lost announcements end the run instead of hanging it. The result is
        // then 1.
        auto deadline = start + std::chrono::seconds(30);
        size_t done = 0;
        // Each pass dispatches every queued message, reads the distinct count and sleeps 200 us.
        // This bounds how late the last report is seen.
        while (Clock::now() < deadline) {
            platform::msg m;
            while (platform::peekMessage(m))
                platform::dispatchMessage(m);
            {
                std::lock_guard<std::mutex> g(noticesLock);
                done = noticed.size();
            }
            if (done >= size_t(terminals)) break;
            usleep(200);
        }
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        int granted = 0;
        socklen_t size = sizeof granted;
        // Linux reports the buffer it granted: it doubles the requested size and caps the request
        // at rmem_max.
        getsockopt(udpAnnounceStream.fd, SOL_SOCKET, SO_RCVBUF, &granted, &size);
        size_t folders = 0;
        // A folder counts as complete only when both its isnorvex and ip files exist. The bool
        // adds 0 or 1.
        for (auto& entry : fs::directory_iterator(root + "data/terminals"))
            folders += fs::exists(entry.path() / "isnorvex") && fs::exists(entry.path() / "ip");
        printf("boot storm: %d terminals announcing signed within %d ms\n", terminals, spreadMs);
        printf("  reported to the main window: %zu distinct (%zu notices), identity folders complete: %zu\n",
               done, noticeCount, folders);
        printf("  from probe to last report: %.3f s\n", seconds);
        printf(
            "  receive buffer: asked %u bytes, kernel granted %d (net.core.rmem_max %s; rmem_default %s)\n",
            announceReceiveBuffer, granted, readText("/proc/sys/net/core/rmem_max").c_str(),
            readText("/proc/sys/net/core/rmem_default").c_str());
        printf("  datagrams dropped for a full receive buffer: %ld\n",
               udpReceiveBufferErrors() - dropsBefore);
        printf("signature checks alone: %.0f per second\n", signatureChecksPerSecond(key));
        // Success needs every terminal both reported and with a complete identity folder.
        result = done == size_t(terminals) && folders == size_t(terminals) ? 0 : 1;
    }
    fs::remove_all(root);
    return result;
}
