/*
 * Carries out a parsed pageAction. Answers to boxes and file dialogs go to browserDesktop, and
 * after each one it accepts, settle waits for the asking thread to pump again; folder listings go
 * back through reply. Every other action names a window, which must still appear in
 * platform::listWindows, and is then queued to that window's thread through engine::queued or
 * passed to the platform's user window calls.
 */
#include "pageActionHandler.h"

#include "browserDesktop.h"
#include "fileBrowser.h"
#include "pageAction.h"
#include "queuedInput.h"
#include "utf.h"
#include "viewMessages.h"
#include "window.h"

namespace view {

namespace {

// Waits until the thread that asked for a box or file dialog has taken its answer and pumps its
// messages again, so that what the answer changed (the owner enabled again, the next box) is sent
// before what the person does next is acted on.
void settle(uint32_t thread) {
    // The empty task queued on one of the thread's windows does the waiting; when no listed window
    // belongs to the thread, it returns at once.
    for (const platform::windowInfo& w : platform::listWindows())
        if (w.threadId == thread) {
            engine::queued::onWindowThread(w.hwnd, [] {});
            return;
        }
}

template <class List> uint32_t askingThread(const List& open, uint64_t id) {
    // Gives 0 when no open entry has the id. Callers read it before they hand over the answer, so
    // settle has the thread whatever the answer does to the list.
    for (auto& o : open)
        if (o.id == id) return o.request->threadId();
    return 0;
}

} // namespace

bool knownWindow(HWND h) {
    if (!h) return false;
    for (auto& w : platform::listWindows())
        if (w.hwnd == h) return true;
    return false;
}

void handlePageAction(browserDesktop& desktop, const pageAction& a,
                      const std::function<void(const std::string&)>& reply) {
    switch (a.what) {
    case pageAction::ping:
        return;
    case pageAction::answer: {
        uint32_t thread = askingThread(desktop.boxes(), a.id);
        if (desktop.answerBox(a.id, a.b)) settle(thread);
        return;
    }
    case pageAction::file: {
        uint32_t thread = askingThread(desktop.fileDialogs(), a.id);
        std::u16string chosen;
        // Three outcomes: taken settles the asking thread; refused tells this page alone; confirm
        // sends the chosen path back so the page can ask before overwriting.
        switch (desktop.acceptFile(a.id, platform::utf8ToUtf16(a.text), a.confirmed, &chosen)) {
        case browserDesktop::fileAnswer::taken:
            settle(thread);
            break;
        case browserDesktop::fileAnswer::refused:
            reply(jsonText(json{{"t", "fileRefused"}, {"id", a.id}}));
            break;
        case browserDesktop::fileAnswer::confirm:
            reply(jsonText(json{{"t", "fileExists"}, {"id", a.id}, {"path", platform::utf16ToUtf8(chosen)}}));
            break;
        }
        return;
    }
    case pageAction::cancelFile: {
        uint32_t thread = askingThread(desktop.fileDialogs(), a.id);
        if (desktop.cancelFile(a.id)) settle(thread);
        return;
    }
    case pageAction::ls: {
        // The server's folders, for a file dialog that is open.
        if (!desktop.isFileDialogOpen(a.id)) return;
        json listing = folderListing(a.text);
        listing["t"] = "ls";
        listing["id"] = a.id;
        reply(jsonText(listing));
        return;
    }
    default:
        break;
    }
    HWND w = a.w;
    // The window is checked once, here, before any call is queued.
    if (!knownWindow(w)) return; // closed meanwhile
    uint64_t e = a.e;
    namespace q = engine::queued;
    switch (a.what) {
    case pageAction::click:
        q::click(w, e);
        break;
    case pageAction::dblclick:
        q::doubleClick(w, e);
        break;
    case pageAction::rclick:
        q::rightClick(w, e);
        break;
    case pageAction::key:
        q::keyDown(w, a.k, a.m);
        break;
    case pageAction::type:
        q::replaceText(w, e, a.text);
        break;
    case pageAction::choose:
        q::chooseOption(w, e);
        break;
    case pageAction::toggle:
        q::toggle(w, e);
        break;
    case pageAction::drag:
        q::drag(w, e, a.to);
        break;
    case pageAction::scroll:
        q::scroll(w, e, a.cmd, a.pos);
        break;
    case pageAction::wheel:
        q::wheel(w, e, a.d);
        break;
    case pageAction::focus:
        q::focus(w, e);
        break;
    case pageAction::box: {
        engine::rect box;
        // The page's order is left, top, right, bottom.
        box.left = a.r[0], box.top = a.r[1], box.right = a.r[2], box.bottom = a.r[3];
        q::setElementBox(w, e, box);
        break;
    }
    // These three take no element and go to the platform's user window calls, not the queued
    // engine calls.
    case pageAction::move:
        platform::userMoveWindow(w, a.x, a.y, a.cx, a.cy);
        break;
    case pageAction::close:
        platform::userCloseWindow(w);
        break;
    case pageAction::activate:
        platform::userActivateWindow(w);
        break;
    default:
        break;
    }
}

} // namespace view
