// A program of its own for the browser tests of the view: one window with the engine's controls
// (a list with a context menu, a drop-down, a menu button, tabs, check buttons, text fields, a
// plaintext, a link), a message box, a file dialog, a modal dialog window, a wait dialog and a native
// window that paints text lines, all served by the view. It prints the URL on its first line and runs
// until its standard input closes or TERM comes; either way it ends as the console does, telling its
// pages that it ends.
// Usage: fdk_view_demo [port]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#include "behaviors.h"
#include "desktop.h"
#include "firstElement.h"
#include "htmlayout.h"
#include "paint.h"
#include "resourceDialog.h"
#include "utf.h"
#include "viewServer.h"
#include "window.h"

namespace {

// Handle of the main page window. setResult writes into it and pageProc checks WM_CLOSE against
// it, so it is set in main before the message loop starts.
HWND mainWindow = nullptr;
// Not null only while runDialog's popup exists. pageProc compares each WM_CLOSE target with it to
// tell the dialog from the main window, and runDialog clears it after destroying the window.
HWND dialogWindow = nullptr;
// The native child window that notify creates when the engine asks for a control. The "more"
// button repaints it. It stays null until that request comes.
HWND logWindow = nullptr;
// Number of lines logProc paints. It starts at 3 and each "more" click adds one. The dark band is
// 16 px per line, so 3 lines fill 48 px of the 80 px window.
int logLines = 3;

// The ids and attributes here are the ones the handlers below look up: tlgID on the terminal
// options, select#choice, the menu items, the buttons ask/file/save/dialog/wait/more/check,
// input#name and p#result, where setResult writes.
const char kMainPage[] = R"HTML(<html><head><style>
body { padding: 8px; }
.row { flow: horizontal; margin-bottom: 6px; }
#list { width: 260px; height: 160px; }
#list > option:current { background: #2f6db5; color: white; }
.tabs .strip [panel] { display: inline-block; padding: 3px 10px; border: 1px solid #c9d1da; }
.tabs .strip [panel]:current { font-weight: bold; }
#log { width: 400px; height: 80px; }
#result { color: #2e7d4f; }
#sources, #targets { width: 180px; min-height: 40px; border: 1px dashed #9aa5b1; }
</style></head><body>
<h1>Демонстрация</h1>
<div class=row>
<widget type=select id=terminals_widget>
<option id=t1 tlgID="00:11:22:33:44:01">Терминал 1</option>
<option id=t2 tlgID="00:11:22:33:44:02">Терминал 2</option>
<option id=t3 tlgID="00:11:22:33:44:03">Терминал 3</option>
</widget>
<div>
<select id=choice><caption></caption><option value=a>Первый</option><option value=b>Второй</option></select>
<button type=menu id=menubutton>Меню<menu id=buttonmenu><li id=item_one>Пункт один</li><li id=item_two>Пункт два</li></menu></button>
<p><button type=checkbox id=check>Флажок</button></p>
<p><input type=text id=name maxLength=12 value="имя"> <input type=password id=secret value="тайна"></p>
<p><button id=ask>Спросить</button> <button id=file>Файл…</button> <button id=save>Сохранить…</button> <button id=dialog>Окно…</button>
<button id=wait>Ожидание…</button> <button id=more>Ещё строка</button> <a href="https://example.org/help">Справка</a></p>
<p id=result>ничего</p>
</div></div>
<popup><menu id=list_context><li id=ctx_open>Открыть</li><li id=ctx_hide>Скрыть</li></menu></popup>
<div class=tabs><div class=strip><div panel=p1 selected>Первая</div><div panel=p2>Вторая</div></div>
<div name=p1><plaintext id=text>строка 1
строка 2</plaintext></div>
<div name=p2><p id=second>Вторая вкладка</p></div></div>
<widget type=logview id=log></widget>
<div class=row><ul class=sourcelist id=sources><li id=template>Шаблон офиса</li></ul>
<ul class=tmpltlist id=targets><li id=sourcetemplate>Уже в списке</li></ul></div>
</body></html>)HTML";

// Only buttons with ids ok and cancel end the dialog in onDialogEvent. runDialog reads input#field
// back after its loop ends.
const char kDialogPage[] = R"HTML(<html><body style="padding: 12px">
<p>Модальное окно поверх главного.</p><input type=text id=field value="">
<p><button id=ok>OK</button> <button id=cancel>Отмена</button></p></body></html>)HTML";

// Gives an empty string when the element has no id, so comparing it with a button id simply fails
// instead of building a string from null.
std::u16string idOf(HELEMENT he) {
    const char16_t* id = nullptr;
    HTMLayoutGetAttributeByName(he, "id", &id);
    return id ? id : u"";
}

