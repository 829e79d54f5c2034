// Log ingest benchmark: four boot-service simulators (processes of their own, on the log pipe) and
// sixteen terminal log streams (threads that post their lines as the terminal log threads do) write
// as fast as they can for a number of seconds, while the UI thread stores and routes every line and
// repaints the log view. Meanwhile a probe posts a user-input message to the main window every 10 ms
// and the time until the window handles it is the input latency. Reports the lines stored a second,
// the latency, and the peak memory once every buffer is full of typical lines.
//
// Usage: fdk_bench_logs [seconds] [lines per pipe message] [terminal streams]
//        fdk_bench_logs paint: the paint of one screen and a page of scrolling, from 10 lines to a full
//        buffer; its last line is the full buffer's paint as a multiple of the paint of the smallest
//        buffer that draws as many lines (one that just fills the screen).
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "allocator.h"
#include "appMessage.h"
#include "bootServices.h"
#include "htmlayout.h"
#include "installPaths.h"
#include "ipv4.h"
#include "logPipe.h"
#include "logStore.h"
#include "logView.h"
#include "logWindow.h"
#include "loggingRecord.h"
#include "platformRoot.h"
#include "programLog.h"
#include "registry.h"
#include "terminal.h"
#include "terminalRegistry.h"
#include "window.h"

namespace fs = std::filesystem;
using clockType = std::chrono::steady_clock;

namespace {

constexpr int terminalCount = 16;
constexpr UINT inputProbe = platform::WM_APP + 100;
// The log the measures fill and show: the DHCP service's.
const int32_t dhcpLog = bootServiceByLabel("DHCP")->selector;

std::atomic<int64_t> worstLatencyUs{0};
std::vector<int64_t> latencies;

int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(clockType::now().time_since_epoch()).count();
}

LRESULT mainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == terminalNotice) {
        fdkheap::release(reinterpret_cast<void*>(lParam));
        return 0;
    }
    if (message == inputProbe) {
        int64_t latency = nowUs() - int64_t(lParam);
        latencies.push_back(latency);
        if (latency > worstLatencyUs) worstLatencyUs = latency;
        return 0;
    }
    return platform::defWindowProc(hwnd, message, wParam, lParam);
}

uint64_t peakMemoryKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return uint64_t(usage.ru_maxrss);
}

// Lines the log window has stored: every line of every buffer, the trimmed ones included.
struct lineCounter {
    uint64_t trimmed = 0;
    std::vector<uint32_t> last;
};

struct paintTime {
    int lines = 0; // in the buffer
    int drawn = 0; // on the screen
    double us = 0; // one paint
};

// The time of one step in microseconds, from the fastest of ten batches: a machine busy with other work
// slows some batches and speeds up none.
template <class Step> double fastestUs(Step step) {
    constexpr int batches = 10, rounds = 200;
    double fastest = 0;
    for (int b = 0; b < batches; ++b) {
        auto t0 = clockType::now();
        for (int i = 0; i < rounds; ++i)
            step(i);
        double us = std::chrono::duration<double, std::micro>(clockType::now() - t0).count() / rounds;
        if (b == 0 || us < fastest) fastest = us;
    }
    return fastest;
}

