// Terminals list benchmark: a console started on an installation of 1024 terminals (1021 terminals with
// their identity, comment and configuration, and the three boot-media folders), then timed: the whole
// list rebuilt, the list re-sorted by each column, the row HTML alone, and a click that selects another
// terminal (the selection event, the reload of its folder, its baseline and the page's states). The last
// line gives the rebuild as a multiple of the row HTML and the slowest re-sort as a multiple of the
// rebuild, both measured in the same run, so that runs on different machines compare. The sort alone,
// by each column, shows what a re-sort adds to a rebuild. Every row updated as its terminal announces
// itself shows what a storm of announcements costs the list.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "appMessage.h"
#include "benchConsole.h"
#include "engineInput.h"
#include "installPaths.h"
#include "mainWindowState.h"
#include "pageElements.h"
#include "platformRoot.h"
#include "programObjects.h"
#include "programStart.h"
#include "registry.h"
#include "terminal.h"
#include "terminalRegistry.h"
#include "terminalsList.h"
#include "window.h"

namespace fs = std::filesystem;

namespace {

using bench::utf16le;
using bench::writeFile;

constexpr int terminalCount = 1021;

// The installation: registry, data folder with the fleet, our skin and fonts.
std::string makeInstallation() {
    std::string root =
        fs::temp_directory_path().string() + "/fdk-listbench-" + std::to_string(getpid()) + "/";
    fs::remove_all(root);
    bench::writeSkinAndFolders(root);
    writeFile(root + "data/everyone/all.fdk", "\xFF\xFE");
    for (int n = 0; n < terminalCount; ++n) {
        char name[32];
        snprintf(name, sizeof name, "00.1A.2B.%02X.%02X.%02X", n >> 16 & 0xFF, n >> 8 & 0xFF, n & 0xFF);
        std::string folder = root + "data/terminals/" + name + "/";
        fs::create_directories(folder);
        writeFile(folder + "ip", "10." + std::to_string(n / 250) + "." + std::to_string(n % 250) + ".1");
        writeFile(folder + "host", "office-" + std::to_string(n * 7919 % terminalCount));
        writeFile(folder + "version", "6.2.80");
        writeFile(folder + "platform", n % 3 ? "x86" : "uefi");
        writeFile(folder + "comment", utf16le(u"Кабинет " + std::u16string(1, char16_t(u'А' + n % 32))));
        writeFile(folder + "lastlogin", utf16le(u"user" + std::u16string(1, char16_t(u'a' + n % 26))));
        writeFile(folder + "config.fdk", utf16le(u"[global]\r\nkeyboard=us\r\nbpp=32\r\n"));
    }
    return root;
}

using bench::console;

console& theConsole() {
    static console* c = new console(makeInstallation());
    return *c;
}

void BM_ListRebuild(benchmark::State& state) {
    theConsole();
    for (auto _ : state) {
        terminalsList_rebuild();
        console::settle();
    }
    state.counters["entries"] = double(terminalRegistry.shown.count);
}
BENCHMARK(BM_ListRebuild)->Unit(benchmark::kMillisecond);

void BM_RowHtmlOnly(benchmark::State& state) {
    theConsole();
    accessDays days = currentAccessDays();
    for (auto _ : state) {
        pageText html;
        html.reserve(size_t(terminalRegistry.shown.count) * 1200);
        for (uint32_t i = 0; i < terminalRegistry.shown.count; ++i)
            html += terminalEntryHtml(*terminalRegistry.shown.items[i], days);
        benchmark::DoNotOptimize(pageUtf8(html));
    }
}
BENCHMARK(BM_RowHtmlOnly)->Unit(benchmark::kMillisecond);

void BM_ResortByColumn(benchmark::State& state) {
    theConsole();
    for (auto _ : state) {
        currentListSettings.sortColumn = int32_t(state.range(0));
        rebuildShownTerminals(currentListSettings);
        terminalsList_rebuild();
        console::settle();
    }
    currentListSettings.sortColumn = 1;
}
BENCHMARK(BM_ResortByColumn)->DenseRange(1, 6)->Unit(benchmark::kMillisecond);

// What a re-sort adds to a rebuild: the shown terminals sorted by the column, nothing drawn.
void BM_SortOnly(benchmark::State& state) {
    theConsole();
    for (auto _ : state) {
        currentListSettings.sortColumn = int32_t(state.range(0));
        rebuildShownTerminals(currentListSettings);
    }
    currentListSettings.sortColumn = 1;
    rebuildShownTerminals(currentListSettings);
}
BENCHMARK(BM_SortOnly)->DenseRange(1, 6)->Unit(benchmark::kMillisecond);

// Every terminal announces itself once, as after the minute's probe: each row is updated, here with what
// it already shows.
void BM_EveryRowAnnounced(benchmark::State& state) {
    theConsole();
    rebuildShownTerminals(currentListSettings);
    terminalsList_rebuild();
    console::settle();
    for (auto _ : state) {
        for (uint32_t i = 0; i < terminalRegistry.shown.count; ++i)
            terminalsList_updateTerminal(terminalRegistry.shown.items[i]);
        console::settle();
    }
}
BENCHMARK(BM_EveryRowAnnounced)->Unit(benchmark::kMillisecond);

void BM_SelectTerminal(benchmark::State& state) {
    theConsole();
    rebuildShownTerminals(currentListSettings);
    terminalsList_rebuild();
    console::drain();
    int n = 0;
    for (auto _ : state) {
        n = (n + 397) % terminalCount;
        char css[80];
        snprintf(css, sizeof css, "option[tlgID='00:1A:2B:%02X:%02X:%02X'] div[name='MAC_item']",
                 n >> 16 & 0xFF, n >> 8 & 0xFF, n & 0xFF);
        if (!engine::click(findElement(css))) state.SkipWithError("no entry");
        console::drain();
    }
}
BENCHMARK(BM_SelectTerminal)->Unit(benchmark::kMillisecond);

// The console's table as usual, and each benchmark's time kept: the median of its repetitions, or its
// one run.
class ratioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration || median)
                (median ? medians_ : single_)[run.run_name.str()] = run.GetAdjustedRealTime();
        }
        benchmark::ConsoleReporter::ReportRuns(runs);
    }
    // Milliseconds of one benchmark, or -1 when it did not run.
    double ms(const std::string& name) const {
        auto m = medians_.find(name);
        if (m != medians_.end()) return m->second;
        auto s = single_.find(name);
        return s != single_.end() ? s->second : -1;
    }

  private:
    std::map<std::string, double> medians_, single_;
};

} // namespace

int main(int argc, char** argv) {
    // Unless told otherwise: seven repetitions of each benchmark, interleaved at random, so that the
    // ratios compare medians taken over the same stretch of time on a machine others are loading.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=7",
                interleaved = "--benchmark_enable_random_interleaving=true",
                aggregates = "--benchmark_report_aggregates_only=true";
    bool given = false;
    for (int i = 1; i < argc; ++i)
        given |= std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    if (!given) {
        args.push_back(repetitions.data());
        args.push_back(interleaved.data());
        args.push_back(aggregates.data());
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    theConsole(); // started before anything is timed
    ratioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    double rebuild = reporter.ms("BM_ListRebuild"), html = reporter.ms("BM_RowHtmlOnly"), resort = -1;
    for (int column = 1; column <= 6; ++column)
        resort = std::max(resort, reporter.ms("BM_ResortByColumn/" + std::to_string(column)));
    if (rebuild > 0 && html > 0 && resort > 0)
        std::printf("rebuild %.2f ms = %.2f x the rows' HTML (%.2f ms); slowest re-sort %.2f ms = %.2f x the "
                    "rebuild\n",
                    rebuild, rebuild / html, html, resort, resort / rebuild);
    delete &theConsole(); // removes the installation
    return 0;
}