// Replaces the text of p#result in the main window. The length passed is in UTF-16 code units, not
// bytes.
void setResult(const std::u16string& text) {
    HTMLayoutSetElementInnerText16(firstElement(mainWindow, "p#result"), text.c_str(), UINT(text.size()));
}

// Window procedure of the DemoLog class. It paints the band and the lines on WM_PAINT and passes
// every other message to the default procedure.
LRESULT logProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == platform::WM_PAINT) {
        platform::paintStruct ps;
        if (platform::canvas* c = platform::beginPaint(h, ps)) {
            // The fill grows with the count. For example, 4 lines give a 400×64 band, and the
            // width matches the 400 px window that notify creates.
            c->fillRect(platform::rect{0, 0, 400, 16 * logLines},
                        platform::createSolidBrush(platform::rgb(31, 37, 44)));
            // The text background has the same colour as the fill, so each line's cell blends into
            // the band.
            c->setBkColor(platform::rgb(31, 37, 44));
            for (int i = 0; i < logLines; ++i) {
                // Odd indexes (the 2nd, 4th… line) get the pale colour and even ones get green.
                c->setTextColor(i % 2 ? platform::rgb(216, 222, 230) : platform::rgb(120, 200, 140));
                std::u16string line = platform::utf8ToUtf16("строка журнала " + std::to_string(i + 1));
                c->textOut(0, 16 * i, line);
            }
            platform::endPaint(h, ps);
        }
        // WM_PAINT reports handled even when beginPaint gives no canvas.
        return 0;
    }
    return platform::defWindowProc(h, m, w, l);
}

// Engine callback registered for both the main and the dialog window. It acts on three
// notification codes and returns 0 for all others.
LRESULT notify(NMHL_HDR* nm, void*) {
    switch (nm->code) {
    case HLN_ATTACH_BEHAVIOR:
        htmlayout::attachBehaviorByName(reinterpret_cast<NMHL_ATTACH_BEHAVIOR*>(nm));
        break;
    case HLN_CREATE_CONTROL: {
        auto* cc = reinterpret_cast<NMHL_CREATE_CONTROL*>(nm);
        // The class is registered again on each control request. The 400×80 child matches the #log
        // size in the page's style and goes back to the engine through outControlWindow.
        platform::registerClass(platform::windowClass{u"DemoLog", 0, logProc, 0, 0});
        logWindow = platform::createWindow(0, u"DemoLog", u"", platform::WS_CHILD | platform::WS_VISIBLE, 0,
                                           0, 400, 80, cc->parentWindow, nullptr);
        cc->outControlWindow = logWindow;
        break;
    }
    case HLN_LOAD_DATA: {
        auto* ld = reinterpret_cast<NMHL_LOAD_DATA*>(nm);
        std::u16string url = ld->uri;
        if (url.rfind(u"http", 0) == 0) {
            platform::shellOpen(url, 0);
            return LOAD_DISCARD;
        }
        break;
    }
    }
    return 0;
}

// Dialog procedure of the wait box. Only the cancel command ends it, with result 0, and returning
// 1 marks that message as handled.
intptr_t waitProc(HWND h, UINT m, WPARAM w, LPARAM) {
    if (m == platform::WM_COMMAND && w == platform::IDCANCEL) {
        platform::endDialog(h, 0);
        return 1;
    }
    return 0;
}

// Declared ahead because the dialog button in onMainEvent calls it before pageProc and the dialog
// state are defined.
void runDialog();

