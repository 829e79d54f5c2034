/*
 * Parses the command line and starts the browser view in a fixed order. Parsing accepts exactly
 * two options, each of which takes the next argument as its value; anything else, or an option
 * left without a value, stops it with a reason. Starting binds the server first and only then
 * moves the thread into the namespace, so the server's listening sockets are made before the move.
 */
#include "browserView.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "networkNamespace.h"

namespace view {

bool parseBrowserViewOptions(int argc, char** argv, browserViewOptions& out, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An option given as the last argument has no value, fails this test and is reported as an
        // unknown option.
        if ((arg == "--view-port" || arg == "--netns") && i + 1 < argc) {
            std::string value = argv[++i];
            if (arg == "--netns") {
                out.netns = value;
                continue;
            }
            char* end = nullptr;
            long port = std::strtol(value.c_str(), &end, 10);
            // strtol must use every character: "8080x" leaves `end` on 'x' and is refused, as are
            // "" and "70000"; "0" is taken and means any free port.
            if (value.empty() || *end || port < 0 || port > 65535) {
                if (error) *error = "not a port: " + value;
                return false;
            }
            out.port = uint16_t(port);
            out.enabled = true;
            continue;
        }
        if (error) *error = "unknown option: " + arg + " (known: --view-port N, --netns PATH|new)";
        return false;
    }
    return true;
}

bool startBrowserView(viewServer& server, const browserViewOptions& options) {
    std::string error;
    if (options.enabled && !server.start(options.port, &error)) {
        std::fprintf(stderr, "The browser view cannot start: %s\n", error.c_str());
        return false;
    }
    // A namespace is entered even when no view is enabled; when entry fails, a server already
    // started is stopped so that nothing is left listening.
    if (!options.netns.empty() && !platform::enterNetworkNamespace(options.netns, &error)) {
        std::fprintf(stderr, "The console cannot enter its network namespace: %s\n", error.c_str());
        server.stop();
        return false;
    }
    if (!options.enabled) return true;
    std::printf("Open the console in a browser on this machine: %s\n", server.url().c_str());
    std::fflush(stdout);
    return true;
}

} // namespace view
