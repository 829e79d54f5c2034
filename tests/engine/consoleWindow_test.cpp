// A page in a real window of the windowing layer, whose procedure gives every message to the engine
// first, as the console's windows do: the main window's controls driven through the input interface,
// events posted outside an input action run by the window's message loop, and the document ending with
// the window.
#include <gtest/gtest.h>

#include "enginetest.h"
#include "window.h"

namespace {

using enginetest::attr;
using enginetest::idOf;
using enginetest::state;

constexpr UINT WM_APP_SWITCH_TAB = platform::WM_APP + 20;

const char kPage[] =
    "<html><head><style>option { height: 20px; }</style></head><body>"
    "<widget type=select id=terminals_widget>"
    "<option tlgID=\"AA:BB:CC:DD:EE:01\" current><div name=MAC_item>AA:BB:CC:DD:EE:01</div></option>"
    "<option tlgID=\"AA:BB:CC:DD:EE:02\"><div name=MAC_item>AA:BB:CC:DD:EE:02</div></option>"
    "</widget>"
    "<popup><menu id=list_context><li id=webinterface>Открыть web-интерфейс</li>"
    "<li id=terminal_hide>Скрыть терминал</li></menu></popup>"
    "<div id=main_tabs class=tabs><div class=strip>"
    "<div panel=panel-templates selected>Терминал</div><div panel=panel-logs>Логи</div></div>"
    "<div name=panel-templates><button id=add_option>Добавить новый параметр</button></div>"
    "<div name=panel-logs><button type=checkbox id=serverTime>Время сервера</button>"
    "<widget id=log type=logview></widget></div>"
    "</div></body></html>";

HELEMENT firstMatch(HWND hwnd, const std::string& css) {
    HELEMENT root = nullptr, found = nullptr;
    HTMLayoutGetRootElement(hwnd, &root);
    HTMLayoutSelectElements(
        root, css.c_str(),
        [](HELEMENT he, void* out) {
            *static_cast<HELEMENT*>(out) = he;
            return true;
        },
        &found);
    return found;
}

// What the window's procedure, callback and element handler saw.
struct console {
    std::vector<std::string> got;
    bool postedRanAtOnce = false;

    std::string take() {
        std::string out;
        for (auto& g : got)
            out += (out.empty() ? "" : "; ") + g;
        got.clear();
        return out;
    }

    // Dispatch by element id, as the main window's handler does.
    static bool onEvent(void* tag, HELEMENT, UINT evtg, void* prms) {
        auto* self = static_cast<console*>(tag);
        if (evtg != HANDLE_BEHAVIOR_EVENT) return false;
        auto* p = static_cast<BEHAVIOR_EVENT_PARAMS*>(prms);
        if (p->cmd & SINKING) return false;
        switch (p->cmd & ~HANDLED) {
        case BUTTON_CLICK:
            self->got.push_back("click " + idOf(p->he) + ((state(p->he) & STATE_CHECKED) ? " checked" : ""));
            return true;
        case SELECT_SELECTION_CHANGED:
            self->got.push_back("terminal " + attr(p->heTarget, "tlgID"));
            return true;
        case MENU_ITEM_CLICK:
            self->got.push_back("menu " + idOf(p->heTarget) + " of " + idOf(p->he));
            return true;
        case ELEMENT_EXPANDED:
            if (attr(p->he, "panel") != "<none>") self->got.push_back("tab " + attr(p->he, "panel"));
            return false;
        }
        return false;
    }

    static LRESULT onNotify(NMHL_HDR* nm, void* param) {
        auto* self = static_cast<console*>(param);
        if (nm->code == HLN_ATTACH_BEHAVIOR)
            htmlayout::attachBehaviorByName(reinterpret_cast<NMHL_ATTACH_BEHAVIOR*>(nm));
        if (nm->code == HLN_CREATE_CONTROL)
            self->got.push_back("create " + idOf(reinterpret_cast<NMHL_CREATE_CONTROL*>(nm)->element));
        if (nm->code == HLN_DESTROY_CONTROL)
            self->got.push_back("destroy " + idOf(reinterpret_cast<NMHL_DESTROY_CONTROL*>(nm)->element));
        return 0;
    }

