/*
 * Carries events through the element tree, queues posted events per document, and decides when
 * garbage may be collected. dispatch walks from the target to the root with a reference on each
 * element, then calls the window handlers and the element handlers root to target in the sinking
 * phase, then target to root, and the window handlers again. postEvent queues on the document,
 * notes the window in this thread's pending list and wakes it. Each userTurn runs those queues as
 * it ends. dispatchScope raises the dispatch depth, and collection waits until it is back at zero.
 */
#include "engineEvents.h"

#include <algorithm>
#include <atomic>

#include "nativeWindows.h"
#include "window.h"

namespace engine {

namespace {

// By default the window's own loop wakes: HTMLayoutProcND runs the events on that message.
void postToWindow(HWND hwnd) {
    platform::postMessage(hwnd, kPostedEventsMessage, 0, 0);
}

// Atomic so any thread may swap it; setPostedEventsHook puts postToWindow back when given null.
std::atomic<postedEventsHook> hook{postToWindow};

// Windows of this thread whose queues have events.
std::vector<HWND>& pendingWindows() {
    // Per thread: a thread only ever runs the queues of windows it posted to, in the order they
    // were first posted.
    thread_local std::vector<HWND> w;
    return w;
}

int& turnDepth() {
    thread_local int depth = 0;
    return depth;
}

// Runs on whatever turn ends, at any depth: the innermost loop that pumps runs what was posted.
void runPending() {
    // The front is read again each time and erased before running, because running may post more
    // events and add windows, including the one just taken.
    while (!pendingWindows().empty()) {
        HWND hwnd = pendingWindows().front();
        pendingWindows().erase(pendingWindows().begin());
        if (document* d = findDocument(hwnd)) runPosted(d);
    }
}

bool subscribed(UINT subscription, UINT group) {
    // Initialization reaches every handler, whatever its subscription.
    return group == HANDLE_INITIALIZATION || (subscription & group) != 0;
}

// The window handlers of the document that is still the one of hwnd.
bool callWindowHandlers(HWND hwnd, document* d, UINT group, void* params) {
    if (!d || findDocument(hwnd) != d) return false;
    // A copy, so handlers may attach or detach during the loop; one removed mid-loop is still
    // called this time.
    std::vector<windowHandler> handlers = d->handlers;
    bool handled = false;
    for (auto& h : handlers) {
        if (findDocument(hwnd) != d) break; // the window went away inside a handler
        if (!subscribed(h.subscription, group)) continue;
        if (h.proc(h.tag, d->root, group, params)) handled = true;
    }
    return handled;
}

bool callElementHandlers(element* e, UINT group, void* params) {
    // A copy for the same reason; the first handler that returns true ends the call.
    std::vector<handlerEntry> handlers = e->peek().handlers;
    for (auto& h : handlers)
        if (subscribed(h.subscription, group) && h.proc(h.tag, e, group, params)) return true;
    return false;
}

template <class P> bool dispatch(element* target, UINT group, P& p) {
    if (!target) return false;
    dispatchScope scope;
    std::vector<element*> path;
    // The references keep every element on the path alive until the end, even if a handler removes
    // it from the tree.
    for (element* e = target; e; e = e->parent) {
        useElement(e);
        path.push_back(e);
    }
    document* d = docOf(target);
    // A detached element falls back to the document it was made for; if the window has since got
    // another document, window handlers are skipped.
    if (!d) d = target->owner;
    HWND hwnd = d ? d->hwnd : nullptr;
    if (d && findDocument(hwnd) != d) d = nullptr;

    const UINT base = p.cmd;
    bool handled = false;
    bool stopped = false;
    // Example for a target inside body: window handlers, html, body, target with SINKING; then
    // target, body, html without it, stopping at the first that handles; then window handlers.
    p.cmd = base | SINKING;
    if (d && d->root) {
        // In the sinking phase a window handler that handles the event stops it there.
        std::vector<windowHandler> handlers = d->handlers;
        for (auto& h : handlers) {
            if (findDocument(hwnd) != d) break;
            if (subscribed(h.subscription, group) && h.proc(h.tag, d->root, group, &p)) {
                handled = stopped = true;
                break;
            }
        }
    }
    for (size_t k = path.size(); !stopped && k-- > 0;)
        if (callElementHandlers(path[k], group, &p)) handled = stopped = true;
    if (!stopped) {
        p.cmd = base;
        for (element* e : path)
            if (callElementHandlers(e, group, &p)) {
                handled = true;
                break;
            }
        // The window handlers get the bubbling call unless the sinking phase stopped it; HANDLED
        // tells them an element already took it.
        p.cmd = base | (handled ? HANDLED : 0);
        if (callWindowHandlers(hwnd, d, group, &p)) handled = true;
    }
    // The caller gets its params back with the command it passed in.
    p.cmd = base;
    for (element* e : path)
        unuseElement(e);
    return handled;
}

} // namespace

dispatchScope::dispatchScope() {
    ++dispatchDepth();
    // Only raised: it counts the dispatches started on this thread.
    ++dispatchCount();
}

uint64_t& dispatchCount() {
    thread_local uint64_t count = 0;
    return count;
}

dispatchScope::~dispatchScope() {
    --dispatchDepth();
}

userTurn::userTurn() {
    ++turnDepth();
}

userTurn::~userTurn() {
    // Every turn, nested ones too, runs what was posted before it ends.
    runPending();
    placeChangedControls();
    // Garbage is collected only when the outermost turn ends outside any dispatch.
    if (--turnDepth() == 0 && dispatchDepth() == 0) collectGarbage();
}

bool inTurn() {
    return turnDepth() != 0;
}

bool dispatchMouse(element* target, MOUSE_PARAMS& p) {
    p.target = target;
    return dispatch(target, HANDLE_MOUSE, p);
}

bool dispatchKey(element* target, KEY_PARAMS& p) {
    p.target = target;
    return dispatch(target, HANDLE_KEY, p);
}

bool dispatchFocus(element* target, FOCUS_PARAMS& p) {
    p.target = target;
    return dispatch(target, HANDLE_FOCUS, p);
}

bool dispatchScroll(element* target, SCROLL_PARAMS& p) {
    p.target = target;
    return dispatch(target, HANDLE_SCROLL, p);
}

bool dispatchBehavior(element* target, BEHAVIOR_EVENT_PARAMS& p) {
    return dispatch(target, HANDLE_BEHAVIOR_EVENT, p);
}

bool sendEvent(element* target, UINT code, element* source, UINT reason) {
    BEHAVIOR_EVENT_PARAMS p;
    p.cmd = code;
    p.heTarget = target;
    // Without a source, the target stands as its own source.
    p.he = source ? source : target;
    p.reason = reason;
    return dispatchBehavior(target, p);
}

void postEvent(element* target, UINT code, element* source, UINT reason) {
    document* d = docOf(target);
    if (!d) d = target->owner;
    if (!d) return;
    // Both references last until runPosted has sent the event.
    useElement(target);
    if (source) useElement(source);
    bool first = d->posted.empty();
    d->posted.push_back({target, source, code, reason});
    auto& pending = pendingWindows();
    // Each window appears once in the pending list, and only the first event of an empty queue
    // wakes it.
    if (std::find(pending.begin(), pending.end(), d->hwnd) == pending.end()) pending.push_back(d->hwnd);
    // The window is woken even inside a turn: a handler may go on into a modal loop of its own, and
    // that loop is then the one to run the events.
    if (first) wakeWindow(d->hwnd);
}

void wakeWindow(HWND hwnd) {
    if (postedEventsHook h = hook.load()) h(hwnd);
}

void runPosted(document* d) {
    if (!d) return;
    HWND hwnd = d->hwnd;
    dispatchScope scope;
    while (findDocument(hwnd) == d && !d->posted.empty()) {
        // Taken off the queue before it is sent, so events the handlers post go behind it.
        postedEvent ev = d->posted.front();
        d->posted.pop_front();
        sendEvent(ev.target, ev.code, ev.source, ev.reason);
        unuseElement(ev.target);
        if (ev.source) unuseElement(ev.source);
    }
}

bool callMethod(element* e, METHOD_PARAMS& p) {
    dispatchScope scope;
    // The element stays alive through the method call.
    keep k(e);
    return callElementHandlers(e, HANDLE_METHOD_CALL, &p);
}

LRESULT notify(document* d, NMHL_HDR& hdr) {
    if (!d || !d->callback) return 0;
    dispatchScope scope;
    hdr.hwnd = d->hwnd;
    return d->callback(&hdr, d->callbackParam);
}

void setPostedEventsHook(postedEventsHook h) {
    hook.store(h ? h : postToWindow);
}

void attachHandler(element* e, ElementEventProc proc, void* tag, UINT subscription) {
    for (auto& h : e->peek().handlers)
        if (h.proc == proc && h.tag == tag) return;
    e->extra().handlers.push_back({proc, tag, subscription});
    INITIALIZATION_PARAMS p;
    p.cmd = BEHAVIOR_ATTACH;
    dispatchScope scope;
    keep k(e);
    // The new handler alone hears BEHAVIOR_ATTACH, at once.
    proc(tag, e, HANDLE_INITIALIZATION, &p);
}

void detachHandler(element* e, ElementEventProc proc, void* tag) {
    // peek first, so an element without extras gets none made just to detach.
    if (e->peek().handlers.empty()) return;
    std::vector<handlerEntry>& handlers = e->extra().handlers;
    for (size_t i = 0; i < handlers.size(); ++i)
        if (handlers[i].proc == proc && handlers[i].tag == tag) {
            handlers.erase(handlers.begin() + long(i));
            INITIALIZATION_PARAMS p;
            p.cmd = BEHAVIOR_DETACH;
            proc(tag, e, HANDLE_INITIALIZATION, &p);
            return;
        }
}

void detachAllHandlers(element* e) {
    if (e->peek().handlers.empty()) return;
    std::vector<handlerEntry> handlers;
    // Swapped out first, so the detach calls see an empty list and handlers attached meanwhile
    // remain.
    handlers.swap(e->extra().handlers);
    for (auto& h : handlers) {
        INITIALIZATION_PARAMS p;
        p.cmd = BEHAVIOR_DETACH;
        h.proc(h.tag, e, HANDLE_INITIALIZATION, &p);
    }
}

} // namespace engine
