// The window table: creating and destroying windows, their flags, rectangles, parents, owners, titles
// and data, invalidation, the default procedure and what a front-end sees of them.
#include "programEnd.h"
#include "window.h"
#include "windowHooks.h"
#include "windowState.h"

#include <unistd.h>

namespace platform {

namespace detail {

windowingState& S() {
    // Never destroyed: threads may still post while the process ends.
    static windowingState* s = new windowingState;
    return *s;
}

// The flag is cleared under the lock, and the other programs are told only after the lock is
// released. A change is therefore published once, even when several threads call this together.
void publishIfChanged() {
    {
        std::lock_guard<std::mutex> g(S().m);
        if (!S().changedTopLevel) return;
        S().changedTopLevel = false;
    }
    detail::topLevelWindowsChanged();
}

// Only ASCII A to Z are lowered, so "Edit" and "EDIT" fold alike while other case pairs stay
// apart.
std::u16string fold(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return out;
}

// The pointer points into a map node. It stays valid across insertions, but only while the held
// lock keeps that window from being erased.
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
    // A zero parent id and an id no longer in the table both give null.
    auto it = S().windows.find(w.parent);
    return w.parent && it != S().windows.end() ? &it->second : nullptr;
}

WNDPROC procOf(HWND h) {
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findLocked(h);
    return w ? w->proc : nullptr;
}

// Both flags are cleared as painting starts, so an invalidation made while the procedure paints
// marks the window again for a later pass.
bool startPaint(HWND h, rect& client, bool& erase) {
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findOrFail(h);
    if (!w) return false;
    client = rect{0, 0, w->r.width(), w->r.height()};
    erase = w->erase;
    w->dirty = w->erase = false;
    return true;
}

// Each paint replaces the previous operations and bumps the count. A window that is gone is
// skipped silently.
void storePaint(HWND h, size client, std::vector<paintOp>&& ops) {
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findLocked(h);
    if (!w) return;
    w->paints.ops = std::move(ops);
    w->paints.client = client;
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

} // namespace detail

using namespace detail;

namespace {

// Adds with wraparound rather than signed overflow: add32(INT32_MAX, 1) is INT32_MIN.
int32_t add32(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) + uint32_t(b));
}

// A child's rectangle is kept relative to its parent.
rect screenRectLocked(const windowRec& w) {
    // Each ancestor's left and top are added in turn. A child at (10,20)-(110,70) in a top-level
    // parent at (100,200) gives (110,220)-(210,270).
    rect r = w.r;
    for (windowRec* p = parentLocked(w); p; p = parentLocked(*p))
        r = rect{add32(r.left, p->r.left), add32(r.top, p->r.top), add32(r.right, p->r.left),
                 add32(r.bottom, p->r.top)};
    return r;
}

// Each value is cut to 16 bits: lo 1024 and hi 768 give 0x03000400, and -1 becomes 0xFFFF.
LPARAM makeLParam(int32_t lo, int32_t hi) {
    return LPARAM((uint32_t(uint16_t(lo)) | (uint32_t(uint16_t(hi)) << 16)));
}

} // namespace