    // The tab strip switches from code, the way a page goes back to a tab after a question.
    void switchTab(HWND hwnd, const char* panel) {
        HELEMENT header = firstMatch(hwnd, std::string("div[panel=") + panel + "]"), strip = nullptr;
        HTMLayoutGetParentElement(header, &strip);
        HTMLayoutPostEvent(strip, ACTIVATE_CHILD, header, 0);
        postedRanAtOnce = !got.empty();
    }
};

LRESULT consoleProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    bool handled = false;
    LRESULT r = HTMLayoutProcND(h, m, w, l, &handled);
    if (handled) return r;
    auto* self = static_cast<console*>(platform::windowData(h));
    switch (m) {
    case platform::WM_CREATE:
        self = static_cast<console*>(reinterpret_cast<platform::createStruct*>(l)->createParams);
        platform::setWindowData(h, self);
        HTMLayoutSetCallback(h, &console::onNotify, self);
        HTMLayoutWindowAttachEventHandler(h, &console::onEvent, self, HANDLE_BEHAVIOR_EVENT);
        return 0;
    case WM_APP_SWITCH_TAB:
        self->switchTab(h, "panel-logs");
        platform::postQuitMessage(0);
        return 0;
    case platform::WM_DESTROY:
        self->got.push_back("WM_DESTROY");
        return 0;
    }
    return platform::defWindowProc(h, m, w, l);
}

class ConsoleWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::resetWindowing();
        platform::registerClass(platform::windowClass{u"FleetdeskMain", 0, consoleProc, 0, 0});
        window = platform::createWindow(0, u"FleetdeskMain", u"Norvex Center", platform::WS_OVERLAPPEDWINDOW,
                                        0, 0, 1200, 950, nullptr, &app);
        ASSERT_NE(nullptr, window);
        ASSERT_TRUE(
            HTMLayoutLoadHtml(window, reinterpret_cast<const uint8_t*>(kPage), UINT(sizeof kPage - 1)));
        EXPECT_EQ("create log", app.take());
    }
    void TearDown() override {
        if (platform::isWindow(window)) platform::destroyWindow(window);
        platform::resetWindowing();
    }
    HELEMENT find(const char* css) { return firstMatch(window, css); }
    console app;
    HWND window = nullptr;
};

TEST_F(ConsoleWindow, MainWindowControlsDrivenThroughTheInputInterface) {
    // The terminals list: a click inside an entry selects it.
    HELEMENT second = find("option[tlgID='AA:BB:CC:DD:EE:02'] > div");
    ASSERT_TRUE(engine::click(second));
    EXPECT_EQ("terminal AA:BB:CC:DD:EE:02", app.take());
    EXPECT_TRUE(state(find("option[tlgID='AA:BB:CC:DD:EE:02']")) & STATE_CURRENT);

    // Its context menu, anchored at the list.
    EXPECT_FALSE(engine::click(find("li#terminal_hide"))); // closed: nobody can click it
    ASSERT_TRUE(engine::rightClick(second));
    ASSERT_TRUE(engine::click(find("li#terminal_hide")));
    EXPECT_EQ("menu terminal_hide of terminals_widget", app.take());

    // Tabs: the logs panel is hidden until its header is clicked; then its check button works.
    EXPECT_FALSE(engine::toggle(find("button#serverTime")));
    ASSERT_TRUE(engine::click(find("div[panel=panel-logs]")));
    ASSERT_TRUE(engine::toggle(find("button#serverTime")));
    ASSERT_TRUE(engine::toggle(find("button#serverTime")));
    EXPECT_EQ("tab panel-logs; click serverTime checked; click serverTime", app.take());
    EXPECT_FALSE(engine::click(find("button#add_option")));
}

TEST_F(ConsoleWindow, EventsPostedOutsideAnInputActionRunOnTheNextTurnOfTheLoop) {
    // A window message whose handler posts the tab switch and asks the loop to end: the switch runs
    // on the engine's own message, which the loop takes before the quit.
    ASSERT_TRUE(platform::postMessage(window, WM_APP_SWITCH_TAB, 0, 0));
    EXPECT_EQ("", app.take());
    EXPECT_EQ(0, platform::runMessageLoop());
    EXPECT_FALSE(app.postedRanAtOnce);
    EXPECT_EQ("tab panel-logs", app.take());
    EXPECT_TRUE(engine::toggle(find("button#serverTime")));
    EXPECT_EQ("click serverTime checked", app.take());
}

TEST_F(ConsoleWindow, DestroyingTheWindowEndsItsDocument) {
    HELEMENT log = find("widget#log");
    ASSERT_EQ(HLDOM_OK, HTMLayout_UseElement(log));
    // An event still waiting runs on WM_DESTROY, before the document ends and the program sees the
    // message; the engine's own message that follows finds no window.
    app.switchTab(window, "panel-logs");
    ASSERT_TRUE(platform::destroyWindow(window));
    EXPECT_EQ("tab panel-logs; destroy log; WM_DESTROY", app.take());
    HELEMENT root = nullptr;
    EXPECT_EQ(HLDOM_INVALID_HWND, HTMLayoutGetRootElement(window, &root));
    EXPECT_EQ("log", idOf(log)); // a kept handle outlives its document
    HTMLayout_UnuseElement(log);

    platform::postQuitMessage(0);
    EXPECT_EQ(0, platform::runMessageLoop());
    EXPECT_EQ("", app.take());
}

} // namespace
