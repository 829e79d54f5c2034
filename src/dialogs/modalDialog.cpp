/*
 * Shared plumbing for modal dialogs drawn by the layout engine. It registers the window class,
 * creates the window owned by the main window and runs the modal loop. It also builds a skeleton
 * document with inline style sheets and an edit menu, sets the body, and offers element lookups
 * and input text access. A dialog's build step calls loadDialogDocument before setDialogBody,
 * since the body element exists only once the skeleton is loaded.
 */
#include "modalDialog.h"

#include "appMessage.h"
#include "internalErrorBox.h"
#include "mainPage.h"
#include "modalFrame.h"
#include "programLog.h"
#include "utf.h"

namespace {
constexpr const char* fdkModule = "dialogs";
} // namespace

// False without touching the handle when the class cannot be registered. A failed creation nulls
// the handle and shows the internal-error box. True comes only after the modal loop has returned.
bool runModalDialogAt(const dialogWindow& d, int32_t left, int32_t top, HWND* handle) {
    if (!win_registerClass(d.proc, d.className)) return false;
    HWND window = platform::createWindow(0, d.className, d.title, d.style, left, top, d.width, d.height,
                                         mainWindowHandle, nullptr);
    if (!window) {
        *handle = nullptr;
        internalErrorBox(d.module, __LINE__, d.function);
        return false;
    }
    runModalWindow(handle);
    return true;
}

// The position is the main window's centre less the dialog's offsets. For example, a main window
// at left 100 and 1000 wide with dx 125 gives left 100 + 500 - 125 = 475.
bool runModalDialog(const dialogWindow& d, HWND* handle) {
    platform::rect main;
    platform::getWindowRect(mainWindowHandle, main);
    return runModalDialogAt(d, main.left + main.width() / 2 - d.dx, main.top + main.height() / 2 - d.dy,
                            handle);
}

// The style files are read and joined in the order given. Without closeHtml the closing html tag
// is left off. An empty menu element is declared so the edit menus can be put into it after
// loading.
bool loadDialogDocument(HWND hwnd, std::initializer_list<const char16_t*> styleSheets, bool closeHtml) {
    std::string html = "<html>\n<head>\n<style>\n";
    for (const char16_t* name : styleSheets)
        html += readUIFile(name);
    html += "</style>\n<menu></menu>\n</head>\n<body>\n</body>\n";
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

// Null for a null window or a failed root lookup, so callers can test one value.
HELEMENT dialogRoot(HWND hwnd) {
    HELEMENT root = nullptr;
    if (!hwnd || HTMLayoutGetRootElement(hwnd, &root) != HLDOM_OK) return nullptr;
    return root;
}

HELEMENT dialogElement(HWND hwnd, const char* selector) {
    HELEMENT root = dialogRoot(hwnd);
    return root ? findElement(selector, root) : nullptr;
}

// An empty string for a null element, a failed read or no text.
std::string inputTextUtf8(HELEMENT input) {
    const char* text = nullptr;
    if (!input || HTMLayoutGetElementInnerText(input, &text) != HLDOM_OK || !text) return {};
    return text;
}

// A null element is ignored; the element is redrawn without its layout being redone.
void setInputText(HELEMENT input, const std::u16string& text) {
    if (!input) return;
    HTMLayoutSetElementInnerText16(input, text.data(), UINT(text.size()));
    HTMLayoutUpdateElement(input, false);
}
