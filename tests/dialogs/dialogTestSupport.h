// Helpers of the dialogs' tests: the console started with the sample plug-ins, and the open dialog's
// window, elements and rectangle found by its class; every dialog runs its modal loop on the test's
// thread, which `later` drives through the engine's input interface.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "consoleTest.h"
#include "specTestSupport.h"
#include "window.h"

namespace dialogtest {

class dialogTest : public consoletest::consoleTest {
  public:
    // Installs the plug-ins of 6.2.80 and 5.4.80 with their boot files.
    void installVersions() {
        for (const char* version : {"6.2.80", "5.4.80"}) {
            spectest::installPlugin(dir.path() + "prog/bin/", version, version);
            spectest::installBootFiles(dir.path() + "prog/tftpdroot/", version, true, false);
        }
    }
    HWND window(const char16_t* className) { return platform::findWindow(className, nullptr); }
    HELEMENT in(const char16_t* className, const char* css) {
        return findElement(css, rootOf(window(className)));
    }
    std::string title(const char16_t* className) {
        return consoletest::utf8(platform::windowText(window(className)));
    }
    platform::rect rectOf(HWND hwnd) {
        platform::rect r;
        platform::getWindowRect(hwnd, r);
        return r;
    }
    // The rectangle a dialog of that size gets with the offsets from the main window's centre.
    platform::rect placed(int32_t width, int32_t height, int32_t dx, int32_t dy) {
        platform::rect main = rectOf(mainWindowHandle);
        int32_t left = main.left + main.width() / 2 - dx, top = main.top + main.height() / 2 - dy;
        return platform::rect{left, top, left + width, top + height};
    }
    // The main window takes input again and is the active window.
    bool mainWindowBack() {
        return platform::isWindowEnabled(mainWindowHandle) &&
               platform::activeWindow() == mainWindowHandle.load();
    }
    std::vector<std::string> boxes() { return boxTexts(); }
    // The element's children in document order.
    static std::vector<HELEMENT> childrenOf(HELEMENT parent) {
        std::vector<HELEMENT> out;
        UINT count = 0;
        HTMLayoutGetChildrenCount(parent, &count);
        for (UINT i = 0; i < count; ++i) {
            HELEMENT child = nullptr;
            HTMLayoutGetNthChild(parent, i, &child);
            out.push_back(child);
        }
        return out;
    }
};

} // namespace dialogtest
