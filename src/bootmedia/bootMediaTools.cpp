#include "bootMediaTools.h"

#include "programLog.h"

namespace {

const bootMediaTools systemTools;
const bootMediaTools* installed = nullptr;

} // namespace

const bootMediaTools& activeBootMediaTools() {
    return installed ? *installed : systemTools;
}

void setBootMediaTools(const bootMediaTools* t) {
    installed = t;
}

platform::childResult runMediaTool(const std::string& program, const std::vector<std::string>& args) {
    platform::childSpec spec;
    spec.program = program;
    spec.args = args;
    // mtools would otherwise refuse volumes whose geometry it finds odd; syslinux calls mtools too.
    spec.environment = platform::toolEnvironment({"MTOOLS_SKIP_CHECK=1"});
    platform::childResult r = platform::runChild(spec, activeBootMediaTools().timeoutMs);
    if (!r.succeeded()) {
        std::string output = r.output.substr(0, 800);
        // The log line ends with its own CR LF.
        while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
            output.pop_back();
        reportError("ERROR", "USBwizard", __LINE__, "%s: %s (exit code %d): %s", program.c_str(),
                    !r.started   ? "could not be started"
                    : r.finished ? "failed"
                                 : "timed out",
                    r.exitCode, output.c_str());
    }
    return r;
}
