#include "logPipe.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "announceListener.h"
#include "appMessage.h"
#include "bootServices.h"
#include "desktop.h"
#include "loggingRecord.h"
#include "mailslot.h"
#include "namedPipe.h"
#include "programEnd.h"
#include "programLog.h"
#include "workerThreads.h"

namespace {

constexpr const char* fdkModule = "Listener";

constexpr uint32_t instanceWaitMs = 200;
// A copy that took over from another may find the pipe's name still held while that copy ends.
constexpr uint32_t heldNameWaitMs = 10000;
constexpr uint32_t heldNameLookMs = 200;

// The Listener and its clients, so that they can be ended.
struct listenerState {
    std::mutex lock;
    bool stopping = false;
    platform::pipeInstance* waiting = nullptr; // the instance the Listener waits on
    std::set<platform::pipeInstance*> clients;
    platform::workerThreads threads; // the Listener and its clients
};
// Never destroyed: a process that ends through an exit request may end with the Listener still running.
listenerState& state = *new listenerState;

bool stopping() {
    std::lock_guard<std::mutex> guard(state.lock);
    return state.stopping;
}

void listenerDies() {
    FDK_INTERNAL_ERROR();
    if (HWND main = mainWindowHandle.load()) platform::sendMessage(main, listenerDied, 0, 0);
}

void pipeClientThread(platform::pipeInstance* instance) {
    uint8_t source = pipeNoSource;
    uint8_t buffer[logPipeReadBuffer];
    int error = 0;
    for (;;) {
        int n = platform::pipeRead(instance, buffer, sizeof buffer);
        if (n < 0) {
            error = errno;
            break;
        }
        pipeMessage m = parsePipeMessage(buffer, size_t(n), source);
        if (m.what == pipeMessage::protocolError) {
            postServiceLinef(source, "NV LOGGING: Internal error in line %d.", m.errorLine);
            error = -1;
            break;
        }
        if (m.what == pipeMessage::macNotice)
            postMacNotice(m.mac);
        else
            postServiceLine(source, reinterpret_cast<const char*>(m.text), ptrdiff_t(m.n));
    }
    if (error == EPIPE)
        postServiceLine(source, "Log connection closed.", -1);
    else if (error > 0 && !stopping())
        postServiceLinef(source, "Log connection closed, GLE=%d.", error);
    {
        std::lock_guard<std::mutex> guard(state.lock);
        state.clients.erase(instance);
    }
    platform::pipeClose(instance);
}

// Serves the pipe's name, waiting for one that another process holds within heldNameWaitMs. False when
// it cannot be had, or the stop or the end came first (errno ECANCELED).
bool serveName() {
    for (uint32_t waited = 0;; waited += heldNameLookMs) {
        if (platform::pipeServe(logPipeName, logPipeInstances)) return true;
        if (errno != EADDRINUSE || waited >= heldNameWaitMs) return false;
        if (!platform::pauseUntilEnd(heldNameLookMs, stopping)) {
            errno = ECANCELED;
            return false;
        }
    }
}

void listenerThread() {
    // The name is served for the whole run: a service whose connect succeeded is always read, even when
    // every instance closes while the Listener is between two of them.
    if (!serveName()) {
        if (errno != ECANCELED) listenerDies();
        return;
    }
    bool first = true;
    for (;;) {
        platform::pipeInstance* instance = platform::pipeCreateInstance(logPipeName, logPipeInstances);
        if (!instance && errno == EBUSY) {
            // Every instance serves a client: the next client waits until one of them leaves.
            while (!stopping() &&
                   !platform::pipeWaitForFreeInstance(logPipeName, logPipeInstances, instanceWaitMs)) {}
            if (stopping()) break;
            continue;
        }
        if (!instance) {
            listenerDies();
            break;
        }
        {
            std::lock_guard<std::mutex> guard(state.lock);
            if (state.stopping) {
                platform::pipeClose(instance);
                break;
            }
            state.waiting = instance;
        }
        // The wake waits for room at a service that is behind (never past the end) on a thread of its
        // own: the clients of the other services are taken meanwhile. Without a thread it waits for
        // none, as that would hold them.
        if (first && !state.threads.start([] { wakeServiceMailslots(platform::mailslotSendWaitMs()); }))
            wakeServiceMailslots(0);
        first = false;
        bool connected = platform::pipeConnect(instance);
        std::unique_lock<std::mutex> guard(state.lock);
        state.waiting = nullptr;
        if (!connected || state.stopping) {
            guard.unlock();
            platform::pipeClose(instance);
            if (stopping()) break;
            continue;
        }
        state.clients.insert(instance);
        if (!state.threads.start([instance] { pipeClientThread(instance); })) {
            state.clients.erase(instance);
            guard.unlock();
            listenerDies();
            platform::pipeClose(instance);
        }
    }
    platform::pipeStopServing(logPipeName);
}

} // namespace

pipeMessage parsePipeMessage(const uint8_t* bytes, size_t n, uint8_t& source) {
    pipeMessage m{pipeMessage::protocolError, 0, MAC(), nullptr, 0};
    if (!bytes || n < pipeMessageMin || n > pipeMessageMax) {
        m.errorLine = 135;
        return m;
    }
    uint16_t kind = uint16_t(bytes[0] | bytes[1] << 8);
    if (kind == pipeKindMacNotice) {
        if (n != 8) {
            m.errorLine = 144;
            return m;
        }
        m.what = pipeMessage::macNotice;
        memcpy(m.mac.bytes, bytes + 2, 6);
        return m;
    }
    // The first log message fixes the source; a kind's high byte must match as well as its low one.
    static_assert(pipeNoSource == 0xFF);
    if (source != pipeNoSource && kind != source) {
        m.errorLine = 159;
        return m;
    }
    source = uint8_t(kind);
    m.what = pipeMessage::logLines;
    m.text = bytes + 2;
    m.n = n - 2;
    return m;
}

void startListenerThread() {
    {
        std::lock_guard<std::mutex> guard(state.lock);
        state.stopping = false;
    }
    if (!state.threads.start(listenerThread)) {
        FDK_INTERNAL_ERROR();
        platform::messageBox(mainWindowHandle.load(), u"_beginthread () failed", u"Критическая ошибка",
                             platform::MB_OK);
        platform::requestExit(1);
    }
}

void stopListenerThread() {
    {
        std::lock_guard<std::mutex> guard(state.lock);
        state.stopping = true;
        if (state.waiting) platform::pipeCancel(state.waiting);
        for (platform::pipeInstance* client : state.clients)
            platform::pipeCancel(client);
    }
    platform::wakeProgramPauses(); // a wait for the pipe's name

    // A client waiting in a notice to this thread's main window is served meanwhile.
    state.threads.joinAll();
}

void postServiceLine(uint8_t source, const char* text, ptrdiff_t n) {
    if (!text) return;
    size_t length = n < 0 ? strlen(text) : size_t(n);
    postLoggingRecord(newAddressRecord(source, 0, text, length));
}

void postServiceLinef(uint8_t source, const char* format, ...) {
    char text[10240];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (text[0]) postServiceLine(source, text, -1);
}

void postMacNotice(const MAC& mac) {
    sendMacToMainWindow(terminalNotice, mac);
}
