/*
 * Frame shared by the password dialogs: runPasswordDialog opens a modal window from a
 * passwordDialog description, and passwordDialogProc, called from each dialog's own window
 * procedure, passes messages to the HTML engine first. On creation it stores the handle, loads the
 * common styles and the dialog's body and attaches onDialogEvent with the description as its tag.
 * onDialogEvent turns Enter, Esc and button clicks into the description's handlers. Destroying the
 * window clears the handle, which ends the modal run.
 */
#include "passwordDialogFrame.h"

#include <string>

#include "appMessage.h"
#include "desktop.h"
#include "engineCallbacks.h"
#include "internalErrorBox.h"
#include "modalDialog.h"
#include "modalFrame.h"
#include "pageElements.h"
#include "passwordInputRow.h"
#include "programLog.h"

namespace {

void loadPage(const passwordDialog& dialog, HWND window) {
    loadDialogDocument(window, {u"common-body.css", u"command-button.css"});
    dialog.buildBody(window);
}

// Keys and clicks of a dialog; the tag is its description.
bool onDialogEvent(void* tag, HELEMENT, UINT group, void* params) {
    const passwordDialog& dialog = *static_cast<const passwordDialog*>(tag);
    HWND window = *dialog.handle;
    if (group == HANDLE_KEY) {
        auto* key = static_cast<KEY_PARAMS*>(params);
        if (key->cmd != KEY_DOWN) return false; // neither sinking nor used by the focused control
        // Codes 13 and 27 are Enter and Escape; any other key goes back unused so the focused
        // input still receives it.
        if (key->key_code == 13)
            dialog.onOK(window);
        else if (key->key_code == 27)
            dialog.onCancel(window);
        else
            return false;
        return true;
    }
    if (group != HANDLE_BEHAVIOR_EVENT) return false;
    auto* event = static_cast<BEHAVIOR_EVENT_PARAMS*>(params);
    // Only the bubbling phase of a button click is taken; the HANDLED bit is masked off so a click
    // already marked handled still counts.
    if (event->cmd & SINKING || (event->cmd & ~HANDLED) != BUTTON_CLICK) return false;
    std::u16string id = elementAttribute(event->he, "id");
    if (id == u"password_ok")
        dialog.onOK(window);
    else if (id == u"view")
        passwordInput_toggleView(window, event->he);
    else if (id == u"password_cancel")
        dialog.onCancel(window);
    else
        return dialog.onClick && !id.empty() && dialog.onClick(window, id);
    return true;
}

} // namespace

HELEMENT findInDialog(HWND window, const char* selector) {
    return dialogElement(window, selector);
}

void showDialogBody(HWND window, const std::u16string& html, const char* inputId, const char* module) {
    HELEMENT body = findInDialog(window, "body");
    if (!body) {
        internalError(module, __LINE__);
        return;
    }
    setElementHtml(body, html);
    HTMLayoutUpdateElement(body, true);
    // A missing input is no error: the body is shown and nothing gets the focus.
    if (HELEMENT input = findInDialog(window, (std::string("input#") + inputId).c_str()))
        HTMLayoutSetElementState(input, STATE_FOCUS, 0, true);
}

const char* enteredPassword(HWND window, const char* inputId, const char* module) {
    HELEMENT input = findInDialog(window, (std::string("input#") + inputId).c_str());
    if (!input) {
        internalError(module, __LINE__);
        return nullptr;
    }
    const char* text = nullptr;
    HTMLayoutGetElementInnerText(input, &text);
    // An empty input opens a box and returns null, so onOK returns and the dialog stays open for
    // another try.
    if (text && *text) return text;
    platform::messageBox(window, u"Не указан пароль для удаленного управления.", u"Norvex", platform::MB_OK);
    return nullptr;
}

bool runPasswordDialog(const passwordDialog& dialog, platform::WNDPROC proc) {
    return runModalDialog(dialogWindow{dialog.className, proc, dialog.title, dialogStyle, dialog.width,
                                       dialog.height, dialog.dx, dialog.dy, dialog.module, dialog.function},
                          dialog.handle);
}

LRESULT passwordDialogProc(const passwordDialog& dialog, HWND window, UINT message, WPARAM wParam,
                           LPARAM lParam) {
    bool handled = false;
    LRESULT result = HTMLayoutProcND(window, message, wParam, lParam, &handled);
    if (handled) return result;
    switch (message) {
    case platform::WM_CREATE:
        HTMLayoutSetCallback(window, onEngineNotify, nullptr);
        *dialog.handle = window;
        loadPage(dialog, window);
        // The engine takes the tag as a non-const pointer; onDialogEvent only reads through it.
        HTMLayoutWindowAttachEventHandler(window, onDialogEvent, const_cast<passwordDialog*>(&dialog),
                                          HANDLE_KEY | HANDLE_BEHAVIOR_EVENT);
        return 0;
    case platform::WM_USER + 100:
        return 0;
    case platform::WM_DESTROY:
        *dialog.handle = nullptr;
        return 0;
    case platform::WM_CLOSE:
        closePasswordDialog(window);
        return 0;
    case platform::WM_ERASEBKGND:
        // Nonzero tells the system the background is erased, so the default erase does not paint
        // over the page.
        return 1;
    default:
        return platform::defWindowProc(window, message, wParam, lParam);
    }
}

void closePasswordDialog(HWND window) {
    endModalWindow(window);
}