HWND createWindow(UINT exStyle, std::u16string_view className, std::u16string_view title, UINT style,
                  int32_t x, int32_t y, int32_t width, int32_t height, HWND parent, void* createParams) {
    // The create structure takes c_str of these copies, which gives null-terminated text that
    // lives through WM_CREATE; a string view promises neither.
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
        // With WS_CHILD the handle becomes the parent. Without it, the handle's top-level ancestor
        // becomes the owner. WS_CHILD with no parent is refused.
        if (parent) {
            windowRec* p = findOrFail(parent);
            if (!p) return nullptr;
            if (style & WS_CHILD) {
                w.parent = idOf(parent);
            } else {
                // The owner of a top-level window is always a top-level window.
                uint64_t top = idOf(parent);
                // Take parent C inside B inside top-level A. With p=C, up=B gives top=B. Then p=B,
                // up=A gives top=A. A has no parent, so A owns the new window.
                for (windowRec* up = parentLocked(*p); up; up = parentLocked(*up))
                    top = p->parent, p = up;
                w.owner = top;
            }
        } else if (style & WS_CHILD) {
            setLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // CW_USEDEFAULT in x puts the window at (0,0) whatever y is. In width it gives 1024 by 768
        // whatever height is.
        if (x == CW_USEDEFAULT) x = y = 0;
        if (width == CW_USEDEFAULT) {
            width = 1024;
            height = 768;
        }
        w.className = c->second.name;
        w.proc = c->second.proc;
        w.title = titleCopy;
        // The window starts hidden. WS_VISIBLE is acted on only after WM_CREATE succeeds, through
        // showWindow, which also marks the window for painting and activates it.
        w.style = style & ~WS_VISIBLE;
        w.exStyle = exStyle;
        w.r = rect{x, y, add32(x, width), add32(y, height)};
        // The creating thread's queue owns the window: only that thread may destroy it.
        w.queue = currentQueueLocked();
        // The creating process's own id: a process forked from one that had windows names its own.
        uint64_t id = uint64_t(getpid()) << 32 | S().nextWindow++;
        h = hwndOf(id);
        proc = w.proc;
        cs = createStruct{createParams, parent, w.r, style, exStyle, titleCopy.c_str(), classCopy.c_str()};
        S().windows.emplace(id, std::move(w));
    }
    // The procedure is called directly and unlocked. A result of -1 refuses the creation, and the
    // window is destroyed again.
    if (proc(h, WM_CREATE, 0, LPARAM(&cs)) == -1) {
        destroyWindow(h);
        setLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (!isWindow(h)) {
        setLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (!(style & WS_CHILD)) detail::topLevelWindowsChanged();
    if (style & WS_VISIBLE) showWindow(h, SW_SHOW);
    return h;
}

// Works in stages, taking the lock afresh for each. It marks the window and its children, destroys
// the windows it owns, hands on activation, sends WM_DESTROY, then removes the records.
bool destroyWindow(HWND h) {
    std::vector<uint64_t> owned, tree;
    {
        std::lock_guard<std::mutex> g(S().m);
        windowRec* w = findOrFail(h);
        if (!w) return false;
        if (w->queue.get() != thisThreadQueue()) {
            setLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        // A second call while the window is already being destroyed, from a WM_DESTROY handler for
        // instance, returns false without setting an error.
        if (w->destroying) return false;
        // The window first, then its children, each before its own children.
        tree.push_back(idOf(h));
        // Breadth-first, scanning the whole table for each entry. For A with children B and C, and
        // D under B, the order is A, B, C, D.
        for (size_t i = 0; i < tree.size(); ++i)
            for (auto& [id, c] : S().windows)
                if (c.parent == tree[i] && !c.destroying) tree.push_back(id);
        for (uint64_t id : tree) {
            windowRec& t = S().windows.at(id);
            t.destroying = true;
            t.visible = false;
        }
        for (auto& [id, o] : S().windows)
            if (o.owner == idOf(h) && !o.destroying) owned.push_back(id);
    }
    // Each call takes the lock itself, so this must run after the block above has released it.
    for (uint64_t id : owned)
        destroyWindow(hwndOf(id));
    HWND successor = nullptr;
    bool wasActive = false;
    {
        std::lock_guard<std::mutex> g(S().m);
        windowRec* w = findLocked(h);
        // The successor is stored as active before any WM_ACTIVATE goes out, so the handlers
        // already see it through activeWindow.
        if (w && thisThreadQueue() && thisThreadQueue()->active == idOf(h)) {
            wasActive = true;
            successor = successorLocked(*w);
            thisThreadQueue()->active = idOf(successor);
        }
    }
    if (wasActive) {
        sendMessage(h, WM_ACTIVATE, WA_INACTIVE, LPARAM(successor));
        // The successor is told only if h's WM_ACTIVATE handler left it active.
        if (successor && activeWindow() == successor)
            sendMessage(successor, WM_ACTIVATE, WA_ACTIVE, LPARAM(h));
    }
    // Parents get WM_DESTROY before their children. The procedure is called directly, not through
    // the queue, while the record still exists.
    for (uint64_t id : tree) {
        WNDPROC proc = procOf(hwndOf(id));
        if (proc) proc(hwndOf(id), WM_DESTROY, 0, 0);
    }
    std::vector<queued> dropped; // what was posted to the windows goes with them, after the lock
    {
        std::lock_guard<std::mutex> g(S().m);
        for (uint64_t id : tree) {
            auto it = S().windows.find(id);
            if (it == S().windows.end()) continue;
            threadQueue& q = *it->second.queue;
            // The window's timers and posted messages are taken from its thread's queue, so none
            // of them reach a handle that no longer exists.
            std::erase_if(q.timers, [id](const timerEntry& t) { return t.window == id; });
            for (auto p = q.posted.begin(); p != q.posted.end();) {
                if (idOf(p->m.hwnd) != id) {
                    ++p;
                    continue;
                }
                dropped.push_back(std::move(*p));
                p = q.posted.erase(p);
            }
            if (S().foreground == id) S().foreground = 0;
            S().changedTopLevel |= !it->second.parent;
            S().windows.erase(it);
        }
    }
    publishIfChanged();
    return true;
}

bool isWindow(HWND h) {
    detail::topLevelWindow foreign;
    if (detail::isForeignHandle(h)) return detail::foreignWindow(h, foreign);
    std::lock_guard<std::mutex> g(S().m);
    return findLocked(h) != nullptr;
}

// Returns whether the window was disabled before, not whether the call worked. It gives false both
// for a missing window and for one that was enabled.
bool enableWindow(HWND h, bool enable) {
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findOrFail(h);
    if (!w) return false;
    bool wasDisabled = !w->enabled;
    w->enabled = enable;
    return wasDisabled;
}

bool isWindowEnabled(HWND h) {
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findLocked(h);
    return w && w->enabled;
}

// Returns the previous visibility. Any command but SW_HIDE shows the window. Becoming visible
// marks it for painting and erasing and wakes its thread.
bool showWindow(HWND h, int showCommand) {
    bool was, topHere;
    {
        std::lock_guard<std::mutex> g(S().m);
        windowRec* w = findOrFail(h);
        if (!w) return false;
        was = w->visible;
        w->visible = showCommand != SW_HIDE;
        if (w->visible && !was) {
            w->dirty = w->erase = true;
            w->queue->wake();
        }
        topHere = !w->parent && w->queue.get() == thisThreadQueue();
    }
    if (topHere && showCommand != SW_HIDE) activate(h, WA_ACTIVE);
    if (topHere && showCommand == SW_HIDE) passActivation(h);
    return was;
}

bool windowTakesUserInput(HWND h) {
    std::lock_guard<std::mutex> g(S().m);
    windowRec* w = findLocked(h);
    for (windowRec* a = w; a; a = parentLocked(*a))
        if (!a->visible || !a->enabled || a->destroying) return false;
    return w != nullptr;
}

bool isWindowVisible(HWND h) {
    std::lock_guard<std::mutex> g(S().m);
    // A child whose own flag is set still reports hidden under a hidden ancestor. The second
    // lookup tells a missing window, for which the loop never ran, apart from a visible one.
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
        // WM_PAINT is sent synchronously only when the window is both dirty and visible. True is
        // returned either way.
        paint = w->dirty && w->visible;
    }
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
        // SWP_NOMOVE keeps the old position and SWP_NOSIZE keeps the old size, whatever the
        // arguments say.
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
        if (flags & SWP_SHOWWINDOW) w->visible = w->dirty = true;
        if (flags & SWP_HIDEWINDOW) w->visible = false;
        now = w->r;
        moved = now.left != old.left || now.top != old.top;
        sized = now.width() != old.width() || now.height() != old.height();
        if (sized) w->dirty = true;
        w->queue->wake();
    }
    // Each message is sent unlocked and only for what changed. Resizing 800 by 600 to 1024 by 768
    // in place sends only WM_SIZE, with lParam 0x03000400.
    if (moved) sendMessage(h, WM_MOVE, 0, makeLParam(now.left, now.top));
    if (sized) sendMessage(h, WM_SIZE, 0, makeLParam(now.width(), now.height()));
    return true;
}

bool moveWindow(HWND h, int32_t x, int32_t y, int32_t width, int32_t height) {
    return setWindowPos(h, nullptr, x, y, width, height, SWP_NOZORDER);
}

// Returns the old parent. Null is also returned on failure, when the last error is set as well.
// The rectangle is left as it is, so it now counts relative to the new parent.
HWND setParent(HWND h, HWND newParent) {
    HWND old;
    {
        std::lock_guard<std::mutex> g(S().m);
        windowRec* w = findOrFail(h);
        if (!w) return nullptr;
        if (newParent && !findOrFail(newParent)) return nullptr;
        old = hwndOf(w->parent);
        w->parent = idOf(newParent);
        if (!old != !newParent) S().changedTopLevel = true;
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
        S().changedTopLevel |= !w->parent;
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
    // Visibility is kept apart from the style bits, so WS_VISIBLE is added back from the flag.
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

// A null class or title matches anything. Classes are compared folded and titles exactly. This
// program's top-level windows come first, in creation order, then those of other programs.
// Children and windows being destroyed are skipped.
HWND findWindow(const char16_t* className, const char16_t* title) {
    std::u16string wanted = className ? fold(className) : std::u16string();
    auto matches = [&](const std::u16string& cls, const std::u16string& text) {
        return (!className || fold(cls) == wanted) && (!title || text == title);
    };
    {
        std::lock_guard<std::mutex> g(S().m);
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
    return w && w->queue.get() == thisThreadQueue();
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
        if ((wParam & 0xFFF0) == SC_CLOSE) sendMessage(h, WM_CLOSE, 0, 0);
        return 0;
    case WM_PAINT:
        validateRect(h);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    default:
        return 0;
    }
}

// The rectangle is ignored and the whole window is marked. Once any caller asks for erase, it
// stays set until the window is validated or painting starts.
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

// Every window, including children and windows being destroyed, in creation order and screen
// coordinates, with the id of the queue that owns it.
std::vector<windowInfo> listWindows() {
    std::vector<windowInfo> out;
    std::lock_guard<std::mutex> g(S().m);
    for (auto& [id, w] : S().windows) {
        rect r = screenRectLocked(w);
        out.push_back(windowInfo{hwndOf(id), w.className, w.title, w.style | (w.visible ? WS_VISIBLE : 0), r,
                                 hwndOf(w.parent), hwndOf(w.owner), w.enabled, w.visible, w.queue->id});
    }
    return out;
}

void failWindowCreations(int count) {
    std::lock_guard<std::mutex> g(S().m);
    S().failCreate = count;
}

// Windows go without WM_DESTROY and all classes are dropped. Registered message numbers and the
// handle counter survive, so no handle is ever reused.
void resetWindowing() {
    std::vector<std::deque<queued>> dropped; // let go once the lock is free
    {
        std::lock_guard<std::mutex> g(S().m);
        S().windows.clear();
        S().classes.clear();
        S().foreground = 0;
        S().failRegister = S().failCreate = 0;
        for (auto& [id, weak] : S().queues)
            if (auto q = weak.lock()) {
                dropped.push_back(dropQueueLocked(*q));
                q->active = 0;
            }
        S().changedTopLevel = true;
    }
    publishIfChanged();
    resetProgramEnd();
}

} // namespace platform
