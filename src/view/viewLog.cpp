#include "viewLog.h"

#include <atomic>
#include <cstdio>

namespace view {

namespace {
std::atomic<viewLogWriter> writer{nullptr};
}

void setViewLog(viewLogWriter w) {
    writer.store(w);
}

void viewLog(const std::string& line) {
    if (viewLogWriter w = writer.load()) {
        w(line.c_str());
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace view
