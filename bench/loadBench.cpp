// Start-up load benchmark: generates a data folder of a full fleet (1024 terminal folders, each with
// its identity files, DHCP option files and a configuration of two screens, several connection
// entries and about twenty options; 50 templates; 50 connections), then times, in the same run, the
// reading of every file's bytes and the start-up load of the same folder, and reports the peak
// memory. The last line gives the load as a multiple of the raw read of the same run, so that runs on
// different machines compare.
//
// Usage: fdk_bench_load [runs] [folder]. The folder (default: a fresh one under $TMPDIR) is removed
// at the end unless it was given.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CLSI.h"
#include "groups.h"
#include "installPaths.h"
#include "loadEverything.h"
#include "platformRoot.h"
#include "programLog.h"
#include "programObjects.h"
#include "registry.h"
#include "terminalRegistry.h"

namespace fs = std::filesystem;

namespace {

constexpr int terminalCount = 1024; // 1021 terminals and the three boot-media folders
constexpr int templateCount = 50;
constexpr int connectionCount = 50;
constexpr int optionsPerTerminal = 20;

// Widens each ASCII byte with a zero high byte after the FF FE order mark. For example, "ab"
// becomes FF FE 61 00 62 00. This is UTF-16LE only for bytes below 0x80.
std::string utf16le(const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string configText(int n) {
    std::string text;
    for (int i = 0; i < optionsPerTerminal; ++i)
        text +=
            "param_" + std::to_string(i) + "=value " + std::to_string(n * 31 + i) + " of this terminal\r\n";
    text += "template tmpl_" + std::to_string(n % templateCount) + "\r\n";
    text += "template tmpl_" + std::to_string((n + 7) % templateCount) + "\r\n";
    for (int screen = 0; screen < 2; ++screen) {
        text += screen == 0 ? "first screen\r\n" : "next screen\r\n";
        for (int entry = 0; entry < 3; ++entry) {
            int c = (n + screen * 3 + entry) % connectionCount;
            text += "connection conn_" + std::to_string(c) + "\r\n";
            text += "server=10.1." + std::to_string(c) + "." + std::to_string(n % 250 + 1) + "\r\n";
            text += "username=user" + std::to_string(n) + "\r\n";
        }
    }
    return utf16le(text);
}

// n = 0..2 get the fixed boot-media names. Others get n's high and low byte in hex, so n = 1023
// gives 00.1A.2B.3C.03.FF. Names stay distinct for n below 65536.
std::string macFolder(int n) {
    const char* bootMedia[] = {"CD.CD.CD.CD.CD.CD", "BB.BB.BB.BB.BB.BB", "5D.5D.5D.5D.5D.5D"};
    if (n < 3) return bootMedia[n];
    char name[32];
    snprintf(name, sizeof name, "00.1A.2B.3C.%02X.%02X", (n >> 8) & 0xFF, n & 0xFF);
    return name;
}

// `data` must end in a separator, since every path is formed by concatenation.
void generate(const std::string& data) {
    for (const char* folder : {"templates", "connections", "everyone", "terminals", "keys", "dhcp", "logs"})
        fs::create_directories(data + folder);
    writeFile(data + "everyone/all.fdk", utf16le("resolution=1024x768\r\nusb=on\r\nbanner=Fleet\r\n"));
    writeFile(data + "everyone/default.fdk", utf16le("# no subnet groups\r\n"));
    for (int t = 0; t < templateCount; ++t) {
        std::string text;
        for (int i = 0; i < 10; ++i)
            text += "tparam_" + std::to_string(i) + "=" + std::to_string(t * 10 + i) + "\r\n";
        writeFile(data + "templates/tmpl_" + std::to_string(t) + ".fdk", utf16le(text));
    }
    for (int c = 0; c < connectionCount; ++c) {
        std::string text = "displayName=Connection " + std::to_string(c) + "\r\n";
        for (int i = 0; i < 6; ++i)
            text += "cparam_" + std::to_string(i) + "=" + std::to_string(c * 6 + i) + "\r\n";
        writeFile(data + "connections/conn_" + std::to_string(c) + ".fdk", utf16le(text));
    }
    // The address is 10.0.(n/250).(n%250+1), so n = 260 gives 10.0.1.11. The last octet stays
    // within 1..250.
    for (int n = 0; n < terminalCount; ++n) {
        std::string folder = data + "terminals/" + macFolder(n) + "/";
        fs::create_directories(folder);
        std::string number = std::to_string(n);
        writeFile(folder + "ip", "10.0." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1));
        writeFile(folder + "host", "kiosk-" + number);
        writeFile(folder + "version", "7.0.1");
        writeFile(folder + "platform", "x86");
        writeFile(folder + "isnorvex", "1");
        writeFile(folder + "lastlogin", utf16le("user" + number));
        writeFile(folder + "comment", utf16le("Room " + number));
        writeFile(folder + "WOLport", utf16le("9"));
        writeFile(folder + "boot_type", "HTTP");
        writeFile(folder + "003.ip", "10.0.0.1");
        writeFile(folder + "012.str", "kiosk-" + number);
        writeFile(folder + "config.fdk", configText(n));
    }
}

// Every file's bytes, as plain reads; the folders are walked as the load walks them.
uint64_t readEveryFile(const std::string& data, uint64_t* files) {
    // Reset here so repeated calls do not add up. A file that fails to open is skipped and not
    // counted.
    uint64_t bytes = 0;
    *files = 0;
    std::vector<char> buffer(1 << 16);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(data)) {
        if (!entry.is_regular_file()) continue;
        int fd = open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        // Stops on end of file (0) or on an error (-1). Bytes read before an error still count.
        for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;)
            bytes += uint64_t(n);
        close(fd);
        ++*files;
    }
    return bytes;
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy so sorting leaves the caller's order alone. For an even count it picks the upper
// middle: four values give index 2. runs is at least 1, so the vector is never empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// atol skips the spaces after the field name and stops at " kB", so "VmRSS:   5120 kB" gives 5120.
// Returns -1 when the field is absent.
long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + strlen(field));
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    // Zero or a non-number still gives one run.
    int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    bool keep = argc > 2;
    std::string root;
    if (keep) {
        root = fs::absolute(argv[2]).string();
        if (root.back() != '/') root += '/';
        fs::create_directories(root);
    } else {
        std::string pattern = (fs::temp_directory_path() / "fdk-bench-XXXXXX").string();
        // mkdtemp fills in the XXXXXX inside pattern's own buffer and returns null on failure.
        if (!mkdtemp(pattern.data())) return 1;
        root = pattern + "/";
    }
    std::string data = root + "data/";
    platform::setPlatformRoot(root + "platform/");
    platform::regKey* key = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
    platform::regSetString(key, "Programs", (root + "prog").c_str());
    platform::regSetString(key, "Data", (root + "data").c_str());
    platform::regCloseKey(key);
    // A folder that already holds terminals is reused as it stands. A kept folder is generated
    // only once.
    if (!fs::exists(data + "terminals")) generate(data);

    // This first, untimed pass loads the page cache, so the timed reads and loads both come from
    // memory. Its counts are the ones printed.
    uint64_t files = 0, bytes = readEveryFile(data, &files); // warms the page cache
    long rssBeforeKb = statusKb("VmRSS:");
    std::vector<double> readMs, loadMs;
    uint32_t loaded = 0;
    for (int run = 0; run < runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        // The raw read and the load alternate within each run, so both see the same machine state.
        // Only loadAllStoredState falls inside the load timing.
        readEveryFile(data, &files);
        readMs.push_back(msSince(start));

        initialiseProgramObjects();
        installFolders.load();
        setLogsFolder(root.c_str());
        start = std::chrono::steady_clock::now();
        loadAllStoredState();
        loadMs.push_back(msSince(start));
        // Only the last run's count is printed and decides the exit code.
        loaded = terminalRegistry.all.count;
    }
    // The VmRSS growth from before the first load to after the last is printed as the model's
    // size.
    long rssLoadedKb = statusKb("VmRSS:");
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);

    double raw = median(readMs), load = median(loadMs);
    printf("data folder: %llu files, %llu bytes; %u terminals, %u templates, %u connections loaded\n",
           (unsigned long long)files, (unsigned long long)bytes, loaded, templatesList.count(),
           connectionsList.count());
    printf("raw read of every file: %.1f ms (median of %d)\n", raw, runs);
    printf("start-up load:          %.1f ms (median of %d)\n", load, runs);
    // VmHWM is the resident peak. ru_maxrss is also in kB on Linux.
    printf("peak memory: %ld kB (VmHWM), ru_maxrss %ld kB; the loaded model holds about %ld kB\n",
           statusKb("VmHWM:"), usage.ru_maxrss, rssLoadedKb - rssBeforeKb);
    // A ratio within one run, so machines of different speed compare.
    printf("start-up load %.2f x the raw read\n", load / raw);

    initialiseProgramObjects();
    platform::setPlatformRoot("");
    if (!keep) fs::remove_all(root);
    // Exits 0 only when the registry counted exactly terminalCount entries.
    return loaded == terminalCount ? 0 : 2;
}
