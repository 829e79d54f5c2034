// Activation: each thread's active window, the foreground window, and who takes over when the active
// window goes.
#include "window.h"
#include "windowHooks.h"
#include "windowState.h"

namespace platform {

namespace detail {

// Makes h (a top-level window of this thread, or null) the thread's active window and tells both.
HWND activate(HWND h, WPARAM how) {
    HWND old;
    {
        std::lock_guard<std::mutex> g(S().m);
        std::shared_ptr<threadQueue> self = currentQueueLocked();
        if (h) {
            windowRec* w = findOrFail(h);
            if (!w) return nullptr;
            if (w->queue != self || w->parent || w->destroying) {
                setLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
        }
        old = hwndOf(self->active);
        if (old == h) return old;
        self->active = idOf(h);
    }
    if (old) sendMessage(old, WM_ACTIVATE, WA_INACTIVE, LPARAM(h));
    if (h && activeWindow() == h) sendMessage(h, WM_ACTIVATE, how, LPARAM(old));
    return old;
}

// The window that takes over when the active window w goes: its owner when enabled and shown.
HWND successorLocked(const windowRec& w) {
    auto it = S().windows.find(w.owner);
    if (!w.owner || it == S().windows.end()) return nullptr;
    const windowRec& o = it->second;
    return o.enabled && o.visible && !o.destroying && o.queue == w.queue ? hwndOf(w.owner) : nullptr;
}

// After w stopped being available: when it was its thread's active window, its successor takes over.
void passActivation(HWND h) {
    HWND next;
    {
        std::lock_guard<std::mutex> g(S().m);
        windowRec* w = findLocked(h);
        if (!w || !thisThreadQueue() || thisThreadQueue()->active != idOf(h)) return;
        next = successorLocked(*w);
    }
    activate(next, WA_ACTIVE);
}

} // namespace detail

using namespace detail;

bool setForegroundWindow(HWND h) {
    if (detail::isForeignHandle(h)) {
        if (!detail::foregroundInOtherProgram(h)) return false;
        std::lock_guard<std::mutex> g(S().m);
        S().foreground = idOf(h);
        return true;
    }
    bool topHere;
    {
        std::lock_guard<std::mutex> g(S().m);
        windowRec* w = findOrFail(h);
        if (!w) return false;
        S().foreground = idOf(h);
        topHere = !w->parent && w->queue.get() == thisThreadQueue();
    }
    if (topHere) activate(h, WA_ACTIVE);
    return true;
}

HWND setActiveWindow(HWND h) {
    return activate(h, WA_ACTIVE);
}

HWND activeWindow() {
    std::lock_guard<std::mutex> g(S().m);
    return hwndOf(currentQueueLocked()->active);
}

HWND foregroundWindow() {
    std::lock_guard<std::mutex> g(S().m);
    return hwndOf(S().foreground);
}

bool userActivateWindow(HWND h) {
    return queueTask(h, [h] {
        if (windowTakesUserInput(h)) activate(h, WA_CLICKACTIVE);
    });
}

} // namespace platform
