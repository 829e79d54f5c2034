/*
 * Keeps native windows, obtained from the document's notification callback, on their widget
 * elements. createControl asks once per element, and the document's controls list holds, with a
 * use taken, each element that got a window. Changes are batched: controlsMayHaveMoved queues the
 * document's handle in a thread-local list, and placeChangedControls drains it through
 * placeControls. Documents are looked up again by handle after callbacks, since they may be gone.
 */
#include "nativeWindows.h"

#include <algorithm>

#include "engineEvents.h"
#include "engineView.h"
#include "focusAndVisibility.h"
#include "window.h"

namespace engine {

namespace {

// Widgets the engine draws itself; any other widget asks the program for a control.
bool isOwnWidgetType(const std::u16string& t) {
    return t == u"select" || t == u"vscrollbar" || t == u"hscrollbar";
}

// Documents of this thread whose windows may have to follow their elements.
std::vector<HWND>& toPlace() {
    thread_local std::vector<HWND> w;
    return w;
}

} // namespace

void createControl(document* d, element* e) {
    if (e->tag != "widget" || e->peek().controlCreated || isOwnWidgetType(typeAttr(e))) return;
    NMHL_CREATE_CONTROL nm;
    nm.hdr.code = HLN_CREATE_CONTROL;
    nm.element = e;
    nm.parentWindow = d->hwnd;
    // Marked before the callback runs, so the element is not asked twice; an element given no
    // window stays marked.
    e->extra().controlCreated = true;
    d->askedControls.push_back(e);
    notify(d, nm.hdr);
    elementExtras& x = e->extra();
    x.controlWindow = nm.outControlWindow;
    // controlPlaced false forces the first placeControls to move and show the window.
    x.controlPlaced = false;
    if (!x.controlWindow) return;
    useElement(e);
    d->controls.push_back(e);
    controlsMayHaveMoved(d);
}

void destroyControl(document* d, element* e) {
    if (!e->peek().controlCreated) return;
    // The handle is saved so that findDocument(hwnd) can tell afterwards whether d still exists.
    HWND hwnd = d->hwnd;
    elementExtras& x = e->extra();
    x.controlCreated = false;
    std::erase(d->askedControls, e);
    NMHL_DESTROY_CONTROL nm;
    nm.hdr.code = HLN_DESTROY_CONTROL;
    nm.element = e;
    nm.inoutControlWindow = x.controlWindow;
    x.controlWindow = nullptr;
    if (findDocument(hwnd) == d) notify(d, nm.hdr);
    // The callback clears the handle to keep its window.
    if (nm.inoutControlWindow && platform::isWindowOnThisThread(nm.inoutControlWindow))
        platform::destroyWindow(nm.inoutControlWindow);
    if (findDocument(hwnd) != d) return;
    auto it = std::find(d->controls.begin(), d->controls.end(), e);
    if (it == d->controls.end()) return;
    d->controls.erase(it);
    unuseElement(e);
}

void controlsMayHaveMoved(document* d) {
    if (d->controls.empty()) return;
    auto& w = toPlace();
    if (std::find(w.begin(), w.end(), d->hwnd) == w.end()) w.push_back(d->hwnd);
    // Outside a turn nothing ends soon: the window's loop is woken, as for a posted event.
    if (!inTurn() && !d->placeWoken) {
        // placeWoken stops repeated wakes until placeChangedControls takes the handle off the
        // queue.
        d->placeWoken = true;
        wakeWindow(d->hwnd);
    }
}

void placeControls(document* d) {
    HWND hwnd = d->hwnd;
    // Works on a copy with a use on each element, so changes to d->controls during the loop do not
    // disturb it.
    std::vector<element*> all = d->controls;
    for (element* e : all)
        useElement(e);
    for (element* e : all) {
        HWND w = e->peek().controlWindow;
        if (findDocument(hwnd) != d || !w || !platform::isWindow(w)) continue;
        bool shown = docOf(e) == d && isVisible(e);
        rect box = elementBox(e);
        elementExtras& x = e->extra();
        bool moved = box.left != x.controlBox.left || box.top != x.controlBox.top ||
                     box.right != x.controlBox.right || box.bottom != x.controlBox.bottom;
        bool wasPlaced = x.controlPlaced;
        x.controlPlaced = true;
        x.controlBox = box;
        // The window moves only on first placement or when the box changed, and shows or hides
        // only on first placement or a visibility change.
        if (!wasPlaced || moved)
            platform::setWindowPos(w, nullptr, box.left, box.top, box.right - box.left, box.bottom - box.top,
                                   platform::SWP_NOZORDER);
        if (!wasPlaced || shown != x.controlShown) {
            x.controlShown = shown;
            platform::showWindow(w, shown ? platform::SW_SHOW : platform::SW_HIDE);
        }
    }
    for (element* e : all)
        unuseElement(e);
}

void placeChangedControls() {
    while (!toPlace().empty()) {
        HWND hwnd = toPlace().front();
        // The front is removed before placing, and placeWoken is cleared, so a change during
        // placing queues and wakes again.
        toPlace().erase(toPlace().begin());
        if (document* d = findDocument(hwnd)) {
            d->placeWoken = false;
            placeControls(d);
        }
    }
}

void forgetControls(document* d) {
    for (element* e : d->controls)
        unuseElement(e);
    d->controls.clear();
    d->askedControls.clear();
}

} // namespace engine
