// The console's browser view as the program starts it, before anything else: the options of its
// command line, the server on the host's loopback, then the program's own thread moved into the
// network namespace it is to live in (every socket and thread it makes later is born there; the
// view's server threads stay on the host), and the URL to open printed on standard output.
#pragma once

#include <cstdint>
#include <string>

#include "viewServer.h"

namespace view {

struct browserViewOptions {
    bool enabled = false; // --view-port given: without it the program has no browser view
    uint16_t port = 0;    // --view-port N (0: any free port)
    std::string netns;    // --netns PATH (a namespace to join) or "new" (a fresh one); empty: stay
};

// False, with the reason, for options it does not know or values it cannot take.
bool parseBrowserViewOptions(int argc, char** argv, browserViewOptions& out, std::string* error);
// Starts the view (when enabled) and enters the namespace; false when either fails (the reason on
// standard error).
bool startBrowserView(viewServer& server, const browserViewOptions& options);

} // namespace view
