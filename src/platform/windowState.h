// What the windowing layer's own files share: the window table, the classes, the per-thread message
// queues and the one lock over all of them. Not for the program's code (window.h is its interface).
#pragma once

#include "paint.h"
#include "window.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace platform::detail {

struct threadQueue;

// A message sent from another thread, waiting for the owner thread to run it.
struct sentRecord {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
    std::shared_ptr<threadQueue> sender;
};

// A posted message, or a task to run on the owner thread (which then returns WM_NULL to the loop).
struct queued {
    msg m;
    std::function<void()> task;
};

// A task that another thread runs on a window's thread through callOnWindowThread and waits for.
struct pendingCall {
    bool started = false;
    bool released = false; // the task opened a loop that pumps: its caller goes on
    bool finished = false; // run or dropped
    std::shared_ptr<threadQueue> caller;
};

struct timerEntry {
    uint64_t window;
    UINT_PTR id;
    uint32_t period;
    uint32_t due;
    uint64_t order;
};

struct threadQueue {
    uint32_t id = 0;
    std::condition_variable cv;
    std::deque<std::shared_ptr<sentRecord>> sent;
    std::deque<queued> posted;
    bool quit = false;
    int quitCode = 0;
    std::vector<timerEntry> timers;
    uint64_t version = 0; // moves on every change a waiting thread must look at
    bool dead = false;
    uint64_t active = 0; // the thread's active window
    std::vector<std::shared_ptr<pendingCall>> running; // called tasks under way on this thread
    std::vector<std::shared_ptr<sentRecord>> serving;  // sent messages being run, innermost last

    void wake() {
        ++version;
        cv.notify_all();
    }
};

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
struct windowingState {
    std::mutex m;
    std::map<std::u16string, windowClass> classes; // by folded name
    std::map<uint64_t, windowRec> windows;         // by id, so in creation order
    std::map<std::u16string, UINT> registered;     // by folded name
    std::map<uint32_t, std::weak_ptr<threadQueue>> queues;
    // Never reused, so a stale handle never names a new window; the process id in the high half of a
    // handle keeps handles apart across programs.
    uint32_t nextWindow = 0x10000;
    uint32_t nextThread = 1;
    UINT nextRegistered = 0xC000;
    uint64_t timerOrder = 0;
    uint64_t foreground = 0;
    int failRegister = 0;
    int failCreate = 0;
    // Set under the lock when this program's top-level windows changed; published once it is free.
    bool changedTopLevel = false;
    // The modal waits that end with the program (programEnd.h).
    struct endingWait {
        std::atomic<bool>* done;
        threadQueue* queue;
    };
    std::vector<endingWait> endingWaits; // open ones, each registered for its lifetime
};

windowingState& S();

// The calling thread's queue, made on first use (lock held), or null when it has none yet.
std::shared_ptr<threadQueue> currentQueueLocked();
threadQueue* thisThreadQueue();

std::u16string fold(std::u16string_view s);
inline uint64_t idOf(HWND h) {
    return uint64_t(reinterpret_cast<uintptr_t>(h));
}
inline HWND hwndOf(uint64_t id) {
    return id ? reinterpret_cast<HWND>(uintptr_t(id)) : nullptr;
}

// Lookups, lock held. findOrFail sets ERROR_INVALID_WINDOW_HANDLE for a missing window.
windowRec* findLocked(HWND h);
windowRec* findOrFail(HWND h);
// A parent whose thread has ended is gone; its children then count as top-level.
windowRec* parentLocked(const windowRec& w);
WNDPROC procOf(HWND h);

// Tells the other programs when this program's top-level windows changed (lock not held).
void publishIfChanged();

// Drops what a queue holds (sent messages return 0); lock held. The posted entries are handed back, to
// be let go once the lock is free.
std::deque<queued> dropQueueLocked(threadQueue& q);
// Waits until `done` holds, running the messages sent to this thread meanwhile; lock held. `done` is
// looked at whenever this thread's queue is woken: whoever makes it true wakes the queue.
void waitServingSent(std::unique_lock<std::mutex>& lk, const std::function<bool()>& done);
// Runs a task on the window's thread, where its loop returns WM_NULL after it; false when the window
// or its thread is gone (the task is then never run).
bool queueTask(HWND h, std::function<void()> task);

// Makes h (a top-level window of this thread, or null) the thread's active window and tells both.
HWND activate(HWND h, WPARAM how);
// The window that takes over when the active window w goes: its owner when enabled and shown; lock held.
HWND successorLocked(const windowRec& w);
// After h stopped being available: when it was its thread's active window, its successor takes over.
void passActivation(HWND h);

} // namespace platform::detail
