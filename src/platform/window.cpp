/*
 * Emulates a Win32-style windowing and message system inside one process: window classes, windows,
 * per-thread message queues, sent and posted messages, timers, paint flags and activation. All
 * shared records live in one `state` reached through S() behind a single mutex. Each thread gets
 * its own threadQueue on first use, held by a thread_local whose destructor removes the thread's
 * windows when the thread ends. Window procedures run with the mutex released, so functions lock,
 * copy out what they need, unlock, then call a procedure or sendMessage. fetch is the one place a
 * queue is drained; getMessage, peekMessage and modalWait::pump all go through it.
 */
#include "window.h"

#include "clock.h"
#include "windowInternal.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <unistd.h>

namespace platform {

namespace {

struct threadQueue;

// A message sent from another thread, waiting for the owner thread to run it.
struct sentRecord {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    // Set only by completeLocked under S().m; sendInternal keeps waiting until it is true.
    bool done = false;
    // The queue of the waiting thread, woken when the record completes.
    std::shared_ptr<threadQueue> sender;
};

// A posted message, or window-level input to run on the owner thread.
struct queued {
    msg m;
    // When set, fetch runs the task unlocked and never hands m to its caller.
    std::function<void()> task;
};

// One timer of one window, kept in the owning thread's queue. `due` is a tickCount value compared
// by signed difference, so it stays right across the counter's wraparound. `order` breaks ties
// between timers due at the same tick: the one set earlier goes first.
struct timerEntry {
    uint64_t window;
    UINT_PTR id;
    uint32_t period;
    uint32_t due;
    uint64_t order;
};

// One thread's message state. Every field is read and written under S().m, the same mutex `cv`
// waits on.
struct threadQueue {
    uint32_t id = 0;
    std::condition_variable cv;
    std::deque<std::shared_ptr<sentRecord>> sent;
    std::deque<queued> posted;
    // A pending WM_QUIT from postQuitMessage; fetch hands it out only once the posted messages run
    // out.
    bool quit = false;
    int quitCode = 0;
    std::vector<timerEntry> timers;
    uint64_t version = 0; // moves on every change a waiting thread must look at
    // Set once the thread has ended; posts and sends to its windows then fail.
    bool dead = false;
    uint64_t active = 0; // the thread's active window

