#include "dexlinkSessions.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>

#include "appMessage.h"
#include "childProcess.h"
#include "desktop.h"
#include "installPaths.h"
#include "ipv4.h"
#include "loggingRecord.h"
#include "nativePath.h"
#include "passwordRequests.h"
#include "programLog.h"
#include "sessionLink.h"
#include "uiThreadCalls.h"
#include "viewerProtocol.h"
#include "workerThreads.h"

namespace {

constexpr const char* fdkModule = "dexlink_win";

platform::workerThreads& readers = *new platform::workerThreads;

// One question to the user at a time: requests of two viewers that arrive together are answered one
// after the other, each with its own windows.
std::mutex userQuestions;

// Runs one command that needs the UI thread; false: the reader ends.
bool serveOnUiThread(const std::shared_ptr<sessionLink>& link, uint8_t command) {
    std::lock_guard<std::mutex> oneAtATime(userQuestions);
    return callOnUiThread([&] {
        switch (command) {
        case viewerPasswordRequest:
            return sendDexlinkPassword(*link);
        case viewerPasswordAccepted:
            return onDexlinkPasswordAccepted(*link);
        default:
            return onDexlinkWrongPassword(*link);
        }
    });
}

void dexlinkPipeReader(std::shared_ptr<sessionLink> link) {
    // The longest command is a log line: 2 + 255 bytes; whatever is left over waits for its rest.
    uint8_t buffer[512];
    size_t held = 0;
    bool goOn = true;
    while (goOn && !link->pipes->detached()) {
        if (!readers.waitReadable(link->pipes->readEnd())) break; // the program ends
        ssize_t got = read(link->pipes->readEnd(), buffer + held, sizeof buffer - held);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break; // the viewer has gone
        held += size_t(got);
        size_t at = 0, used;
        viewerMessage m;
        while (goOn && !link->pipes->detached() &&
               (used = parseViewerMessage(buffer + at, held - at, m)) > 0) {
            at += used;
            if (m.command == viewerLogLine) {
                if (m.length > 0)
                    logging_postTerminalLine(link->mac, reinterpret_cast<const char*>(m.text), m.length);
            } else if (m.command >= viewerPasswordRequest && m.command <= viewerWrongPassword) {
                goOn = serveOnUiThread(link, m.command);
            }
        }
        memmove(buffer, buffer + at, held - at);
        held -= at;
    }
    // The session ends with its pipe; a newer viewer of the terminal keeps its own.
    callOnUiThread([&] {
        if (terminal* t = link->record()) t->session.clearPipes(link->pipes.get());
        return true;
    });
}

bool startPipeReader(std::shared_ptr<sessionLink> link) {
    return readers.start([link] { dexlinkPipeReader(link); });
}

} // namespace

int runningDexlinkReaders() {
    return readers.running();
}

void endDexlinkReaders() {
    // No window or box of a session opens while the program ends.
    endUiThreadCalls();
    readers.requestStop();
    readers.joinAll();
}

void startDexlinkSession(terminal& t) {
    HWND mainWindow = mainWindowHandle;
    if (t.ip == 0 || t.ip == 0xFFFFFFFFu) {
        platform::messageBox(mainWindow, u"Не указан корректный IP терминала.", u"Norvex", platform::MB_OK);
        return;
    }
    char address[16];
    ipToTextA(address, t.ip);
    if (t.session.attached()) {
        std::u16string title = u"Dexlink ";
        for (const char* c = address; *c; ++c)
            title += char16_t(*c);
        title += u" Display 1";
        if (HWND viewer = platform::findWindow(dexlinkWindowClass, title.c_str()))
            platform::setForegroundWindow(viewer);
        return;
    }
    if (!prepareUiThreadCalls()) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // Both pipes close on exec: the viewer gets only its own ends, as its standard streams.
    int output[2], input[2];
    if (pipe2(output, O_CLOEXEC) != 0) {
        FDK_INTERNAL_ERROR();
        return;
    }
    if (pipe2(input, O_CLOEXEC) != 0) {
        FDK_INTERNAL_ERROR();
        close(output[0]);
        close(output[1]);
        return;
    }
    // The console's end of the viewer's input never blocks: the answers are written on the UI thread,
    // which a viewer that stops reading must not hold. The viewer's own end stays blocking.
    if (fcntl(input[1], F_SETFL, O_NONBLOCK) != 0) {
        FDK_INTERNAL_ERROR();
        for (int fd : {output[0], output[1], input[0], input[1]})
            close(fd);
        return;
    }
    auto pipes = std::make_shared<viewerPipes>(output[0], input[1]);
    t.session.attachPipes(pipes);
    // The reader waits in its first read until the viewer writes or its output ends.
    bool started = startPipeReader(std::make_shared<sessionLink>(t, pipes));
    pid_t viewer = -1;
    if (!started) {
        FDK_INTERNAL_ERROR();
    } else {
        // Never from the current folder: the program's bin folder, then the absolute folders of PATH.
        std::vector<std::string> folders = platform::searchPathFolders();
        folders.insert(folders.begin(), toNativePath(installFolders.folder(folderBin).text));
        platform::childSpec viewerSpec;
        viewerSpec.program = platform::findProgram("dexlink", folders);
        viewerSpec.args = {"-w", std::to_string(reinterpret_cast<intptr_t>(mainWindow)), address};
        viewerSpec.environment = platform::inheritedEnvironment();
        viewerSpec.stdinFd = input[0];
        viewerSpec.stdoutFd = viewerSpec.stderrFd = output[1];
        if (viewerSpec.program.empty())
            errno = ENOENT;
        else
            viewer = platform::startChild(viewerSpec);
        if (viewer < 0) FDK_INTERNAL_ERROR();
    }
    // The console keeps only its own ends; with no viewer its reader now sees the end of the pipe.
    close(output[1]);
    close(input[0]);
    if (viewer < 0) {
        t.session.clearPipes(pipes.get());
        return;
    }
    // Never waited for by the console: it leaves on its own or when its window is closed.
    platform::releaseChild(viewer);
}
