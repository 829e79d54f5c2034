// A page in a real window of the windowing layer, whose procedure gives every message to the engine
// first, as the console's windows do: the main window's controls driven through the input interface,
// events posted outside an input action run by the window's message loop, and the document ending with
// the window.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "clock.h"
#include "desktop.h"
#include "enginetest.h"
#include "queuedInput.h"
#include "resourceDialog.h"
#include "waitUntil.h"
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

// A dialog opened from a button click, as the options editor is: its window procedure gives every
// message to the engine first; on WM_CREATE it builds its page, makes a grid row current with the
// sel-grid method and switches its tabs with a posted ACTIVATE_CHILD. Its modal loop pumps while its
// handle variable is set. Its OK button posts a switch back to the first tab and closes the dialog. The
// timer, when asked for, stands for the user's next input: a click on OK.
const char kDialogPage[] = "<html><body><table id=terminal_options fixedrows=1><tr><th>Name</th></tr>"
                           "<tr id=row1><td>a</td></tr><tr id=row2><td>b</td></tr></table>"
                           "<div class=tabs><div class=strip id=strip><div id=h1 panel=p1 selected>1</div>"
                           "<div id=h2 panel=p2>2</div></div><div name=p1></div><div name=p2></div></div>"
                           "<button id=ok>OK</button></body></html>";

HWND optionsDialog = nullptr;
std::vector<std::string>* dialogLog = nullptr;
bool dialogClicksOkOnATimer = true;

bool dialogEvent(void*, HELEMENT, UINT evtg, void* prms) {
    if (evtg != HANDLE_BEHAVIOR_EVENT) return false;
    auto* p = static_cast<BEHAVIOR_EVENT_PARAMS*>(prms);
    if (p->cmd & SINKING) return false;
    switch (p->cmd & ~HANDLED) {
    case TABLE_ROW_CLICK:
        dialogLog->push_back("row " + idOf(p->heTarget));
        break;
    case ELEMENT_EXPANDED:
        dialogLog->push_back("tab " + attr(p->he, "panel"));
        break;
    case BUTTON_CLICK:
        dialogLog->push_back("click " + idOf(p->he));
        HTMLayoutPostEvent(firstMatch(optionsDialog, "div#strip"), ACTIVATE_CHILD,
                           firstMatch(optionsDialog, "div#h1"), 0);
        platform::postMessage(optionsDialog, platform::WM_CLOSE, 0, 0);
        break;
    }
    return false;
}

LRESULT dialogNotify(NMHL_HDR* nm, void*) {
    if (nm->code == HLN_ATTACH_BEHAVIOR)
        htmlayout::attachBehaviorByName(reinterpret_cast<NMHL_ATTACH_BEHAVIOR*>(nm));
    return 0;
}

LRESULT dialogProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    bool handled = false;
    LRESULT r = HTMLayoutProcND(h, m, w, l, &handled);
    if (handled) return r;
    switch (m) {
    case platform::WM_CREATE: {
        optionsDialog = h;
        HTMLayoutSetCallback(h, dialogNotify, nullptr);
        HTMLayoutWindowAttachEventHandler(h, dialogEvent, nullptr, HANDLE_BEHAVIOR_EVENT);
        HTMLayoutLoadHtml(h, reinterpret_cast<const uint8_t*>(kDialogPage), UINT(sizeof kDialogPage - 1));
        ELEMENT_METHOD_PARAMS select;
        select.methodID = SEL_GRID_SET_CURRENT_ROW;
        select.element = firstMatch(h, "tr#row2");
        HTMLayoutCallBehaviorMethod(firstMatch(h, "table#terminal_options"), &select);
        HTMLayoutPostEvent(firstMatch(h, "div#strip"), ACTIVATE_CHILD, firstMatch(h, "div#h2"), 0);
        if (dialogClicksOkOnATimer) platform::setTimer(h, 1, 1000);
        return 0;
    }
    case platform::WM_TIMER:
        platform::killTimer(h, 1);
        dialogLog->push_back("timer");
        engine::click(firstMatch(h, "button#ok"));
        dialogLog->push_back("click returned");
        return 0;
    case platform::WM_CLOSE:
        platform::destroyWindow(h);
        return 0;
    case platform::WM_DESTROY:
        optionsDialog = nullptr;
        return 0;
    }
    return platform::defWindowProc(h, m, w, l);
}

