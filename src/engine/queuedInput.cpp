/*
 * Lets any thread drive the engine's input by queuing each action to the window's own thread with
 * platform::callOnWindowThread. There the element is looked up again by its uid and passed to the
 * matching direct action of engineInput. Each public function wraps its action in a lambda that
 * takes the looked-up handle and returns whether the action happened. That handle is null when the
 * id is 0 or no longer resolves. The answer travels back through a shared atomic flag that the
 * queued lambda co-owns.
 */
#include "queuedInput.h"

#include <atomic>
#include <memory>
#include <string>

#include "engineInput.h"
#include "engineView.h"
#include "engineUtf.h"
#include "viewChanges.h"
#include "window.h"

namespace engine::queued {

namespace {

// Runs the action with the element of that id on the window's thread.
bool onElement(HWND hwnd, uint64_t id, std::function<bool(HELEMENT)> action) {
    // Shared ownership keeps the flag alive for the lambda even if it runs after this function has
    // returned.
    auto result = std::make_shared<std::atomic<bool>>(false);
    bool runsOn = false;
    bool ran = platform::callOnWindowThread(
        hwnd,
        [hwnd, id, result, action = std::move(action)] {
            // Id 0 stands for no element: keyDown passes it, and the action then gets a null
            // handle.
            HELEMENT he = id ? elementByUid(hwnd, id) : nullptr;
            *result = action(he);
        },
        &runsOn);
    // A failed queuing call always gives false. When the call sets runsOn, the result flag is not
    // read and the action counts as done; the header describes this as the case of an action that
    // goes on inside a modal loop.
    return ran && (runsOn || *result);
}

} // namespace

bool click(HWND hwnd, uint64_t element) {
    return onElement(hwnd, element, [](HELEMENT he) { return he && engine::click(he); });
}

bool doubleClick(HWND hwnd, uint64_t element) {
    return onElement(hwnd, element, [](HELEMENT he) { return he && engine::doubleClick(he); });
}

bool rightClick(HWND hwnd, uint64_t element) {
    return onElement(hwnd, element, [](HELEMENT he) { return he && engine::rightClick(he); });
}

bool keyDown(HWND hwnd, UINT keyCode, UINT altState) {
    // The key goes to the window rather than to one element, so no id is resolved and the handle
    // is ignored.
    return onElement(hwnd, 0, [=](HELEMENT) { return engine::keyDown(hwnd, keyCode, altState); });
}

bool typeText(HWND hwnd, uint64_t element, std::string_view utf8) {
    return onElement(hwnd, element,
                     [text = std::string(utf8)](HELEMENT he) { return he && engine::typeText(he, text); });
}

bool replaceText(HWND hwnd, uint64_t element, std::string_view utf8) {
    return onElement(hwnd, element, [hwnd, element, text = std::string(utf8)](HELEMENT he) {
        bool typed = he && engine::replaceText(he, text);
        // Looked up again: what the typing set off may have replaced the page.
        frontEndTyped(elementByUid(hwnd, element), utf8ToUtf16(text));
        return typed;
    });
}

bool chooseOption(HWND hwnd, uint64_t option) {
    return onElement(hwnd, option, [](HELEMENT he) { return he && engine::chooseOption(he); });
}

bool toggle(HWND hwnd, uint64_t element) {
    return onElement(hwnd, element, [](HELEMENT he) { return he && engine::toggle(he); });
}

bool drag(HWND hwnd, uint64_t source, uint64_t target) {
    return onElement(hwnd, source, [hwnd, target](HELEMENT he) {
        // The target is resolved in the same queued call as the source, so both handles come from
        // the same state of the document.
        HELEMENT to = elementByUid(hwnd, target);
        return he && to && engine::drag(he, to);
    });
}

bool scroll(HWND hwnd, uint64_t scrollbar, UINT cmd, int pos) {
    return onElement(hwnd, scrollbar, [=](HELEMENT he) { return he && engine::scroll(he, cmd, pos); });
}

bool wheel(HWND hwnd, uint64_t element, int direction) {
    return onElement(hwnd, element, [=](HELEMENT he) { return he && engine::wheel(he, direction); });
}

bool focus(HWND hwnd, uint64_t element) {
    return onElement(hwnd, element, [](HELEMENT he) { return he && engine::focus(he); });
}

bool setElementBox(HWND hwnd, uint64_t element, const rect& box) {
    return onElement(hwnd, element, [box](HELEMENT he) {
        if (!he) return false;
        engine::setElementBox(he, box);
        return true;
    });
}

bool onWindowThread(HWND hwnd, const std::function<void()>& work) {
    // Unlike the actions, no result flag is involved: the return is only what callOnWindowThread
    // reports.
    return platform::callOnWindowThread(hwnd, work);
}

} // namespace engine::queued
