// The console program: its browser view started first (on the host's loopback, before the program
// moves into the network namespace it is to live in), program-wide objects in their initial state,
// the desktop joined so that the windows of other programs (the remote-control viewer) can be found,
// then the start-up. Hang-up, Ctrl+C and TERM end it as closing its main window does, after stopping an
// outside tool it waits for, and so does another copy that it gives way to. WinMain ends the program's
// own threads; the view's, the desktop's listener, the reader of a standard-input desktop and the end
// signals' are ended here, so that no thread outlives main.
// Usage: fdk [--view-port N] [--netns PATH|new]   (without --view-port: no browser view)
//        fdk --check-runtime-folder   (prints the checked run-time folder for FDK_RUNTIME_FOLDER; fails
//                                      where it is refused or too long for the console's sockets)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "browserView.h"
#include "desktop.h"
#include "endSignals.h"
#include "htmlayout.h"
#include "inheritedState.h"
#include "mainWindow.h"
#include "platformRoot.h"
#include "programLog.h"
#include "programObjects.h"
#include "programStart.h"
#include "takeOverRequest.h"
#include "viewLog.h"
#include "window.h"

namespace {

// Standard descriptors a launcher left closed, and a SIGCHLD it left ignored, are repaired before any
// constructor runs: static objects of the program (the worker pools' stop descriptors among them) make
// descriptors before main, and one that took 0, 1 or 2 would get what is written to standard output or
// error. The loader runs the pre-initialisers before every other initialiser, the libraries' included.
void repairAtLoad(int, char**, char**) {
    platform::repairInheritedState();
}
[[gnu::used, gnu::section(".preinit_array")]] void (*const repairEntry)(int, char**, char**) = repairAtLoad;

// What to set where the run-time folder cannot be used.
const char* runtimeFolderAdvice() {
    if (std::getenv("FDK_RUNTIME_FOLDER"))
        return "Hand in the folder as `fdk --check-runtime-folder` prints it just before the user namespace "
               "is entered";
    if (!platform::rootToldApart())
        return "In a user namespace that does not map root, set FDK_RUNTIME_FOLDER to what "
               "`fdk --check-runtime-folder` prints before the namespace is entered";
    if (platform::platformRoot().empty())
        return "Set XDG_RUNTIME_DIR to a folder of this user's own with mode 0700 (the console keeps its "
               "norvex/ folder there)";
    return "Set FDK_PLATFORM_ROOT to a folder only this user can write";
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread: the end signals wait for the thread that handles them, the only one that takes
    // them.
    platform::holdEndSignals();
    // --check-runtime-folder: the run-time folder checked as a start checks it, and printed for
    // FDK_RUNTIME_FOLDER, before a user namespace is entered (inside, root cannot be told from others).
    bool checkOnly = argc == 2 && std::string(argv[1]) == "--check-runtime-folder";
    view::browserViewOptions options;
    std::string error;
    if (!checkOnly && !view::parseBrowserViewOptions(argc, argv, options, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    // The mailslots, pipes and desktop sockets live in the run-time folder: in one that another user
    // made, or can write, that user could take them away or put others in their place.
    if (std::string passedOver = platform::passedOverRuntimeDir(); !passedOver.empty())
        std::fprintf(stderr,
                     "XDG_RUNTIME_DIR names %s, which is not a folder of this user's own with mode 0700: the "
                     "console does not use it.\n",
                     passedOver.c_str());
    std::string runtime = platform::runtimeFolder();
    // A folder too long for the console's sockets is refused by the check too, before the check makes it,
    // so that a demonstration there says why before it starts anything.
    size_t excess = 0;
    if (std::string tooLong = checkOnly ? startingNamesProblem(excess) : ""; !tooLong.empty()) {
        std::fprintf(stderr, "%s.\n", tooLong.c_str());
        return 1;
    }
    if (std::string problem = platform::runtimeFolderProblem(); !problem.empty()) {
        std::fprintf(stderr, "The run-time folder %s is not this user's own: %s. %s.\n", runtime.c_str(),
                     problem.c_str(), runtimeFolderAdvice());
        return 1;
    }
    if (checkOnly) {
        std::string checked = platform::checkedRuntimeFolder();
        if (checked.empty()) {
            std::fprintf(stderr, "The run-time folder %s cannot be read.\n", runtime.c_str());
            return 1;
        }
        std::printf("%s\n", checked.c_str());
        return 0;
    }
    // What the view refuses from a page goes to the program log.
    view::setViewLog([](const char* line) { printMessage("%s", line); });
    view::viewServer browserView;
    if (!view::startBrowserView(browserView, options)) return 1;
    initialiseProgramObjects();
    platform::joinDesktop();
    // After the desktop, whose removal of its files a later signal falls back to.
    platform::handleEndSignals([](int) { requestProgramEnd(); });
    int code = WinMain(platform::SW_SHOWDEFAULT);
    using consoleEnd = view::viewServer::consoleEnd;
    browserView.stop(code == takenOverExitCode  ? consoleEnd::gaveWay
                     : instance_leftToAnother() ? consoleEnd::leftToAnother
                                                : consoleEnd::ended);
    platform::leaveDesktop();
    platform::endDesktopThreads();
    // Ended its own way, and still by the signal for whoever started it; but a copy that gave way says
    // so whatever came after, so that its starter leaves the installation to the copy that took over.
    if (int signal = platform::stopHandlingEndSignals(); signal && code != takenOverExitCode) {
        std::fflush(nullptr);
        std::raise(signal);
    }
    return code;
}