// The modal frame of the dialogs: show, disable the owner, pump while the handle variable is set.
void runOptionsDialog(HWND owner) {
    platform::registerClass(platform::windowClass{u"OptionsDialog", 0, dialogProc, 0, 0});
    HWND h =
        platform::createWindow(0, u"OptionsDialog", u"Параметры", platform::WS_POPUP | platform::WS_CAPTION,
                               100, 100, 600, 400, owner, nullptr);
    platform::showWindow(h, platform::SW_SHOWNORMAL);
    platform::enableWindow(owner, false);
    platform::msg m;
    while (optionsDialog && platform::isWindow(optionsDialog) && platform::getMessage(m)) {
        platform::translateMessage(m);
        platform::dispatchMessage(m);
    }
    platform::enableWindow(owner, true);
}

// What the window's procedure, callback and element handler saw.
struct console {
    std::vector<std::string> got;
    bool postedRanAtOnce = false;
    HWND logWindow = nullptr;  // the log view's native window, made as the console makes it
    bool keepControls = false; // the callback keeps its native windows when their element goes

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
            if (idOf(p->he) == "add_option") {
                HWND window = nullptr;
                HTMLayoutGetElementHwnd(p->he, &window);
                runOptionsDialog(window);
            }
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
        if (nm->code == HLN_CREATE_CONTROL) {
            auto* c = reinterpret_cast<NMHL_CREATE_CONTROL*>(nm);
            self->got.push_back("create " + idOf(c->element));
            self->logWindow =
                platform::createWindow(0, u"LogView", u"", platform::WS_CHILD | platform::WS_VISIBLE, 0, 0,
                                       100, 100, c->parentWindow, nullptr);
            c->outControlWindow = self->logWindow;
        }
        if (nm->code == HLN_DESTROY_CONTROL) {
            auto* c = reinterpret_cast<NMHL_DESTROY_CONTROL*>(nm);
            self->got.push_back("destroy " + idOf(c->element));
            if (self->keepControls) c->inoutControlWindow = nullptr;
        }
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
        platform::registerClass(platform::windowClass{u"LogView", 0, platform::defWindowProc, 0, 0});
        window = platform::createWindow(0, u"FleetdeskMain", u"Norvex Center",
                                        platform::WS_OVERLAPPEDWINDOW | platform::WS_VISIBLE, 0, 0, 1200, 950,
                                        nullptr, &app);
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

TEST_F(ConsoleWindow, EventsPostedInsideADialogRunInItsOwnModalLoop) {
    platform::VirtualClockScope clock;
    std::vector<std::string> log;
    dialogLog = &log;
    ASSERT_TRUE(engine::click(find("button#add_option")));
    EXPECT_EQ(
        (std::vector<std::string>{"row row2", "tab p2", "timer", "click ok", "tab p1", "click returned"}),
        log);
    EXPECT_EQ("click add_option", app.take());
    EXPECT_TRUE(platform::isWindowEnabled(window));
    dialogLog = nullptr;
}

uint64_t uidOf(HELEMENT he) {
    uint64_t uid = 0;
    HTMLayoutGetElementUID(he, &uid);
    return uid;
}

// As on a desktop, a window that is disabled (a modal dialog's owner) or hidden takes no input.
TEST_F(ConsoleWindow, InputIntoADisabledOrHiddenWindowDoesNothing) {
    HELEMENT entry = find("option[tlgID='AA:BB:CC:DD:EE:02'] > div");
    HELEMENT check = find("button#serverTime");
    ASSERT_TRUE(engine::click(find("div[panel=panel-logs]")));
    app.take();
    struct {
        const char* name;
        std::function<void(bool)> set;
    } cases[] = {
        {"disabled", [&](bool on) { platform::enableWindow(window, !on); }},
        {"hidden",
         [&](bool on) { platform::showWindow(window, on ? platform::SW_HIDE : platform::SW_SHOW); }},
    };
    for (auto& c : cases) {
        c.set(true);
        EXPECT_FALSE(engine::click(entry)) << c.name;
        EXPECT_FALSE(engine::doubleClick(entry)) << c.name;
        EXPECT_FALSE(engine::rightClick(entry)) << c.name;
        EXPECT_FALSE(engine::chooseOption(find("option[tlgID='AA:BB:CC:DD:EE:02']"))) << c.name;
        EXPECT_FALSE(engine::toggle(check)) << c.name;
        EXPECT_FALSE(engine::keyDown(window, 40)) << c.name;
        EXPECT_EQ("", app.take()) << c.name;
        EXPECT_EQ(0u, state(check) & STATE_CHECKED) << c.name;
        c.set(false);
    }
    EXPECT_TRUE(engine::click(entry));
    EXPECT_EQ("terminal AA:BB:CC:DD:EE:02", app.take());
}

// The browser view's server threads drive windows through the queued input: each action runs on the
// window's thread, in whatever loop pumps there, and the caller gets its result. A click that opens a
// modal dialog returns once the dialog's loop runs; the dialog then takes input and its owner none.
TEST_F(ConsoleWindow, QueuedInputFromAnotherThreadReachesTheDialogsLoop) {
    std::vector<std::string> log;
    dialogLog = &log;
    dialogClicksOkOnATimer = false;
    uint64_t entry = uidOf(find("option[tlgID='AA:BB:CC:DD:EE:02'] > div"));
    uint64_t addOption = uidOf(find("button#add_option"));
    uint32_t uiThread = platform::currentThreadId();
    std::thread view([&] {
        std::string seen;
        auto read = [&](HWND h) {
            EXPECT_TRUE(engine::queued::onWindowThread(h, [&] { seen = app.take(); }));
            return seen;
        };
        EXPECT_TRUE(engine::queued::click(window, entry));
        EXPECT_EQ("terminal AA:BB:CC:DD:EE:02", read(window));
        EXPECT_FALSE(engine::queued::click(window, 12345678)); // no such element

        EXPECT_TRUE(engine::queued::click(window, addOption));
        HWND dialog = nullptr;
        uint64_t ok = 0;
        std::vector<std::string> dialogSaw;
        EXPECT_TRUE(engine::queued::onWindowThread(window, [&] {
            dialog = optionsDialog;
            ok = uidOf(firstMatch(dialog, "button#ok"));
            dialogSaw = log;
        }));
        ASSERT_NE(nullptr, dialog);
        EXPECT_EQ((std::vector<std::string>{"row row2", "tab p2"}), dialogSaw);
        EXPECT_FALSE(engine::queued::click(window, entry)); // the dialog's owner is disabled
        EXPECT_EQ("click add_option", read(window));

        EXPECT_TRUE(engine::queued::click(dialog, ok));
        EXPECT_TRUE(engine::queued::onWindowThread(window, [&] { dialogSaw = log; }));
        EXPECT_EQ((std::vector<std::string>{"row row2", "tab p2", "click ok", "tab p1"}), dialogSaw);
        EXPECT_FALSE(engine::queued::click(dialog, ok)); // closed
        EXPECT_TRUE(engine::queued::click(window, entry));
        // The boxes the browser measured reach the document on its own thread.
        EXPECT_TRUE(engine::queued::setElementBox(window, addOption, engine::rect{5, 6, 205, 36}));
        engine::rect box;
        EXPECT_TRUE(engine::queued::onWindowThread(
            window, [&] { HTMLayoutGetElementLocation(firstMatch(window, "button#add_option"), &box, 0); }));
        EXPECT_EQ(205, box.right);
        EXPECT_EQ(36, box.bottom);
        platform::postThreadMessage(uiThread, platform::WM_QUIT, 0, 0);
    });
    platform::runMessageLoop();
    view.join();
    EXPECT_FALSE(platform::isWindow(optionsDialog));
    dialogClicksOkOnATimer = true;
    dialogLog = nullptr;
}

// A window without a document (the wait dialog of a second copy) takes the Esc key of the input
// interface as a window would: its procedure gets the key and ends the dialog.
intptr_t waitDialogProc(HWND h, UINT m, WPARAM w, LPARAM) {
    if (m == platform::WM_COMMAND && w == platform::IDCANCEL) {
        platform::endDialog(h, 77);
        return 1;
    }
    return 0;
}

// Only the queued input enters a window's document from another thread. Direct input from there would
// race with the window's own thread: test builds stop on it; a release build refuses it.
TEST_F(ConsoleWindow, DirectInputFromAnotherThreadIsAnInvariantFailure) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HELEMENT entry = find("option[tlgID='AA:BB:CC:DD:EE:02'] > div");
    auto fromAnotherThread = [&](const std::function<bool()>& input) {
        bool done = true;
        std::thread view([&] { done = input(); });
        view.join();
        return done;
    };
#ifdef FDK_FATAL_INVARIANTS
    EXPECT_DEATH(fromAnotherThread([&] { return engine::click(entry); }),
                 "input to a window from outside its thread");
    EXPECT_DEATH(fromAnotherThread([&] { return engine::keyDown(window, 40); }),
                 "input to a window from outside its thread");
#else
    EXPECT_FALSE(fromAnotherThread([&] { return engine::click(entry); }));
    EXPECT_FALSE(fromAnotherThread([&] { return engine::keyDown(window, 40); }));
    EXPECT_EQ("", app.take());
#endif
    // On the window's thread the same input goes through.
    EXPECT_TRUE(engine::click(entry));
    EXPECT_EQ("terminal AA:BB:CC:DD:EE:02", app.take());
}