// Handles the main page's behaviour events at window level and returns true to mark one handled.
// The sinking phase is skipped so each event acts once. The HANDLED bit is masked off so an event
// already handled by a behaviour still matches its command.
bool onMainEvent(void*, HELEMENT, UINT evtg, void* prms) {
    if (evtg != HANDLE_BEHAVIOR_EVENT) return false;
    auto* p = static_cast<BEHAVIOR_EVENT_PARAMS*>(prms);
    if (p->cmd & SINKING) return false;
    UINT cmd = p->cmd & ~HANDLED;
    if (cmd == SELECT_SELECTION_CHANGED) {
        const char16_t* mac = nullptr;
        // A terminal option carries tlgID, so its value goes into the result. Otherwise only
        // select#choice is reported. Returning false lets the selection change go on.
        HTMLayoutGetAttributeByName(p->heTarget, "tlgID", &mac);
        if (mac)
            setResult(u"выбран " + std::u16string(mac));
        else if (idOf(p->he) == u"choice")
            setResult(u"выбрано в списке");
        return false;
    }
    if (cmd == MENU_ITEM_CLICK) {
        // Every menu item click lands here, whatever menu it came from. For example, the second
        // button item gives "пункт item_two".
        setResult(u"пункт " + idOf(p->heTarget));
        return true;
    }
    if (cmd == EDIT_VALUE_CHANGED) {
        const char* text = nullptr;
        // The text comes as UTF-8. Only input#name updates the result, so changes in the password
        // field are read but not shown.
        HTMLayoutGetElementInnerText(p->he, &text);
        if (idOf(p->he) == u"name") setResult(u"имя " + platform::utf8ToUtf16(text ? text : ""));
        return false;
    }
    // From here on only button clicks are handled, chosen by the id of the source element.
    if (cmd != BUTTON_CLICK) return false;
    std::u16string id = idOf(p->he);
    if (id == u"ask") {
        int a = platform::messageBox(mainWindow, u"Сохранить изменения?", u"Вопрос",
                                     platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION);
        // Any answer other than yes or no, cancel included, is shown as cancelled.
        setResult(a == platform::IDYES ? u"ответ да" : a == platform::IDNO ? u"ответ нет" : u"ответ отмена");
    } else if (id == u"file") {
        platform::fileDialogParams params;
        params.owner = mainWindow;
        params.title = u"Выберите файл";
        params.filters = {{u"Тексты (*.txt)", u"*.txt"}, {u"Все файлы", u"*.*"}};
        params.filterIndex = 1;
        params.flags = platform::OFN_FILEMUSTEXIST;
        std::u16string chosen;
        // chosen is used only when the dialog reports a choice.
        setResult(platform::openFileDialog(params, chosen) ? u"файл " + chosen : u"файл не выбран");
    } else if (id == u"save") {
        platform::fileDialogParams params;
        params.owner = mainWindow;
        params.title = u"Сохранить журнал";
        params.filters = {{u"Тексты (*.txt)", u"*.txt"}};
        params.defaultExtension = u"txt";
        params.flags = platform::OFN_OVERWRITEPROMPT;
        std::u16string chosen;
        setResult(platform::saveFileDialog(params, chosen) ? u"сохранено " + chosen : u"не сохранено");
    } else if (id == u"dialog") {
        // runDialog pumps messages itself, so this handler returns only after the modal window is
        // gone.
        runDialog();
    } else if (id == u"wait") {
        platform::dialogTemplate t{u"Внимание", u"Подождите, идёт работа…", 180, 50};
        // dialogBox blocks until waitProc ends it, so the result text appears only after cancel.
        platform::dialogBox(mainWindow, t, waitProc, 0);
        setResult(u"ожидание окончено");
    } else if (id == u"more") {
        ++logLines;
        // Invalidating the whole child makes its next WM_PAINT draw the larger count.
        platform::invalidateRect(logWindow, nullptr, true);
    } else if (id == u"check") {
        UINT st = 0;
        // The state is read after the click has toggled the button.
        HTMLayoutGetElementState(p->he, &st);
        setResult(st & STATE_CHECKED ? u"флажок стоит" : u"флажок снят");
    } else {
        // Clicks on any other button are left unhandled for the engine.
        return false;
    }
    return true;
}

// Shared by onDialogEvent, pageProc and runDialog's loop. A result of 1 means OK, and 2 means
// cancel or the close box.
bool dialogDone = false;
int dialogResult = 0;

// Only bubbling button clicks on ok or cancel end the dialog loop. Every other event is passed on.
bool onDialogEvent(void*, HELEMENT, UINT evtg, void* prms) {
    if (evtg != HANDLE_BEHAVIOR_EVENT) return false;
    auto* p = static_cast<BEHAVIOR_EVENT_PARAMS*>(prms);
    if ((p->cmd & SINKING) || (p->cmd & ~HANDLED) != BUTTON_CLICK) return false;
    std::u16string id = idOf(p->he);
    if (id != u"ok" && id != u"cancel") return false;
    dialogResult = id == u"ok" ? 1 : 2;
    dialogDone = true;
    return true;
}

// Window procedure of the DemoPage class, shared by the main and the dialog window. The engine
// gets every message first. Closing the dialog only sets the shared state, and runDialog destroys
// it. Closing the main window posts the quit that ends whichever loop is running.
LRESULT pageProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    bool handled = false;
    LRESULT r = HTMLayoutProcND(h, m, w, l, &handled);
    if (handled) return r;
    if (m == platform::WM_CLOSE && h == dialogWindow) {
        dialogResult = 2;
        dialogDone = true;
        return 0;
    }
    if (m == platform::WM_CLOSE && h == mainWindow) {
        platform::postQuitMessage(0);
        return 0;
    }
    return platform::defWindowProc(h, m, w, l);
}