    // Bumping version before notifying lets a waiter tell a real change from a spurious wakeup.
    void wake() {
        ++version;
        cv.notify_all();
    }
};

// One window's state. `dirty` and `erase` are the pending paint that fetch turns into WM_PAINT.
// `destroying` marks a window between the start and end of destroyWindow, so it is no longer
// painted, found or destroyed a second time.
struct windowRec {
    std::u16string className;
    WNDPROC proc = nullptr;
    std::u16string title;
    UINT style = 0;
    UINT exStyle = 0;
    rect r; // relative to the parent for a child
    uint64_t parent = 0;
    uint64_t owner = 0;
    bool enabled = true;
    bool visible = false;
    bool destroying = false;
    bool dirty = false;
    bool erase = false;
    std::shared_ptr<threadQueue> queue;
    void* data = nullptr;
    paintRecord paints;
};

// Everything shared between threads sits behind one mutex; procedures are always called unlocked.
struct state {
    std::mutex m;
    // The key is the ASCII-folded name; the class keeps the name as registered.
    std::map<std::u16string, windowClass> classes; // by folded name
    std::map<uint64_t, windowRec> windows;         // by id, so in creation order
    std::map<std::u16string, UINT> registered;     // by folded name
    std::map<uint32_t, std::weak_ptr<threadQueue>> queues;
    // Never reused, so a stale handle never names a new window; the process id in the high half keeps
    // handles apart across programs.
    uint64_t nextWindow = (uint64_t(getpid()) << 32) | 0x10000;
    uint32_t nextThread = 1;
    // Registered message numbers run from 0xC000 to 0xFFFF.
    UINT nextRegistered = 0xC000;
    uint64_t timerOrder = 0;
    uint64_t foreground = 0;
    // Counts of coming registrations and creations to fail, set by the test hooks near the end.
    int failRegister = 0;
    int failCreate = 0;
};

state& S() {
    static state* s = new state; // never destroyed: threads may still post while the process ends
    return *s;
}

void threadEnded(const std::shared_ptr<threadQueue>& q);

// Set under the lock when this program's top-level windows changed; published once the lock is free.
bool changedTopLevel = false;

// The flag is cleared under the lock, but the notice goes out with S().m free, so whatever it
// calls can come back into these functions.
void publishIfChanged() {
    {
        std::lock_guard<std::mutex> g(S().m);
        if (!changedTopLevel) return;
        changedTopLevel = false;
    }
    detail::topLevelWindowsChanged();
}

// As a thread_local, its destructor runs as the thread ends, removing that thread's windows and
// queue.
struct queueHolder {
    std::shared_ptr<threadQueue> q;
    ~queueHolder() {
        if (!q) return;
        threadEnded(q);
        publishIfChanged();
    }
};
thread_local queueHolder holder;

// Creates the calling thread's queue on first use. Ids start at 1 and are never reused. `queues`
// holds only a weak pointer, so the holder alone keeps the queue alive. The caller must hold
// S().m.
std::shared_ptr<threadQueue> currentQueueLocked() {
    if (!holder.q) {
        holder.q = std::make_shared<threadQueue>();
        holder.q->id = S().nextThread++;
        S().queues[holder.q->id] = holder.q;
    }
    return holder.q;
}

// Only ASCII A–Z are folded, so class and message names match case-insensitively only in ASCII.
std::u16string fold(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return out;
}

// A handle is just the id's bits; id 0 is the null handle.
uint64_t idOf(HWND h) {
    return uint64_t(reinterpret_cast<uintptr_t>(h));
}
HWND hwndOf(uint64_t id) {
    return id ? reinterpret_cast<HWND>(uintptr_t(id)) : nullptr;
}

// The caller must hold S().m. The pointer is good only while the lock is held, since erasing a map
// entry invalidates it.
windowRec* findLocked(HWND h) {
    if (!h) return nullptr;
    auto it = S().windows.find(idOf(h));
    return it == S().windows.end() ? nullptr : &it->second;
}

windowRec* findOrFail(HWND h) {
    windowRec* w = findLocked(h);
    if (!w) setLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// A parent whose thread has ended is gone; its children then count as top-level.
windowRec* parentLocked(const windowRec& w) {
    auto it = S().windows.find(w.parent);
    // A parent id of 0 means the window has no parent.
    return w.parent && it != S().windows.end() ? &it->second : nullptr;
}

// The addition wraps instead of overflowing a signed int: 0x7FFFFFFF plus 1 gives -0x80000000.
int32_t add32(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) + uint32_t(b));
}

// A child's rectangle is kept relative to its parent.
rect screenRectLocked(const windowRec& w) {
    rect r = w.r;
    // Each ancestor's offset is added in turn: a child at (10,20) inside a top-level window at
    // (100,50) lands at (110,70).
    for (windowRec* p = parentLocked(w); p; p = parentLocked(*p))
        r = rect{add32(r.left, p->r.left), add32(r.top, p->r.top), add32(r.right, p->r.left),
                 add32(r.bottom, p->r.top)};
    return r;
}

LPARAM makeLParam(int32_t lo, int32_t hi) {
    // Each coordinate is cut to 16 bits, so -1 becomes 0xFFFF.
    return LPARAM((uint32_t(uint16_t(lo)) | (uint32_t(uint16_t(hi)) << 16)));
}

// The caller holds S().m; the waiting sender re-checks `done` once woken.
void completeLocked(const std::shared_ptr<sentRecord>& rec, LRESULT result) {
    rec->result = result;
    rec->done = true;
    if (rec->sender) rec->sender->wake();
}

void dropQueueLocked(threadQueue& q) {
    // Every pending send finishes with result 0, so no sender is left waiting on this queue.
    for (auto& rec : q.sent)
        completeLocked(rec, 0);
    q.sent.clear();
    q.posted.clear();
    q.timers.clear();
    q.quit = false;
    q.wake();
}

void threadEnded(const std::shared_ptr<threadQueue>& q) {
    std::lock_guard<std::mutex> g(S().m);
    q->dead = true;
    dropQueueLocked(*q);
    bool any = false;
    for (auto it = S().windows.begin(); it != S().windows.end();) {
        bool mine = it->second.queue == q;
        any |= mine;
        // These windows get no WM_DESTROY: their thread is gone and cannot run their procedures.
        it = mine ? S().windows.erase(it) : std::next(it);
    }
    S().queues.erase(q->id);
    if (any) changedTopLevel = true;
}

// Runs the oldest message sent to this thread; `lk` is held on entry and exit.
void runOneSent(std::unique_lock<std::mutex>& lk, const std::shared_ptr<threadQueue>& self) {
    std::shared_ptr<sentRecord> rec = self->sent.front();
    // Popped before the procedure runs, so a nested fetch inside the procedure cannot run it
    // again.
    self->sent.pop_front();
    windowRec* w = findLocked(rec->hwnd);
    WNDPROC proc = w ? w->proc : nullptr;
    LRESULT result = 0;
    // A window destroyed since the send gives result 0.
    if (proc) {
        lk.unlock();
        result = proc(rec->hwnd, rec->message, rec->wParam, rec->lParam);
        lk.lock();
    }
    completeLocked(rec, result);
}

// `stopped` means the stop predicate turned true; `none` means nothing was ready and the call was
// not to wait.
enum class got { message, quit, stopped, none };

// The heart of every loop: serves sent messages, then hands out the next posted message, quit, paint or
// timer. With `wait` it blocks until one comes or `stop` turns true.
got fetch(msg& out, bool wait, const std::function<bool()>& stop) {
    std::unique_lock<std::mutex> lk(S().m);
    std::shared_ptr<threadQueue> self = currentQueueLocked();
    for (;;) {
        // Sent messages come before the stop check, so even a finishing modal loop still answers
        // other threads' sends.
        if (!self->sent.empty()) {
            runOneSent(lk, self);
            continue;
        }
        if (stop && stop()) return got::stopped;
        if (!self->posted.empty()) {
            queued q = std::move(self->posted.front());
            self->posted.pop_front();
            if (q.task) {
                lk.unlock();
                // Run unlocked, like a procedure; it may post or send again.
                q.task();
                lk.lock();
                continue;
            }
            out = q.m;
            // A WM_QUIT that came through postMessage or postThreadMessage ends the loop just as
            // postQuitMessage does.
            return out.message == WM_QUIT ? got::quit : got::message;
        }
        uint32_t now = tickCount();
        if (self->quit) {
            self->quit = false;
            out = msg{nullptr, WM_QUIT, WPARAM(self->quitCode), 0, now};
            return got::quit;
        }
        // The first dirty, visible window of this thread in id (creation) order; the message
        // repeats until something clears `dirty`.
        for (auto& [id, w] : S().windows) {
            if (w.queue == self && w.dirty && w.visible && !w.destroying) {
                out = msg{hwndOf(id), WM_PAINT, 0, 0, now};
                return got::message;
            }
        }
        timerEntry* next = nullptr;
        for (auto& t : self->timers) {
            if (!next) {
                next = &t;
                continue;
            }
            // Signed distances from now: a timer due 5 ticks ago gives -5 and wins over one due
            // later.
            int32_t a = int32_t(t.due - now), b = int32_t(next->due - now);
            if (a < b || (a == b && t.order < next->order)) next = &t;
        }
        if (next && int32_t(next->due - now) <= 0) {
            out = msg{hwndOf(next->window), WM_TIMER, next->id, 0, now};
            // The next due time counts from now, not from the old due time: a 100 ms timer fired
            // 30 ms late is next due 100 ms after now, so missed periods are not caught up.
            next->due = now + next->period;
            return got::message;
        }
        if (!wait) return got::none;
        // Any wake() bumps the version, ending the wait so the loop looks at everything again.
        uint64_t seen = self->version;
        auto changed = [&] { return self->version != seen; };
        if (next)
            activeClock().waitFor(lk, self->cv, uint32_t(next->due - now), changed);
        else
            self->cv.wait(lk, changed);
    }
}

// A send to a window of another thread: queue it there and wait, serving messages sent to this thread.
bool sendInternal(HWND h, UINT message, WPARAM wParam, LPARAM lParam, const uint32_t* timeoutMs,
                  LRESULT& result) {
    result = 0;
    std::unique_lock<std::mutex> lk(S().m);
    windowRec* w = findOrFail(h);
    if (!w) return false;
    std::shared_ptr<threadQueue> self = currentQueueLocked();
    // A send on the window's own thread calls the procedure directly, with no queueing.
    if (w->queue == self) {
        WNDPROC proc = w->proc;
        lk.unlock();
        result = proc(h, message, wParam, lParam);
        return true;
    }
    std::shared_ptr<threadQueue> target = w->queue;
    if (target->dead) return false;
    auto rec = std::make_shared<sentRecord>();
    *rec = sentRecord{h, message, wParam, lParam, 0, false, self};
    target->sent.push_back(rec);
    target->wake();

    // With no timeout given, the deadline is never used and the wait has no end.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs ? *timeoutMs : 0);
    while (!rec->done) {
        // Serving sends to this thread while waiting keeps two threads sending to each other from
        // waiting on each other forever.
        if (!self->sent.empty()) {
            runOneSent(lk, self);
            continue;
        }
        if (!timeoutMs) {
            self->cv.wait(lk);
        } else if (self->cv.wait_until(lk, deadline) == std::cv_status::timeout && !rec->done &&
                   self->sent.empty()) {
            setLastError(ERROR_TIMEOUT);
            return false;
        }
    }
    result = rec->result;
    return true;
}

bool queueTask(HWND h, std::function<void()> task) {
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findOrFail(h);
    if (!w || w->queue->dead) return false;
    // Posted as WM_NULL carrying the task, so it runs on the window's thread in order with its
    // other posted messages.
    w->queue->posted.push_back(queued{msg{h, WM_NULL, 0, 0, tickCount()}, std::move(task)});
    w->queue->wake();
    return true;
}

// The procedure is copied out under the lock so the caller can call it unlocked.
WNDPROC procOf(HWND h) {
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findLocked(h);
    return w ? w->proc : nullptr;
}

// Makes h (a top-level window of this thread, or null) the thread's active window and tells both.
HWND activate(HWND h, WPARAM how) {
    HWND old;
    {
        std::lock_guard<std::mutex> g(S().m);
        std::shared_ptr<threadQueue> self = currentQueueLocked();
        if (h) {
            windowRec* w = findOrFail(h);
            if (!w) return nullptr;
            // Only a top-level window of the calling thread that is not being destroyed can become
            // active.
            if (w->queue != self || w->parent || w->destroying) {
                setLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
        }
        old = hwndOf(self->active);
        // Activating the window that is already active sends nothing.
        if (old == h) return old;
        self->active = idOf(h);
    }
    // The old window is told first. The new one is told only if it is still the active window
    // after that handler, which could have activated another.
    if (old) sendMessage(old, WM_ACTIVATE, WA_INACTIVE, LPARAM(h));
    if (h && activeWindow() == h) sendMessage(h, WM_ACTIVATE, how, LPARAM(old));
    return old;
}

// The window that takes over when the active window w goes: its owner when enabled and shown.
HWND successorLocked(const windowRec& w) {
    auto it = S().windows.find(w.owner);
    if (!w.owner || it == S().windows.end()) return nullptr;
    const windowRec& o = it->second;
    // The owner must also belong to the same thread as w.
    return o.enabled && o.visible && !o.destroying && o.queue == w.queue ? hwndOf(w.owner) : nullptr;
}

// After w stopped being available: when it was its thread's active window, its successor takes over.
void passActivation(HWND h) {
    HWND next;
    {
        std::lock_guard<std::mutex> g(S().m);
        windowRec* w = findLocked(h);
        // Does nothing unless h is the calling thread's active window.
        if (!w || !holder.q || holder.q->active != idOf(h)) return;
        next = successorLocked(*w);
    }
    activate(next, WA_ACTIVE);
}

} // namespace

bool registerClass(const windowClass& wc) {
    std::lock_guard<std::mutex> g(S().m);
    // Each call while failRegister is positive fails and counts it down by one.
    if (S().failRegister > 0) {
        --S().failRegister;
        setLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    if (wc.name.empty() || !wc.proc) {
        setLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Names are compared ASCII-folded, so "Edit" and "EDIT" clash.
    if (!S().classes.emplace(fold(wc.name), wc).second) {
        setLastError(ERROR_CLASS_ALREADY_EXISTS);
        return false;
    }
    return true;
}

bool unregisterClass(std::u16string_view name) {
    std::lock_guard<std::mutex> g(S().m);
    // Windows already created from the class keep their copy of its procedure.
    if (S().classes.erase(fold(name)) == 0) {
        setLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return false;
    }
    return true;
}

HWND createWindow(UINT exStyle, std::u16string_view className, std::u16string_view title, UINT style,
                  int32_t x, int32_t y, int32_t width, int32_t height, HWND parent, void* createParams) {
    // Copies that outlive the lock, since createStruct points into them during WM_CREATE.
    std::u16string classCopy(className), titleCopy(title);
    HWND h;
    WNDPROC proc;
    createStruct cs{};
    {
        std::lock_guard<std::mutex> g(S().m);
        if (S().failCreate > 0) {
            --S().failCreate;
            setLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        auto c = S().classes.find(fold(className));
        if (c == S().classes.end()) {
            setLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        windowRec w;
        if (parent) {
            windowRec* p = findOrFail(parent);
            if (!p) return nullptr;
            if (style & WS_CHILD) {
                w.parent = idOf(parent);
            } else {
                // The owner of a top-level window is always a top-level window.
                uint64_t top = idOf(parent);
                // Climbs from the given parent to its top-level ancestor: for C, a child of B,
                // which is a child of top-level A, the owner is A.
                for (windowRec* up = parentLocked(*p); up; up = parentLocked(*up))
                    top = p->parent, p = up;
                w.owner = top;
            }
        } else if (style & WS_CHILD) {
            setLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // A default position puts the window at (0,0); a default width makes it 1024 by 768,
        // whatever height was passed.
        if (x == CW_USEDEFAULT) x = y = 0;
        if (width == CW_USEDEFAULT) {
            width = 1024;
            height = 768;
        }
        w.className = c->second.name;
        w.proc = c->second.proc;
        w.title = titleCopy;
        // WS_VISIBLE is kept out of `style` and shown through `visible`. The window stays hidden
        // until showWindow runs at the end.
        w.style = style & ~WS_VISIBLE;
        w.exStyle = exStyle;
        w.r = rect{x, y, add32(x, width), add32(y, height)};
        // The window belongs to the calling thread, whose queue serves its messages.
        w.queue = currentQueueLocked();
        uint64_t id = S().nextWindow++;
        h = hwndOf(id);
        proc = w.proc;
        cs = createStruct{createParams, parent, w.r, style, exStyle, titleCopy.c_str(), classCopy.c_str()};
        S().windows.emplace(id, std::move(w));
    }
    // WM_CREATE goes straight to the procedure with the lock free; -1 refuses the window, which is
    // then destroyed.
    if (proc(h, WM_CREATE, 0, LPARAM(&cs)) == -1) {
        destroyWindow(h);
        setLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // The WM_CREATE handler may have destroyed the window itself.
    if (!isWindow(h)) {
        setLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (!(style & WS_CHILD)) detail::topLevelWindowsChanged();
    if (style & WS_VISIBLE) showWindow(h, SW_SHOW);
    return h;
}

bool destroyWindow(HWND h) {
    std::vector<uint64_t> owned, tree;
    {
        std::lock_guard<std::mutex> g(S().m);
        windowRec* w = findOrFail(h);
        if (!w) return false;
        // Only the thread that owns a window may destroy it.
        if (w->queue != holder.q) {
            setLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        // A window already being destroyed returns false, which stops nested calls from repeating
        // the destruction.
        if (w->destroying) return false;
        // The window first, then its children, each before its own children.
        tree.push_back(idOf(h));
        // The list grows while it is walked, giving breadth-first order: the window, its children,
        // then their children.
        for (size_t i = 0; i < tree.size(); ++i)
            for (auto& [id, c] : S().windows)
                if (c.parent == tree[i] && !c.destroying) tree.push_back(id);
        // Marked and hidden before any message goes out, so fetch no longer paints them and
        // lookups that skip `destroying` no longer find them.
        for (uint64_t id : tree) {
            windowRec& t = S().windows.at(id);
            t.destroying = true;
            t.visible = false;
        }
        // Top-level windows owned by h are destroyed first, each by a full recursive call.
        for (auto& [id, o] : S().windows)
            if (o.owner == idOf(h) && !o.destroying) owned.push_back(id);
    }
    for (uint64_t id : owned)
        destroyWindow(hwndOf(id));
    HWND successor = nullptr;
    bool wasActive = false;
    {
        std::lock_guard<std::mutex> g(S().m);
        windowRec* w = findLocked(h);
        // The active window moves to the successor before any WM_ACTIVATE, so handlers already see
        // the new state.
        if (w && holder.q && holder.q->active == idOf(h)) {
            wasActive = true;
            successor = successorLocked(*w);
            holder.q->active = idOf(successor);
        }
    }
    if (wasActive) {
        sendMessage(h, WM_ACTIVATE, WA_INACTIVE, LPARAM(successor));
        if (successor && activeWindow() == successor)
            sendMessage(successor, WM_ACTIVATE, WA_ACTIVE, LPARAM(h));
    }
    for (uint64_t id : tree) {
        // Looked up again for each window, since an earlier WM_DESTROY handler may have changed
        // things.
        WNDPROC proc = procOf(hwndOf(id));
        if (proc) proc(hwndOf(id), WM_DESTROY, 0, 0);
    }
    {
        std::lock_guard<std::mutex> g(S().m);
        for (uint64_t id : tree) {
            auto it = S().windows.find(id);
            // The thread may have ended, or resetWindowing run, while the handlers ran.
            if (it == S().windows.end()) continue;
            auto& timers = it->second.queue->timers;
            std::erase_if(timers, [id](const timerEntry& t) { return t.window == id; });
            if (S().foreground == id) S().foreground = 0;
            // Only removing a top-level window changes the published list.
            changedTopLevel |= !it->second.parent;
            S().windows.erase(it);
        }
    }
    publishIfChanged();
    return true;
}

bool isWindow(HWND h) {
    detail::topLevelWindow foreign;
    // Handles of other programs' windows are checked through detail rather than the local map.
    if (detail::isForeignHandle(h)) return detail::foreignWindow(h, foreign);
    std::lock_guard<std::mutex> g(S().m);
    return findLocked(h) != nullptr;
}

bool enableWindow(HWND h, bool enable) {
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findOrFail(h);
    if (!w) return false;
    bool wasDisabled = !w->enabled;
    w->enabled = enable;
    // Returns whether the window was disabled before, not whether the call changed anything.
    return wasDisabled;
}

bool isWindowEnabled(HWND h) {
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findLocked(h);
    return w && w->enabled;
}

bool showWindow(HWND h, int showCommand) {
    bool was, topHere;
    {
        std::lock_guard<std::mutex> g(S().m);
        windowRec* w = findOrFail(h);
        if (!w) return false;
        was = w->visible;
        // Every command other than SW_HIDE shows the window.
        w->visible = showCommand != SW_HIDE;
        if (w->visible && !was) {
            // Newly shown windows get a full paint with erase; the wake lets a waiting fetch hand
            // out the WM_PAINT.
            w->dirty = w->erase = true;
            w->queue->wake();
        }
        // Activation follows showing only for top-level windows of the calling thread.
        topHere = !w->parent && w->queue == holder.q;
    }
    if (topHere && showCommand != SW_HIDE) activate(h, WA_ACTIVE);
    if (topHere && showCommand == SW_HIDE) passActivation(h);
    return was;
}

bool isWindowVisible(HWND h) {
    std::lock_guard<std::mutex> g(S().m);
    // Visible only when the window and every ancestor are visible; an unknown handle leaves the
    // loop at once and then gives false.
    for (windowRec* w = findLocked(h); w; w = parentLocked(*w))
        if (!w->visible) return false;
    return findLocked(h) != nullptr;
}

bool updateWindow(HWND h) {
    bool paint;
    {
        std::lock_guard<std::mutex> g(S().m);
        windowRec* w = findOrFail(h);
        if (!w) return false;
        paint = w->dirty && w->visible;
    }
    // Paints at once through the procedure, rather than waiting for fetch to hand out WM_PAINT.
    if (paint) sendMessage(h, WM_PAINT, 0, 0);
    return true;
}

bool getWindowRect(HWND h, rect& out) {
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findOrFail(h);
    if (!w) return false;
    out = screenRectLocked(*w);
    return true;
}

bool getClientRect(HWND h, rect& out) {
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findOrFail(h);
    if (!w) return false;
    // No frame is modelled, so the client area is the whole window at (0,0).
    out = rect{0, 0, w->r.width(), w->r.height()};
    return true;
}

bool setWindowPos(HWND h, HWND insertAfter, int32_t x, int32_t y, int32_t width, int32_t height, UINT flags) {
    bool moved, sized;
    rect now;
    {
        std::lock_guard<std::mutex> g(S().m);
        windowRec* w = findOrFail(h);
        if (!w) return false;
        rect old = w->r;
        if (flags & SWP_NOMOVE) {
            x = old.left;
            y = old.top;
        }
        if (flags & SWP_NOSIZE) {
            width = old.width();
            height = old.height();
        }
        w->r = rect{x, y, add32(x, width), add32(y, height)};
        // No z-order is kept: a front-end stacks owned windows above their owners, else by creation.
        (void)insertAfter;
        // SWP_SHOWWINDOW shows and dirties the window without an erase or activation, unlike
        // showWindow.
        if (flags & SWP_SHOWWINDOW) w->visible = w->dirty = true;
        if (flags & SWP_HIDEWINDOW) w->visible = false;
        now = w->r;
        moved = now.left != old.left || now.top != old.top;
        sized = now.width() != old.width() || now.height() != old.height();
        if (sized) w->dirty = true;
        // Always wakes the owner thread, so a paint made due here is seen.
        w->queue->wake();
    }
    // The messages go out after unlocking, with coordinates cut to 16 bits by makeLParam.
    if (moved) sendMessage(h, WM_MOVE, 0, makeLParam(now.left, now.top));
    if (sized) sendMessage(h, WM_SIZE, 0, makeLParam(now.width(), now.height()));
    return true;
}

bool moveWindow(HWND h, int32_t x, int32_t y, int32_t width, int32_t height) {
    return setWindowPos(h, nullptr, x, y, width, height, SWP_NOZORDER);
}

HWND setParent(HWND h, HWND newParent) {
    HWND old;
    {
        std::lock_guard<std::mutex> g(S().m);
        windowRec* w = findOrFail(h);
        if (!w) return nullptr;
        if (newParent && !findOrFail(newParent)) return nullptr;
        old = hwndOf(w->parent);
        w->parent = idOf(newParent);
        // The set of top-level windows changes only when the window gains its first parent or
        // loses its last one.
        if (!old != !newParent) changedTopLevel = true;
    }
    publishIfChanged();
    return old;
}

HWND getParent(HWND h) {
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findOrFail(h);
    return w ? hwndOf(w->parent) : nullptr;
}

HWND getOwner(HWND h) {
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findOrFail(h);
    return w ? hwndOf(w->owner) : nullptr;
}

std::u16string windowText(HWND h) {
    detail::topLevelWindow foreign;
    if (detail::isForeignHandle(h))
        return detail::foreignWindow(h, foreign) ? foreign.title : std::u16string();
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findOrFail(h);
    return w ? w->title : std::u16string();
}

bool setWindowText(HWND h, std::u16string_view text) {
    {
        std::lock_guard<std::mutex> g(S().m);
        windowRec* w = findOrFail(h);
        if (!w) return false;
        w->title = text;
        // Only a top-level title is part of the published list.
        changedTopLevel |= !w->parent;
    }
    publishIfChanged();
    return true;
}

std::u16string windowClassName(HWND h) {
    detail::topLevelWindow foreign;
    if (detail::isForeignHandle(h))
        return detail::foreignWindow(h, foreign) ? foreign.className : std::u16string();
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findOrFail(h);
    return w ? w->className : std::u16string();
}

UINT windowStyle(HWND h) {
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findOrFail(h);
    // WS_VISIBLE comes from the visible flag, since createWindow strips it from `style`.
    return w ? (w->style | (w->visible ? WS_VISIBLE : 0)) : 0;
}

bool setWindowData(HWND h, void* data) {
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findOrFail(h);
    if (!w) return false;
    w->data = data;
    return true;
}

void* windowData(HWND h) {
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findOrFail(h);
    return w ? w->data : nullptr;
}

bool setForegroundWindow(HWND h) {
    if (detail::isForeignHandle(h)) {
        // A window of another program is recorded as foreground only once that program has taken
        // the request.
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
        // A child or another thread's window becomes foreground without activation.
        topHere = !w->parent && w->queue == holder.q;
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

HWND findWindow(const char16_t* className, const char16_t* title) {
    std::u16string wanted = className ? fold(className) : std::u16string();
    auto matches = [&](const std::u16string& cls, const std::u16string& text) {
        // A null class or title matches anything; classes match ASCII-folded, titles exactly.
        return (!className || fold(cls) == wanted) && (!title || text == title);
    };
    {
        std::lock_guard<std::mutex> g(S().m);
        // This program's top-level windows in creation order come first, then other programs'
        // windows.
        for (auto& [id, w] : S().windows)
            if (!w.parent && !w.destroying && matches(w.className, w.title)) return hwndOf(id);
    }
    for (auto& w : detail::otherProgramsWindows())
        if (matches(w.className, w.title)) return w.hwnd;
    return nullptr;
}

bool isWindowOnThisThread(HWND h) {
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findLocked(h);
    return w && w->queue == holder.q;
}

UINT registerWindowMessage(std::u16string_view name) {
    if (name.empty()) {
        setLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> g(S().m);
    auto key = fold(name);
    auto it = S().registered.find(key);
    if (it != S().registered.end()) return it->second;
    // Once all 16384 numbers from 0xC000 to 0xFFFF are used, new names fail; names already
    // registered still get their number.
    if (S().nextRegistered > 0xFFFF) {
        setLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    UINT n = S().nextRegistered++;
    S().registered.emplace(key, n);
    return n;
}

LRESULT callWindowProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = procOf(h);
    return proc ? proc(h, message, wParam, lParam) : 0;
}

LRESULT defWindowProc(HWND h, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_CLOSE:
        destroyWindow(h);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are masked off before comparing with SC_CLOSE.
        if ((wParam & 0xFFF0) == SC_CLOSE) sendMessage(h, WM_CLOSE, 0, 0);
        return 0;
    case WM_PAINT:
        // Clearing the paint flags here stops fetch from handing out WM_PAINT for the window again
        // and again.
        validateRect(h);
        return 0;
    case WM_ERASEBKGND:
        // Nonzero reports the background as erased.
        return 1;
    default:
        return 0;
    }
}

bool postMessage(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    if (detail::isForeignHandle(h)) {
        // Only a bare message, with wParam and lParam both 0, can go to another program.
        if (wParam || lParam || !detail::postToOtherProgram(h, message)) {
            setLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        return true;
    }
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findOrFail(h);
    if (!w) return false;
    std::shared_ptr<threadQueue> q = w->queue;
    if (q->dead) return false;
    q->posted.push_back(queued{msg{h, message, wParam, lParam, tickCount()}, {}});
    q->wake();
    return true;
}

LRESULT sendMessage(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result;
    // On failure sendInternal leaves result at 0.
    sendInternal(h, message, wParam, lParam, nullptr, result);
    return result;
}

bool sendMessageTimeout(HWND h, UINT message, WPARAM wParam, LPARAM lParam, uint32_t ms, LRESULT& result) {
    return sendInternal(h, message, wParam, lParam, &ms, result);
}

uint32_t currentThreadId() {
    std::lock_guard<std::mutex> g(S().m);
    return currentQueueLocked()->id;
}

bool postThreadMessage(uint32_t threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> g(S().m);
    auto it = S().queues.find(threadId);
    // A thread that has ended has an expired weak pointer, or no entry once threadEnded ran.
    std::shared_ptr<threadQueue> q = it == S().queues.end() ? nullptr : it->second.lock();
    if (!q || q->dead) {
        setLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    q->posted.push_back(queued{msg{nullptr, message, wParam, lParam, tickCount()}, {}});
    q->wake();
    return true;
}

void postQuitMessage(int exitCode) {
    std::lock_guard<std::mutex> g(S().m);
    auto q = currentQueueLocked();
    // A flag rather than a queue entry: a second call before the quit is fetched replaces the exit
    // code.
    q->quit = true;
    q->quitCode = exitCode;
    q->wake();
}

bool getMessage(msg& out) {
    // False for WM_QUIT, which ends a message loop.
    return fetch(out, true, {}) == got::message;
}

bool peekMessage(msg& out) {
    got r = fetch(out, false, {});
    // Removes what it returns; a quit counts as a message here, unlike getMessage.
    return r == got::message || r == got::quit;
}

bool translateMessage(const msg&) {
    return false;
}

LRESULT dispatchMessage(const msg& m) {
    return m.hwnd ? callWindowProc(m.hwnd, m.message, m.wParam, m.lParam) : 0;
}

int runMessageLoop() {
    msg m;
    while (getMessage(m)) {
        translateMessage(m);
        dispatchMessage(m);
    }
    // The exit code is the wParam of the WM_QUIT that ended the loop.
    return int(m.wParam);
}

// `done` is atomic so finished() can read it without the lock.
struct modalWait::impl {
    std::shared_ptr<threadQueue> q;
    std::atomic<bool> done{false};
};

// Bound to the constructing thread's queue; finish may be called from any thread.
modalWait::modalWait() : impl_(std::make_unique<impl>()) {
    std::lock_guard<std::mutex> g(S().m);
    impl_->q = currentQueueLocked();
}

modalWait::~modalWait() = default;

void modalWait::finish() {
    // Setting `done` under the lock means fetch, which checks the stop predicate under the same
    // lock, cannot miss the wake.
    std::lock_guard<std::mutex> g(S().m);
    impl_->done = true;
    impl_->q->wake();
}

bool modalWait::finished() const {
    return impl_->done;
}

void modalWait::pump() {
    bool quit = false;
    int code = 0;
    for (;;) {
        msg m;
        got r = fetch(m, true, [this] { return impl_->done.load(); });
        if (r == got::stopped) break;
        if (r == got::quit) {
            // A quit seen while waiting is held back and posted again after the wait, so the outer
            // loop still ends.
            quit = true;
            code = int(m.wParam);
            continue;
        }
        translateMessage(m);
        dispatchMessage(m);
    }
    if (quit) postQuitMessage(code);
}

UINT_PTR setTimer(HWND h, UINT_PTR id, uint32_t periodMs) {
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findOrFail(h);
    if (!w) return 0;
    // Periods shorter than 10 ms are raised to 10.
    periodMs = std::max<uint32_t>(periodMs, 10);
    uint32_t due = tickCount() + periodMs;
    auto& timers = w->queue->timers;
    auto it = std::find_if(timers.begin(), timers.end(),
                           [&](const timerEntry& t) { return t.window == idOf(h) && t.id == id; });
    // Setting the same window and id again replaces the timer, restarting its period and moving it
    // behind timers set earlier in tie order.
    if (it != timers.end())
        *it = timerEntry{idOf(h), id, periodMs, due, ++S().timerOrder};
    else
        timers.push_back(timerEntry{idOf(h), id, periodMs, due, ++S().timerOrder});
    w->queue->wake();
    return id ? id : 1;
}

bool killTimer(HWND h, UINT_PTR id) {
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findOrFail(h);
    if (!w) return false;
    // True only when a timer with that window and id existed.
    return std::erase_if(w->queue->timers,
                         [&](const timerEntry& t) { return t.window == idOf(h) && t.id == id; }) > 0;
}

// The rectangle is ignored: the whole window is marked, and a requested erase stays until a paint
// clears it.
bool invalidateRect(HWND h, const rect*, bool erase) {
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findOrFail(h);
    if (!w) return false;
    w->dirty = true;
    w->erase = w->erase || erase;
    w->queue->wake();
    return true;
}

bool validateRect(HWND h) {
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findOrFail(h);
    if (!w) return false;
    w->dirty = w->erase = false;
    return true;
}

bool needsPaint(HWND h) {
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findLocked(h);
    return w && w->dirty;
}

bool userCloseWindow(HWND h) {
    // Only a window with a close box can be closed by the user.
    if (!(windowStyle(h) & WS_SYSMENU)) return false;
    // Queued like user input on the window's thread; whether the window is enabled is checked when
    // the task runs, not now.
    return queueTask(h, [h] {
        if (isWindowEnabled(h)) sendMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    });
}

bool userMoveWindow(HWND h, int32_t x, int32_t y, int32_t width, int32_t height) {
    return queueTask(h, [=] {
        if (isWindowEnabled(h)) moveWindow(h, x, y, width, height);
    });
}

bool userActivateWindow(HWND h) {
    return queueTask(h, [h] {
        if (isWindowEnabled(h)) activate(h, WA_CLICKACTIVE);
    });
}

std::vector<windowInfo> listWindows() {
    // Every window, children and those being destroyed included, with screen rectangles and the
    // owning thread's id.
    std::vector<windowInfo> out;
    std::lock_guard<std::mutex> g(S().m);
    for (auto& [id, w] : S().windows) {
        rect r = screenRectLocked(w);
        out.push_back(windowInfo{hwndOf(id), w.className, w.title, w.style | (w.visible ? WS_VISIBLE : 0), r,
                                 hwndOf(w.parent), hwndOf(w.owner), w.enabled, w.visible, w.queue->id});
    }
    return out;
}

void failClassRegistrations(int count) {
    std::lock_guard<std::mutex> g(S().m);
    S().failRegister = count;
}

void failWindowCreations(int count) {
    std::lock_guard<std::mutex> g(S().m);
    S().failCreate = count;
}

// Drops all windows and classes without WM_DESTROY. Thread queues survive but are emptied and lose
// their active window, while registered messages and id counters are kept.
void resetWindowing() {
    {
        std::lock_guard<std::mutex> g(S().m);
        S().windows.clear();
        S().classes.clear();
        S().foreground = 0;
        S().failRegister = S().failCreate = 0;
        for (auto& [id, weak] : S().queues)
            if (auto q = weak.lock()) {
                dropQueueLocked(*q);
                q->active = 0;
            }
        changedTopLevel = true;
    }
    publishIfChanged();
}

namespace detail {

bool startPaint(HWND h, rect& client, bool& erase) {
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findOrFail(h);
    if (!w) return false;
    // Flags are cleared as painting starts, so an invalidation made during the paint marks the
    // window dirty again.
    client = rect{0, 0, w->r.width(), w->r.height()};
    erase = w->erase;
    w->dirty = w->erase = false;
    return true;
}

void storePaint(HWND h, std::vector<paintOp>&& ops) {
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findLocked(h);
    if (!w) return;
    w->paints.ops = std::move(ops);
    // The paint count lets a reader tell a new paint from the same ops read twice.
    ++w->paints.paints;
}

bool readPaint(HWND h, paintRecord& out) {
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findLocked(h);
    if (!w) return false;
    out = w->paints;
    return true;
}

std::vector<topLevelWindow> ownTopLevelWindows() {
    std::lock_guard<std::mutex> g(S().m);
    std::vector<topLevelWindow> out;
    for (auto& [id, w] : S().windows)
        if (!w.parent && !w.destroying) out.push_back(topLevelWindow{hwndOf(id), w.className, w.title});
    return out;
}

bool runOnWindowThread(HWND h, std::function<void()> task) {
    return queueTask(h, std::move(task));
}

} // namespace detail

} // namespace platform
