// The message queues, one per thread: sent and posted messages, quit, the loops that pump them (getMessage,
// peekMessage, modal waits), tasks queued to a window's thread, window-level user input and timers.
#include "clock.h"
#include "invariant.h"
#include "programEnd.h"
#include "window.h"
#include "windowHooks.h"
#include "windowState.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace platform {

namespace detail {

namespace {

// Owns the calling thread's queue through a thread-local instance, so the queue lives exactly as
// long as the thread and is torn down by the destructor when the thread exits.
struct queueHolder {
    std::shared_ptr<threadQueue> q;
    ~queueHolder();
};
thread_local queueHolder holder;

// Idempotent: a record already answered early through replyMessage keeps that first result, and
// the later completion after the window procedure returns is ignored.
void completeLocked(const std::shared_ptr<sentRecord>& rec, LRESULT result) {
    if (rec->done) return; // replied to already
    rec->result = result;
    rec->done = true;
    if (rec->sender) rec->sender->wake();
}

void threadEnded(const std::shared_ptr<threadQueue>& q) {
    // Declared before the lock guard so the dropped posted messages, and any tasks they carry, are
    // destroyed only after S().m is released; a task's captured state may take S().m in its
    // destructor (as callOnWindowThread's finisher does), which would deadlock under the
    // non-recursive mutex.
    std::deque<queued> dropped;
    std::lock_guard<std::mutex> g(S().m);
    q->dead = true;
    dropped = dropQueueLocked(*q);
    bool any = false;
    // Every window owned by the ending thread goes with it; changedTopLevel is raised only when at
    // least one was removed.
    for (auto it = S().windows.begin(); it != S().windows.end();) {
        bool mine = it->second.queue == q;
        any |= mine;
        it = mine ? S().windows.erase(it) : std::next(it);
    }
    S().queues.erase(q->id);
    if (any) S().changedTopLevel = true;
}

// A thread that never touched the windowing state has no queue and nothing to undo.
queueHolder::~queueHolder() {
    if (!q) return;
    threadEnded(q);
    publishIfChanged();
}

// Runs the oldest message sent to this thread; `lk` is held on entry and exit.
void runOneSent(std::unique_lock<std::mutex>& lk, const std::shared_ptr<threadQueue>& self) {
    std::shared_ptr<sentRecord> rec = self->sent.front();
    self->sent.pop_front();
    windowRec* w = findLocked(rec->hwnd);
    WNDPROC proc = w ? w->proc : nullptr;
    LRESULT result = 0;
    if (proc) {
        // Pushed onto serving so replyMessage can answer this record while the procedure still
        // runs; it is a stack because the procedure may itself be sent further messages.
        self->serving.push_back(rec);
        // Unlocked around the procedure, which may send, post or create windows and so needs
        // S().m.
        lk.unlock();
        result = proc(rec->hwnd, rec->message, rec->wParam, rec->lParam);
        lk.lock();
        self->serving.pop_back();
    }
    // A window gone before its turn still completes the record with 0, so the sender is not left
    // waiting.
    completeLocked(rec, result);
}

// What fetch handed out: a message, WM_QUIT, the `stop` condition met, or nothing pending without
// waiting.
enum class got { message, quit, stopped, none };

// The heart of every loop: serves sent messages, then hands out the next posted message, quit, paint or
// timer. With `wait` it blocks until one comes or `stop` turns true.
got fetch(msg& out, bool wait, const std::function<bool()>& stop) {
    std::unique_lock<std::mutex> lk(S().m);
    std::shared_ptr<threadQueue> self = currentQueueLocked();
    // A loop pumps inside called tasks: their callers need not wait for it to end.
    for (auto& call : self->running)
        if (!call->released) {
            // Lets callOnWindowThread's caller stop waiting while its task pumps a loop; released
            // is set once so the caller is woken only the first time.
            call->released = true;
            call->caller->wake();
        }
    for (;;) {
        // Sent messages always come first, on every pass, including before `stop` is checked, so a
        // sender is never held up by a modal wait that is ending.
        if (!self->sent.empty()) {
            runOneSent(lk, self);
            continue;
        }
        if (stop && stop()) return got::stopped;
        if (!self->posted.empty()) {
            queued q = std::move(self->posted.front());
            self->posted.pop_front();
            // A window takes its posted messages along when it is destroyed.
            FDK_INVARIANT(!q.m.hwnd || findLocked(q.m.hwnd), "a posted message for a destroyed window");
            out = q.m;
            if (q.task) {
                // Handed back as WM_NULL, so that every loop looks at its own condition again.
                lk.unlock();
                q.task();
                // Cleared while still unlocked, so the task's captured state is destroyed without
                // S().m held.
                q.task = nullptr;
                return got::message;
            }
            return out.message == WM_QUIT ? got::quit : got::message;
        }
        uint32_t now = tickCount();
        // The quit flag is looked at only once posted messages are drained, so messages posted
        // before postQuitMessage are still handed out.
        if (self->quit) {
            self->quit = false;
            out = msg{nullptr, WM_QUIT, WPARAM(self->quitCode), 0, now};
            return got::quit;
        }
        // Paint is generated for the first dirty, visible window of this thread not being
        // destroyed; nothing here clears dirty.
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
            // Signed differences keep the order right across tickCount wrap: with now 0xFFFFFFF0
            // and due 0x00000010, due - now is 32, so the timer is 32 ms away rather than about
            // four billion.
            int32_t a = int32_t(t.due - now), b = int32_t(next->due - now);
            if (a < b || (a == b && t.order < next->order)) next = &t;
        }
        if (next && int32_t(next->due - now) <= 0) {
            out = msg{hwndOf(next->window), WM_TIMER, next->id, 0, now};
            // The next due time counts from now, not from the old due time, so a late loop gets
            // one WM_TIMER instead of a burst of missed ones.
            next->due = now + next->period;
            return got::message;
        }
        if (!wait) return got::none;
        // The wait ends only when self->version moves on from the value read here, or, with a
        // timer pending, when it comes due; the loop then checks everything again.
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
    // Set first so that every failing path leaves 0, which sendMessage returns as it stands.
    result = 0;
    std::unique_lock<std::mutex> lk(S().m);
    windowRec* w = findOrFail(h);
    if (!w) return false;
    std::shared_ptr<threadQueue> self = currentQueueLocked();
    // A send to a window of this thread calls its procedure directly, with no queue in between.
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

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs ? *timeoutMs : 0);
    while (!rec->done) {
        // Messages sent to this thread are served while waiting, so two threads sending to each
        // other do not deadlock.
        if (!self->sent.empty()) {
            runOneSent(lk, self);
            continue;
        }
        // A null timeout waits without limit; with one, the send fails only if the deadline passed
        // with no reply and nothing left to serve.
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

} // namespace

// Needs S().m held: creates the thread's queue on first use, numbers it from nextThread and
// registers it under that id.
std::shared_ptr<threadQueue> currentQueueLocked() {
    if (!holder.q) {
        holder.q = std::make_shared<threadQueue>();
        holder.q->id = S().nextThread++;
        S().queues[holder.q->id] = holder.q;
    }
    return holder.q;
}

// Unlike currentQueueLocked this never creates a queue: null for a thread that has none yet.
threadQueue* thisThreadQueue() {
    return holder.q.get();
}

// Blocks the calling thread until `done` holds, serving messages sent to it meanwhile; `done` is
// tested under the lock.
void waitServingSent(std::unique_lock<std::mutex>& lk, const std::function<bool()>& done) {
    std::shared_ptr<threadQueue> self = currentQueueLocked();
    for (;;) {
        if (!self->sent.empty()) {
            runOneSent(lk, self);
            continue;
        }
        if (done()) return;
        self->cv.wait(lk);
    }
}

// Completes every pending send with 0 so its sender returns, and gives the posted messages back
// for the caller to destroy after unlocking.
std::deque<queued> dropQueueLocked(threadQueue& q) {
    for (auto& rec : q.sent)
        completeLocked(rec, 0);
    q.sent.clear();
    std::deque<queued> dropped;
    dropped.swap(q.posted);
    q.timers.clear();
    q.quit = false;
    q.wake();
    return dropped;
}

// The task travels as a posted WM_NULL and runs inside fetch on the window's thread.
bool queueTask(HWND h, std::function<void()> task) {
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findOrFail(h);
    if (!w || w->queue->dead) return false;
    w->queue->posted.push_back(queued{msg{h, WM_NULL, 0, 0, tickCount()}, std::move(task)});
    w->queue->wake();
    return true;
}

bool runOnWindowThread(HWND h, std::function<void()> task) {
    return queueTask(h, std::move(task));
}

} // namespace detail

using namespace detail;

bool postMessage(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    // A window of another program takes only a bare message; any wParam or lParam is refused with
    // ERROR_ACCESS_DENIED.
    if (detail::isForeignHandle(h)) {
        if (wParam || lParam || !detail::postToOtherProgram(h, message)) {
            setLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        return true;
    }
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findOrFail(h);
    if (!w) return false;
    // A window being destroyed would drop the message with its payload: the sender keeps it instead.
    if (w->destroying) {
        setLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    std::shared_ptr<threadQueue> q = w->queue;
    if (q->dead) return false;
    q->posted.push_back(queued{msg{h, message, wParam, lParam, tickCount()}, {}});
    q->wake();
    return true;
}

// Removes only the first plain posted message of this thread that matches both window and message;
// queued tasks are skipped.
bool takePostedMessage(HWND h, UINT message, msg& out) {
    std::lock_guard<std::mutex> g(S().m);
    threadQueue* self = thisThreadQueue();
    if (!self) return false;
    for (auto p = self->posted.begin(); p != self->posted.end(); ++p) {
        if (p->m.hwnd != h || p->m.message != message || p->task) continue;
        out = p->m;
        self->posted.erase(p);
        return true;
    }
    return false;
}

LRESULT sendMessage(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result;
    sendInternal(h, message, wParam, lParam, nullptr, result);
    return result;
}

bool sendMessageTimeout(HWND h, UINT message, WPARAM wParam, LPARAM lParam, uint32_t ms, LRESULT& result) {
    return sendInternal(h, message, wParam, lParam, &ms, result);
}

bool replyMessage(LRESULT result) {
    std::lock_guard<std::mutex> g(S().m);
    threadQueue* self = thisThreadQueue();
    // Answers the innermost message being served; false when none is served or it was answered
    // already.
    if (!self || self->serving.empty() || self->serving.back()->done) return false;
    completeLocked(self->serving.back(), result);
    return true;
}

uint32_t currentThreadId() {
    std::lock_guard<std::mutex> g(S().m);
    return currentQueueLocked()->id;
}

bool postThreadMessage(uint32_t threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> g(S().m);
    auto it = S().queues.find(threadId);
    std::shared_ptr<threadQueue> q = it == S().queues.end() ? nullptr : it->second.lock();
    if (!q || q->dead) {
        setLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    q->posted.push_back(queued{msg{nullptr, message, wParam, lParam, tickCount()}, {}});
    q->wake();
    return true;
}

// A flag rather than a queued message: fetch hands it out after posted messages, and a second call
// before then only replaces the code.
void postQuitMessage(int exitCode) {
    std::lock_guard<std::mutex> g(S().m);
    auto q = currentQueueLocked();
    q->quit = true;
    q->quitCode = exitCode;
    q->wake();
}

// False for WM_QUIT, which ends runMessageLoop; with no stop condition and waiting on, fetch
// returns nothing else.
bool getMessage(msg& out) {
    return fetch(out, true, {}) == got::message;
}

// Takes the message off the queue; WM_QUIT counts as found, and false means nothing was pending.
bool peekMessage(msg& out) {
    got r = fetch(out, false, {});
    return r == got::message || r == got::quit;
}

bool translateMessage(const msg&) {
    return false;
}

// A thread message (null hwnd) is not dispatched and yields 0.
LRESULT dispatchMessage(const msg& m) {
    return m.hwnd ? callWindowProc(m.hwnd, m.message, m.wParam, m.lParam) : 0;
}

int runMessageLoop() {
    msg m;
    while (getMessage(m)) {
        translateMessage(m);
        dispatchMessage(m);
    }
    // The wParam of WM_QUIT, the code given to postQuitMessage.
    return int(m.wParam);
}

struct modalWait::impl {
    std::shared_ptr<threadQueue> q;
    // Atomic because finished() reads it without S().m and the program-end handler sets it.
    std::atomic<bool> done{false};
    bool endsWithProgram = false;
};

modalWait::modalWait(bool endsWithProgram) : impl_(std::make_unique<impl>()) {
    std::lock_guard<std::mutex> g(S().m);
    impl_->q = currentQueueLocked();
    impl_->endsWithProgram = endsWithProgram;
    if (!endsWithProgram) return;
    // A wait begun while the program is already ending is done at once, yet still registered, so
    // the destructor's removal is the same either way.
    if (programEnding()) impl_->done = true;
    S().endingWaits.push_back({&impl_->done, impl_->q.get()});
}

modalWait::~modalWait() {
    if (!impl_->endsWithProgram) return;
    std::lock_guard<std::mutex> g(S().m);
    auto& waits = S().endingWaits;
    // Unregistered before impl_ is freed, since the program-end handler writes through the stored
    // pointer.
    waits.erase(
        std::remove_if(waits.begin(), waits.end(),
                       [this](const windowingState::endingWait& w) { return w.done == &impl_->done; }),
        waits.end());
}

void modalWait::finish() {
    std::lock_guard<std::mutex> g(S().m);
    impl_->done = true;
    impl_->q->wake();
}

bool modalWait::finished() const {
    return impl_->done;
}

namespace {

// The program's end finishes every modal wait made to end with it (and programEnding() those made later).
const bool modalWaitsEndWithProgram = (onProgramEnd([] {
                                           // Runs once the program ends; the comma expression
                                           // makes registration happen during static
                                           // initialisation.
                                           std::lock_guard<std::mutex> g(S().m);
                                           for (auto& w : S().endingWaits) {
                                               *w.done = true;
                                               w.queue->wake();
                                           }
                                       }),
                                       true);

} // namespace

void modalWait::pump() {
    bool quit = false;
    int code = 0;
    for (;;) {
        msg m;
        // WM_QUIT seen during the wait is held back and posted again after it, so the enclosing
        // loop still ends; only the last code is kept.
        got r = fetch(m, true, [this] { return impl_->done.load(); });
        if (r == got::stopped) break;
        if (r == got::quit) {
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
    // Periods under 10 ms are raised to 10: a request of 0 fires every 10 ms.
    periodMs = std::max<uint32_t>(periodMs, 10);
    uint32_t due = tickCount() + periodMs;
    auto& timers = w->queue->timers;
    auto it = std::find_if(timers.begin(), timers.end(),
                           [&](const timerEntry& t) { return t.window == idOf(h) && t.id == id; });
    // Setting an existing timer of the same window and id replaces it: new period, due time and
    // order.
    if (it != timers.end())
        *it = timerEntry{idOf(h), id, periodMs, due, ++S().timerOrder};
    else
        timers.push_back(timerEntry{idOf(h), id, periodMs, due, ++S().timerOrder});
    // Woken so a blocked fetch recomputes how long it may sleep.
    w->queue->wake();
    return id ? id : 1;
}

bool killTimer(HWND h, UINT_PTR id) {
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findOrFail(h);
    if (!w) return false;
    return std::erase_if(w->queue->timers,
                         [&](const timerEntry& t) { return t.window == idOf(h) && t.id == id; }) > 0;
}

bool callOnWindowThread(HWND h, std::function<void()> task, bool* runsOn) {
    if (runsOn) *runsOn = false;
    if (isWindowOnThisThread(h)) {
        task();
        return true;
    }
    auto call = std::make_shared<pendingCall>();
    {
        std::lock_guard<std::mutex> g(S().m);
        call->caller = currentQueueLocked();
    }
    // Tells the caller once the task is over, whether it ran or its queue dropped it.
    struct finisher {
        // Its destructor runs when the last copy goes: after the task ran and fetch cleared it, or
        // when the queue dropped or refused it, so the caller always learns the end.
        std::shared_ptr<pendingCall> call;
        ~finisher() {
            if (!call) return;
            std::lock_guard<std::mutex> g(S().m);
            call->finished = true;
            call->caller->wake();
        }
    };
    auto done = std::make_shared<finisher>();
    done->call = call;
    bool queuedOk = queueTask(h, [call, done, task = std::move(task)] {
        {
            std::lock_guard<std::mutex> g(S().m);
            call->started = true;
            thisThreadQueue()->running.push_back(call);
        }
        task();
        std::lock_guard<std::mutex> g(S().m);
        std::erase(thisThreadQueue()->running, call);
    });
    // Only the queued task keeps the finisher now; if queueing failed, it is already gone.
    done.reset();
    if (!queuedOk) return false;
    std::unique_lock<std::mutex> lk(S().m);
    std::shared_ptr<threadQueue> self = call->caller;
    // Waits until the task is over or, while it pumps a loop, released; sent messages are served
    // meanwhile.
    while (!call->finished && !call->released) {
        if (!self->sent.empty()) {
            runOneSent(lk, self);
            continue;
        }
        self->cv.wait(lk);
    }
    // runsOn is true only when the caller was released with the task still running; the return is
    // whether the task began at all.
    if (runsOn) *runsOn = !call->finished;
    return call->started;
}

bool userCloseWindow(HWND h) {
    // Only a window with a close box can be closed by the user.
    if (!(windowStyle(h) & WS_SYSMENU)) return false;
    return queueTask(h, [h] {
        // Whether the window takes input is checked on its own thread when the task runs, not when
        // the request was made.
        if (windowTakesUserInput(h)) sendMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    });
}

bool userMoveWindow(HWND h, int32_t x, int32_t y, int32_t width, int32_t height) {
    return queueTask(h, [=] {
        if (windowTakesUserInput(h)) moveWindow(h, x, y, width, height);
    });
}

} // namespace platform
