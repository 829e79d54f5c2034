// Terminal page benchmark: a console (in a network namespace of its own) on an installation with 20
// template files, 42 connection files and terminals whose configuration is full: 200 own options, the
// 20 templates, and 42 placed connections over the screens of both monitors, with DHCP options of
// their own. Timed: a click that selects the other terminal of a pair, which re-reads its folder and
// rebuilds every panel of its page (parameters, templates, screens of both monitors, video, text,
// network, logs). One pair has the version whose plug-in lists its 11 parameters and renders the video
// panel; the other a version without a plug-in, whose parameters list shows all 200 own options.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "appMessage.h"
#include "benchConsole.h"
#include "engineInput.h"
#include "mainWindowState.h"
#include "pageElements.h"
#include "platformRoot.h"
#include "programObjects.h"
#include "programStart.h"
#include "registry.h"
#include "terminal.h"
#include "window.h"

namespace fs = std::filesystem;

namespace {

using bench::utf16le;
using bench::writeFile;

std::u16string wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// 200 own options, 20 templates, 42 connections: 4 screens of 6 on monitor 1, 3 of 6 on monitor 2.
std::string fullConfiguration(int variant) {
    std::u16string text;
    text += u"bpp=32\r\nvideo=1280x1024\r\ndisplay=HDMI-1\r\nM2_display=DP-1\r\n";
    for (int i = 4; i < 200; ++i)
        text += wide("option" + std::to_string(i) + "=value " + std::to_string(i * 31 + variant)) + u"\r\n";
    for (int i = 0; i < 20; ++i)
        text += wide("template t" + std::to_string(i)) + u"\r\n";
    int placed = 0;
    for (int monitor = 0; monitor < 2; ++monitor)
        for (int screen = 0; screen < (monitor ? 3 : 4); ++screen) {
            if (monitor)
                text += u"M2_next screen\r\n";
            else if (screen)
                text += u"next screen\r\n";
            for (int entry = 0; entry < 6; ++entry, ++placed) {
                text += wide("connection c" + std::to_string(placed)) + u"\r\n";
                if (entry % 3 == 0)
                    text += u"server=10.0.0." + wide(std::to_string(placed + variant)) + u"\r\n";
            }
        }
    return utf16le(text);
}

std::string makeInstallation() {
    std::string root =
        fs::temp_directory_path().string() + "/fdk-pagebench-" + std::to_string(getpid()) + "/";
    fs::remove_all(root);
    bench::writeSkinAndFolders(root);
    fs::create_directories(root + "prog/bin/6.2.80");
    fs::create_directories(root + "prog/tftpdroot/6.2.80/packages");
    writeFile(root + "prog/tftpdroot/6.2.80/norvex.pxe", "pxe");
    fs::copy_file(std::string(FDK_TOOLS_DIR) + "spec-6.2.80.so", root + "prog/bin/6.2.80/spec.so");
    writeFile(root + "data/everyone/all.fdk", utf16le(u"usb_redirect=on\r\n"));
    writeFile(root + "data/dhcp/003.ip", "10.0.0.254");
    for (int i = 0; i < 20; ++i)
        writeFile(root + "data/templates/t" + std::to_string(i) + ".fdk",
                  utf16le(u"banner=template " + wide(std::to_string(i)) + u"\r\nrefresh=60\r\n"));
    for (int i = 0; i < 42; ++i)
        writeFile(root + "data/connections/c" + std::to_string(i) + ".fdk",
                  utf16le(u"displayName=Соединение " + wide(std::to_string(i)) + u"\r\nserver=10.1.0." +
                          wide(std::to_string(i)) + u"\r\nresolution=1024x768\r\n"));
    for (int n = 1; n <= 4; ++n) {
        std::string folder = root + "data/terminals/00.1A.2B.3C.4D.0" + std::to_string(n) + "/";
        fs::create_directories(folder);
        writeFile(folder + "ip", "10.0.0." + std::to_string(n));
        writeFile(folder + "host", "desk-" + std::to_string(n));
        writeFile(folder + "version", n <= 2 ? "6.2.80" : "5.9.99");
        writeFile(folder + "platform", "x86");
        writeFile(folder + "config.fdk", fullConfiguration(n));
        writeFile(folder + "006.iplist", "10.0.0.2\r\n10.0.0.3");
        writeFile(folder + "012.str", "desk-" + std::to_string(n));
    }
    return root;
}

using bench::console;

console*& consoleMade() {
    static console* c = nullptr;
    return c;
}

console& theConsole() {
    console*& c = consoleMade();
    if (!c) c = new console(makeInstallation());
    return *c;
}

bool choose(int n) {
    std::string css = "option[tlgID='00:1A:2B:3C:4D:0" + std::to_string(n) + "'] div[name='MAC_item']";
    bool clicked = engine::click(findElement(css.c_str()));
    console::drain();
    return clicked && currentTerminal && currentTerminal->mac.bytes[5] == n;
}

// range(0): the first terminal of the pair (1: with the plug-in, 3: without).
void BM_SwitchTerminal(benchmark::State& state) {
    theConsole();
    int first = int(state.range(0));
    int n = first;
    if (!choose(n)) state.SkipWithError("no entry");
    for (auto _ : state) {
        n = n == first ? first + 1 : first;
        if (!choose(n)) state.SkipWithError("no entry");
    }
    HELEMENT rows = findElement("widget#terminals_templates_options");
    UINT count = 0;
    HTMLayoutGetChildrenCount(rows, &count);
    state.counters["parameter_rows"] = double(count);
    int placed = 0;
    for (bool monitor2 : {false, true}) {
        const screenList& screens = currentTerminal->config.screensOf(monitor2);
        for (uint32_t i = 0; i < screens.count; ++i)
            placed += int(screens.items[i]->connections.count);
    }
    state.counters["connection_entries"] = placed;
    state.counters["templates"] = double(currentTerminal->config.templates.size());
    state.counters["own_options"] = double(currentTerminal->config.options.size());
}
BENCHMARK(BM_SwitchTerminal)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The installation goes with the run.
    delete consoleMade();
    return 0;
}