// Paints a 50-line window showing the DHCP log of `lines` lines, and pages back and forth; the time of
// one paint.
paintTime measurePaint(HWND log, int lines) {
    logBuffer& shown = serviceLogs[dhcpLog - 1];
    basicLog::freeLines(shown);
    shown.bottom = -1;
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += "[10.0.0." + std::to_string(i % 16 + 1) + "] DHCPACK on 10.0.0.5 to 00:1a:00:00:00:05 #" +
                std::to_string(i) + "\n";
    logBuffer_append(shown, text.c_str());
    platform::msg m;
    auto paintOnce = [&] {
        platform::invalidateRect(log, nullptr, false);
        while (platform::peekMessage(m))
            platform::dispatchMessage(m);
    };
    paintOnce();
    double paintUs = fastestUs([&](int) { paintOnce(); });
    SCROLL_PARAMS page;
    double scrollUs = fastestUs([&](int i) {
        page.cmd = i % 2 ? SCROLL_PAGE_PLUS : SCROLL_PAGE_MINUS;
        logview_command(&page);
        paintOnce();
    });
    printf("%5d lines: paint of one screen %.1f us (%d lines drawn), a page of scrolling and its paint %.1f "
           "us\n",
           lines, paintUs, logview_visible, scrollUs);
    return {lines, logview_visible, paintUs};
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "paint") {
        platform::registerClass(platform::windowClass{u"FleetdeskMain", 0, mainProc});
        HWND main = platform::createWindow(0, u"FleetdeskMain", u"Norvex Center",
                                           platform::WS_POPUP | platform::WS_VISIBLE, 0, 0, 1200, 950,
                                           nullptr, nullptr);
        mainWindowHandle = main;
        std::string page = "<html><body><widget id=log_scrollbar type=vscrollbar></widget></body></html>";
        HTMLayoutLoadHtml(main, reinterpret_cast<const uint8_t*>(page.data()), UINT(page.size()));
        logging_registerClass();
        HWND log = platform::createWindow(0, u"loggingCtrl", u"", platform::WS_CHILD | platform::WS_VISIBLE,
                                          0, 0, 800, 800, main, nullptr);
        logWindowHandle = log;
        logging_setLogSelector(dhcpLog);
        std::vector<paintTime> times;
        for (int lines : {10, 50, 1000, 10239})
            times.push_back(measurePaint(log, lines));
        // Like with like: a paint's cost follows the lines it draws, so the full buffer is compared with
        // the smallest that draws as many. A paint that walked the buffer would show here.
        const paintTime& full = times.back();
        const paintTime& screen = *std::find_if(times.begin(), times.end(),
                                                [&](const paintTime& t) { return t.drawn == full.drawn; });
        printf("the paint of a full buffer (%d lines): %.2f times the paint of %d lines, %d lines drawn by "
               "each\n",
               full.lines, full.us / screen.us, screen.lines, full.drawn);
        return 0;
    }
    int seconds = argc > 1 ? atoi(argv[1]) : 5;
    int batch = argc > 2 ? atoi(argv[2]) : 1;
    int streamsWanted = argc > 3 ? atoi(argv[3]) : terminalCount;
    std::string root =
        fs::temp_directory_path().string() + "/fdk-bench-logs-" + std::to_string(getpid()) + "/";
    fs::create_directories(root + "data/terminals");
    platform::setPlatformRoot(root + "platform/");
    setenv("FDK_PLATFORM_ROOT", (root + "platform/").c_str(), 1);
    platform::regKey* key = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
    platform::regSetString(key, "Programs", (root + "prog").c_str());
    platform::regSetString(key, "Data", (root + "data").c_str());
    platform::regCloseKey(key);
    installFolders.load();
    setLogsFolder(root.c_str());

    // The terminals the lines name, by address.
    std::vector<terminal*> terminals;
    for (int i = 1; i <= terminalCount; ++i) {
        MAC mac;
        mac.bytes[0] = 0x00, mac.bytes[1] = 0x1A, mac.bytes[5] = uint8_t(i);
        uint32_t ip = 0;
        ipFromTextA(("10.0.0." + std::to_string(i)).c_str(), &ip);
        auto* t = new terminal(mac, ip);
        addTerminalRecord(t);
        terminals.push_back(t);
    }

    platform::registerClass(platform::windowClass{u"FleetdeskMain", 0, mainProc});
    HWND main =
        platform::createWindow(0, u"FleetdeskMain", u"Norvex Center",
                               platform::WS_POPUP | platform::WS_VISIBLE, 0, 0, 1200, 950, nullptr, nullptr);
    mainWindowHandle = main;
    logging_registerClass();
    HWND log = platform::createWindow(0, u"loggingCtrl", u"", platform::WS_CHILD | platform::WS_VISIBLE, 0, 0,
                                      800, 640, main, nullptr);
    logWindowHandle = log;
    logging_setLogSelector(dhcpLog);

    // Typical lines of each service, each naming one of the terminals.
    const char* services[4][2] = {{"TFTP", "RRQ from 10.0.0.%d file pxelinux.cfg/default mode octet"},
                                  {"DHCP", "DHCPACK on 10.0.0.%d to 00:1a:00:00:00:%02x lease 86400 s"},
                                  {"HTTP", "GET /terminals/00.1A.00.00.00.%02d/config.fdk 200 4096 bytes"},
                                  {"HTTPS", "GET /boot/5.4.80/initrd.img 200 from 10.0.0.%d"}};
    std::string simulator = std::string(FDK_TOOLS_DIR) + "fdk_boot_service";
    std::vector<pid_t> sims;
    for (auto& s : services) {
        std::vector<std::string> args{simulator, "--service", s[0],      "--connect",
                                      "--count", "0",         "--batch", std::to_string(batch)};
        for (int i = 1; i <= terminalCount; ++i) {
            char line[160];
            snprintf(line, sizeof line, s[1], i, i);
            args.push_back("--line");
            args.push_back("[10.0.0." + std::to_string(i) + "] " + line + " #{n}");
        }
        pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> argv2;
            for (std::string& a : args)
                argv2.push_back(a.data());
            argv2.push_back(nullptr);
            freopen("/dev/null", "w", stdout);
            execv(simulator.c_str(), argv2.data());
            _exit(127);
        }
        sims.push_back(pid);
    }
    startListenerThread();

    std::atomic<bool> producing{true};
    std::atomic<uint64_t> terminalLines{0};
    std::vector<std::thread> streams;
    for (int s = 0; s < streamsWanted && s < terminalCount; ++s)
        streams.emplace_back([&, mac = terminals[size_t(s)]->mac] {
            char line[128];
            for (uint64_t n = 0; producing; ++n) {
                int len = snprintf(line, sizeof line,
                                   "Jan 12 10:00:00 kernel: [%8llu.000] eth0: link up, 1000 Mbps",
                                   (unsigned long long)n);
                logging_postTerminalLine(mac, line, size_t(len));
                ++terminalLines;
                // A terminal's log thread receives from the network between lines.
                if (n % 64 == 63) std::this_thread::yield();
            }
        });
    std::atomic<bool> probing{true};
    std::thread probe([&] {
        while (probing) {
            platform::postMessage(main, inputProbe, 0, LPARAM(nowUs()));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    // The UI thread: run messages until the producers stop, then until the queue is empty.
    auto start = clockType::now();
    auto stopAt = start + std::chrono::seconds(seconds);
    uint64_t lines = 0, serviceLines = 0;
    // A service record holds `batch` lines, each naming a terminal, a terminal's record one line.
    auto countLines = [&](LPARAM record) -> uint64_t {
        if (reinterpret_cast<const uint8_t*>(record)[0] != loggingRecordByAddress) return 1;
        serviceLines += uint64_t(batch);
        return uint64_t(batch);
    };
    platform::msg m;
    bool stopped = false;
    for (;;) {
        if (!stopped && clockType::now() >= stopAt) {
            stopped = true;
            producing = false;
            for (pid_t pid : sims)
                kill(pid, SIGTERM);
        }
        if (platform::peekMessage(m)) {
            if (m.message == logRecord) lines += countLines(m.lParam);
            platform::dispatchMessage(m);
            continue;
        }
        if (stopped) break;
        std::this_thread::yield();
    }
    double elapsed = std::chrono::duration<double>(clockType::now() - start).count();
    probing = false;
    probe.join();
    for (std::thread& t : streams)
        t.join();
    stopListenerThread();
    for (pid_t pid : sims)
        waitpid(pid, nullptr, 0);
    // Records still on their way: the senders have stopped, the window takes the rest.
    uint64_t late = 0;
    while (platform::peekMessage(m)) {
        if (m.message == logRecord) late += countLines(m.lParam);
        platform::dispatchMessage(m);
    }

    uint64_t stored = 0;
    for (const logBuffer& b : serviceLogs)
        stored += b.count;
    for (terminal* t : terminals)
        stored += t->log.count;
    std::sort(latencies.begin(), latencies.end());
    auto pct = [&](double p) {
        return latencies.empty() ? 0 : latencies[size_t(p * double(latencies.size() - 1))];
    };
    printf("lines per pipe message: %d\n", batch);
    printf("%llu lines arrived in %.2f s: %.0f lines/s (%llu from the services); %llu more after the "
           "measurement\n",
           (unsigned long long)lines, elapsed, double(lines) / elapsed, (unsigned long long)serviceLines,
           (unsigned long long)late);
    printf("stored %.0f lines/s: a service line that names a terminal is stored in its log too\n",
           double(lines + serviceLines) / elapsed);
    printf("buffers hold %llu lines (20 buffers, at most 10239 each)\n", (unsigned long long)stored);
    printf("input latency: median %.1f ms, 99th %.1f ms, worst %.1f ms (%zu probes)\n",
           double(pct(0.5)) / 1000, double(pct(0.99)) / 1000, double(worstLatencyUs.load()) / 1000,
           latencies.size());
    printf("peak memory %llu KB\n", (unsigned long long)peakMemoryKb());
    fs::remove_all(root);
    return 0;
}