// Makes the dialog modal by hand. It creates a popup owned by the main window, disables the main
// window and pumps messages until dialogDone.
void runDialog() {
    // Must be reset, since the previous dialog left it true and the loop would otherwise end at
    // once.
    dialogDone = false;
    dialogWindow =
        platform::createWindow(0, u"DemoPage", u"Модальное окно", platform::WS_POPUP | platform::WS_CAPTION,
                               300, 200, 420, 200, mainWindow, nullptr);
    // The callback and handler are attached before the page loads.
    HTMLayoutSetCallback(dialogWindow, notify, nullptr);
    HTMLayoutWindowAttachEventHandler(dialogWindow, onDialogEvent, nullptr, HANDLE_BEHAVIOR_EVENT);
    HTMLayoutLoadHtml(dialogWindow, reinterpret_cast<const uint8_t*>(kDialogPage),
                      UINT(sizeof kDialogPage - 1));
    platform::enableWindow(mainWindow, false);
    platform::showWindow(dialogWindow, platform::SW_SHOW);
    platform::modalWait wait;
    while (!dialogDone) {
        platform::msg msg;
        // When getMessage reports the end of the loop, the quit is posted again with its code.
        // That way main's runMessageLoop ends as well instead of waiting forever.
        if (!platform::getMessage(msg)) {
            platform::postQuitMessage(int(msg.wParam));
            break;
        }
        platform::translateMessage(msg);
        platform::dispatchMessage(msg);
    }
    const char* text = nullptr;
    // Read before destroyWindow, because the field goes away with the window.
    HTMLayoutGetElementInnerText(firstElement(dialogWindow, "input#field"), &text);
    std::u16string typed = platform::utf8ToUtf16(text ? text : "");
    // Re-enabled before the popup is destroyed, so the main window can take focus back.
    platform::enableWindow(mainWindow, true);
    platform::destroyWindow(dialogWindow);
    dialogWindow = nullptr;
    // Typing "abc" and pressing OK gives "окно OK abc".
    setResult(dialogResult == 1 ? u"окно OK " + typed : u"окно отменено");
}

} // namespace

int main(int argc, char** argv) {
    // A non-numeric argument gives 0. A value above 65535 wraps in the cast, so 70000 becomes
    // 4464.
    uint16_t port = argc > 1 ? uint16_t(std::atoi(argv[1])) : 0;
    // TERM is taken by one thread below: every thread started from here on has it blocked.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    // sigwait can only take TERM if it stays pending. With the mask set before the server and the
    // helper threads start, no thread's default action ends the process first.
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    view::viewServer server;
    std::string error;
    // On failure only the error goes out, on stderr, and no window is made.
    if (!server.start(port, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // Registered once here, for both the main window and each window runDialog creates.
    platform::registerClass(platform::windowClass{u"DemoPage", 0, pageProc, 0, 0});
    mainWindow = platform::createWindow(0, u"DemoPage", u"Демонстрация", platform::WS_OVERLAPPEDWINDOW, 100,
                                        50, 1000, 700, nullptr, nullptr);
    HTMLayoutSetCallback(mainWindow, notify, nullptr);
    HTMLayoutWindowAttachEventHandler(mainWindow, onMainEvent, nullptr, HANDLE_BEHAVIOR_EVENT);
    HTMLayoutLoadHtml(mainWindow, reinterpret_cast<const uint8_t*>(kMainPage), UINT(sizeof kMainPage - 1));
    platform::showWindow(mainWindow, platform::SW_SHOW);
    // The URL is printed after the window is shown and flushed at once, so a reader on a pipe gets
    // the line without waiting for a buffer.
    std::printf("%s\n", server.url().c_str());
    std::fflush(stdout);
    // The helper threads post their quit to this thread's queue, so its id is taken here on the UI
    // thread.
    uint32_t uiThread = platform::currentThreadId();
    std::thread([uiThread] {
        char c;
        // Reads until end of input or an error, then posts the same quit as the close box.
        while (read(0, &c, 1) > 0) {}
        platform::postThreadMessage(uiThread, platform::WM_QUIT, 0, 0);
    }).detach();
    // A test that finds the end of input taking long on a loaded machine sends TERM: the same end.
    std::thread([uiThread, term] {
        int signal = 0;
        // sigwait returns 0 only after taking TERM, and a failed wait posts nothing.
        if (sigwait(&term, &signal) == 0) platform::postThreadMessage(uiThread, platform::WM_QUIT, 0, 0);
    }).detach();
    // The loop's code becomes the exit code, and the server is stopped only after all windows'
    // messages have stopped.
    int code = platform::runMessageLoop();
    server.stop();
    return code;
}
