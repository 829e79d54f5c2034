/*
 * Builds and runs the console's modal HTML dialogs on top of the engine. A dialog's window
 * procedure hands each message to modalDialogProc together with its dialogProcedure.
 * runModalDialog places and creates the window, then pumps messages until the handle variable, set
 * on WM_CREATE, is cleared on WM_DESTROY. loadDialogDocument and setDialogBody fill the page, and
 * the other helpers read and change its elements, accepting null elements.
 */
#include "modalDialog.h"

#include "appMessage.h"
#include "editMenus.h"
#include "engineCallbacks.h"
#include "internalErrorBox.h"
#include "modalFrame.h"
#include "programLog.h"
#include "utf.h"

namespace {
constexpr const char* fdkModule = "dialogs";
} // namespace

LRESULT modalDialogProc(const dialogProcedure& d, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    bool handled = false;
    LRESULT result = HTMLayoutProcND(hwnd, message, wParam, lParam, &handled);
    if (handled) return result;
    // The dialog's own handler sees only what the engine left, and may take any message, including
    // WM_CREATE and WM_CLOSE.
    if (d.onMessage && d.onMessage(hwnd, message, wParam, lParam, &result)) return result;
    switch (message) {
    case platform::WM_CREATE:
        // The callback is installed before buildPage, so loads the page asks for go through
        // onEngineNotify. The handle is set here, during createWindow, so runModalWindow finds it
        // set when it starts.
        HTMLayoutSetCallback(hwnd, onEngineNotify, nullptr);
        *d.handle = hwnd;
        d.buildPage(hwnd);
        // The handler is attached only after the page exists.
        HTMLayoutWindowAttachEventHandler(hwnd, d.handler, nullptr, d.subscription);
        return 0;
    case platform::WM_DESTROY:
        *d.handle = nullptr;
        return 0;
    case platform::WM_CLOSE:
        // A dialog's own close handler may keep it open; without one, the main window is enabled
        // and the dialog destroyed.
        if (d.onClose) return d.onClose(hwnd);
        endModalWindow(hwnd);
        return 0;
    case platform::WM_ERASEBKGND:
        return 1;
    case WM_DIALOG_NOOP:
        return 0;
    }
    return platform::defWindowProc(hwnd, message, wParam, lParam);
}

bool dialogKeyDown(void* keyParams, void (*enter)(), void (*escape)()) {
    auto* p = static_cast<KEY_PARAMS*>(keyParams);
    if (p->cmd != KEY_DOWN) return false;
    if (p->key_code == 13) {
        enter();
        return true;
    }
    if (p->key_code == 27) {
        escape();
        return true;
    }
    return false;
}

bool runModalDialogAt(const dialogWindow& d, int32_t left, int32_t top, HWND* handle) {
    if (!win_registerClass(d.proc, d.className)) return false;
    HWND window = platform::createWindow(0, d.className, d.title, d.style, left, top, d.width, d.height,
                                         mainWindowHandle, nullptr);
    // A failed creation clears the handle, shows the internal-error box and skips the modal loop.
    if (!window) {
        *handle = nullptr;
        internalErrorBox(d.module, __LINE__, d.function);
        return false;
    }
    runModalWindow(handle);
    return true;
}

bool runModalDialog(const dialogWindow& d, HWND* handle) {
    platform::rect main;
    platform::getWindowRect(mainWindowHandle, main);
    // For example, a main window at left 100 and 800 wide has its centre at 500; dx 200 puts the
    // dialog's left edge at 300.
    return runModalDialogAt(d, main.left + main.width() / 2 - d.dx, main.top + main.height() / 2 - d.dy,
                            handle);
}

bool loadDialogDocument(HWND hwnd, std::initializer_list<const char16_t*> styleSheets, bool closeHtml) {
    // The style sheets are copied into the page as text in the order given, with dialog.css last,
    // so its rules win at equal specificity.
    std::string html = "<html>\n<head>\n<style>\n";
    for (const char16_t* name : styleSheets)
        html += readUIFile(name);
    html += readUIFile(u"dialog.css");
    html += "</style>\n<menu></menu>\n</head>\n<body>\n</body>\n";
    // With closeHtml false, the document is left without its closing tag.
    if (closeHtml) html += "</html>\n";
    if (!HTMLayoutLoadHtml(hwnd, reinterpret_cast<const uint8_t*>(html.data()), UINT(html.size()))) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    HELEMENT menu = dialogElement(hwnd, "menu");
    if (!menu) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    // The edit menus go in only after the document has loaded, into its one empty menu.
    setElementHtml(menu, editMenusHtml());
    return true;
}

bool setDialogBody(HWND hwnd, const pageText& body) {
    HELEMENT he = dialogElement(hwnd, "body");
    if (!he || !setElementHtml(he, body)) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    HTMLayoutUpdateElement(he, true);
    return true;
}

HELEMENT dialogRoot(HWND hwnd) {
    HELEMENT root = nullptr;
    if (!hwnd || HTMLayoutGetRootElement(hwnd, &root) != HLDOM_OK) return nullptr;
    return root;
}

HELEMENT dialogElement(HWND hwnd, const char* selector) {
    HELEMENT root = dialogRoot(hwnd);
    return root ? findElement(selector, root) : nullptr;
}

void showModifiedButtons(HELEMENT apply, HELEMENT restore, bool on) {
    if (on) {
        // HTMLayoutSetElementState takes the bits to set, then the bits to clear; here
        // STATE_DISABLED is cleared, which enables both buttons.
        HTMLayoutSetElementState(apply, 0, STATE_DISABLED, true);
        HTMLayoutSetElementState(restore, 0, STATE_DISABLED, true);
        setStyle(apply, "outline-style", u"glow");
        setStyle(apply, "outline-color", u"white");
        setStyle(apply, "outline-width", u"1px");
        setStyle(apply, "outline-offset", u"3px");
    } else {
        HTMLayoutSetElementState(apply, STATE_DISABLED, 0, true);
        HTMLayoutSetElementState(restore, STATE_DISABLED, 0, true);
        setStyle(apply, "outline-style", u"none");
    }
}

std::u16string controlValueText(HELEMENT he) {
    VALUE v;
    ValueInit(&v);
    std::u16string text;
    // The value is converted to its simple string form before its characters are read; ValueClear
    // runs on every path.
    if (he && HTMLayoutControlGetValue(he, &v) == HLDOM_OK && ValueToString(&v, CVT_SIMPLE) == HV_OK) {
        const char16_t* chars = nullptr;
        UINT n = 0;
        if (ValueStringData(&v, &chars, &n) == HV_OK && chars) text.assign(chars, n);
    }
    ValueClear(&v);
    return text;
}

std::string inputTextUtf8(HELEMENT input) {
    const char* text = nullptr;
    // Any failure gives an empty string.
    if (!input || HTMLayoutGetElementInnerText(input, &text) != HLDOM_OK || !text) return {};
    return text;
}

void setInputText(HELEMENT input, const std::u16string& text) {
    if (!input) return;
    HTMLayoutSetElementInnerText16(input, text.data(), UINT(text.size()));
    HTMLayoutUpdateElement(input, false);
}