TEST_F(ConsoleWindow, AWindowWithoutADocumentTakesEsc) {
    std::thread view([] {
        HWND dialog = nullptr;
        fdktest::waitUntil([&] {
            return (dialog = platform::findWindow(platform::dialogClassName, u"Внимание")) != nullptr;
        });
        ASSERT_NE(nullptr, dialog);
        bool taken = engine::queued::keyDown(dialog, 27);
        EXPECT_TRUE(taken);
        if (!taken) platform::userCloseWindow(dialog);
    });
    platform::dialogTemplate t{u"Внимание", u"Пожалуйста, ждите ответа другой стороны...", 230, 75};
    EXPECT_EQ(77, platform::dialogBox(nullptr, t, waitDialogProc, 0));
    view.join();
}

// The log view's native window goes with its element: placed on the element's box, shown only while
// the element is, and destroyed with it unless the callback keeps it.
TEST_F(ConsoleWindow, NativeWindowsOfElementsFollowTheirElement) {
    HWND log = app.logWindow;
    ASSERT_TRUE(platform::isWindow(log));
    EXPECT_EQ(window, platform::getParent(log));
    EXPECT_FALSE(platform::isWindowVisible(log)); // its tab panel is hidden
    ASSERT_TRUE(engine::click(find("div[panel=panel-logs]")));
    EXPECT_TRUE(platform::isWindowVisible(log));

    engine::setElementBox(find("widget#log"), engine::rect{10, 20, 610, 420});
    platform::rect r;
    ASSERT_TRUE(platform::getWindowRect(log, r));
    EXPECT_EQ((platform::rect{10, 20, 610, 420}), r);
    ASSERT_TRUE(platform::moveWindow(window, 100, 50, 1200, 950));
    ASSERT_TRUE(platform::getWindowRect(log, r));
    EXPECT_EQ((platform::rect{110, 70, 710, 470}), r);

    // Hidden by the program outside any input: it follows on the next turn of the loop.
    HTMLayoutSetStyleAttribute(find("widget#log"), "display", u"none");
    platform::postQuitMessage(0);
    platform::runMessageLoop();
    EXPECT_FALSE(platform::isWindowVisible(log));
    HTMLayoutSetStyleAttribute(find("widget#log"), "display", nullptr);
    ASSERT_TRUE(engine::click(find("div[panel=panel-templates]")));
    EXPECT_FALSE(platform::isWindowVisible(log));
    ASSERT_TRUE(engine::click(find("div[panel=panel-logs]")));
    EXPECT_TRUE(platform::isWindowVisible(log));
    app.take();

    // The element leaves the page: its window goes too, unless the callback keeps it.
    std::string none = "<p>no log</p>";
    HTMLayoutSetElementHtml(find("div[name=panel-logs]"), reinterpret_cast<const uint8_t*>(none.data()),
                            UINT(none.size()), SIH_REPLACE_CONTENT);
    EXPECT_EQ("destroy log", app.take());
    EXPECT_FALSE(platform::isWindow(log));
    std::string again = "<widget id=log type=logview></widget>";
    HTMLayoutSetElementHtml(find("div[name=panel-logs]"), reinterpret_cast<const uint8_t*>(again.data()),
                            UINT(again.size()), SIH_REPLACE_CONTENT);
    EXPECT_EQ("create log", app.take());
    log = app.logWindow;
    app.keepControls = true;
    HTMLayoutSetElementHtml(find("div[name=panel-logs]"), reinterpret_cast<const uint8_t*>(none.data()),
                            UINT(none.size()), SIH_REPLACE_CONTENT);
    EXPECT_EQ("destroy log", app.take());
    EXPECT_TRUE(platform::isWindow(log));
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
