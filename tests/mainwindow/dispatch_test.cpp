// The engine's callbacks and the main window's messages: the URL rules of load data, the program's own
// resources, the application messages WM_APP+n, the drops that post their rebuilds, and the modal
// dialog frame with its stored placements and the main window's.
#include <gtest/gtest.h>

#include "consoleTest.h"
#include "programEnd.h"
#include "elementEvents.h"
#include "engineCallbacks.h"
#include "modalFrame.h"
#include "monitor.h"
#include "programLog.h"
#include "resources.h"

namespace {

using consoletest::consoleTest;
using consoletest::utf8;

class Dispatch : public consoleTest {
  protected:
    void SetUp() override {
        consoleTest::SetUp();
        addTerminal("00:1A:2B:3C:4D:01",
                    {{"ip", "10.0.0.1"}, {"version", "6.2.80"}, {"config.fdk", "\xFF\xFE"}});
    }
    LRESULT load(const char16_t* url) {
        NMHL_LOAD_DATA nm;
        nm.hdr.hwnd = mainWindowHandle;
        nm.hdr.code = HLN_LOAD_DATA;
        nm.uri = url;
        return onEngineNotify(&nm.hdr, nullptr);
    }
    std::string handed(const char16_t* url) {
        std::string bytes;
        return engine::resourceData(mainWindowHandle, url, &bytes) ? bytes : "<none>";
    }
};

TEST_F(Dispatch, LoadDataRules) {
    start();
    desk.queueAnswer(platform::IDOK);
    struct {
        const char16_t* url;
        LRESULT result;
    } cases[] = {
        {u"#dhcp_options", LOAD_DISCARD},   // help: the docs' page in the browser
        {u"manual.htm", LOAD_DISCARD},      // a local page: the shell
        {u"http://10.0.0.1", LOAD_DISCARD}, // a terminal's web page
        {u"https://example.invalid/x", LOAD_DISCARD},
        {u"x86.png", LOAD_OK},                // a skin file: the engine gets its bytes
        {u"SourceCodePro-Bold.ttf", LOAD_OK}, // fonts come from the docs folder
        {u"missing.png", LOAD_OK},            // a missing file: a box
        {u"../../etc/passwd", LOAD_DISCARD},  // nothing outside the skin folder
        {u"dexlink:10.0.0.1", LOAD_OK},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.result, load(c.url)) << utf8(c.url);
    std::string docs = dir.path() + "prog/docs/";
    EXPECT_EQ(
        (std::vector<std::u16string>{platform::utf8ToUtf16("file://" + docs + "config.html#dhcp_options"),
                                     u"manual.htm", u"http://10.0.0.1", u"https://example.invalid/x"}),
        desk.openedDocuments());
    EXPECT_EQ(fdktest::readFile(std::string(FDK_SKIN_DIR) + "x86.png"), handed(u"x86.png"));
    EXPECT_EQ(fdktest::readFile(std::string(FDK_FONT_DIR) + "DejaVuSansMono-Bold.ttf"),
              handed(u"SourceCodePro-Bold.ttf"));
    EXPECT_EQ(std::vector<std::string>{"File not found: missing.png"}, boxTexts());
    EXPECT_EQ(mainWindowHandle.load(), desk.boxes()[0].owner);
    EXPECT_EQ("<none>", handed(u"../../etc/passwd"));
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(Dispatch, ProgramResources) {
    start();
    platform::addResource(platform::RT_HTML, u"about", "<p>about</p>");
    platform::addResource(u"css", u"page", "p {}");
    platform::addResource(platform::RT_HTML, u"empty", "");
    EXPECT_EQ(LOAD_OK, load(u"res:about"));
    EXPECT_EQ("<p>about</p>", handed(u"about"));
    EXPECT_EQ(LOAD_OK, load(u"res:about.HTML"));
    EXPECT_EQ(LOAD_OK, load(u"res:page.css"));
    EXPECT_EQ("p {}", handed(u"page.css"));
    EXPECT_EQ(LOAD_OK, load(u"res:nothing"));    // the engine's own loading goes on
    EXPECT_EQ(LOAD_DISCARD, load(u"res:empty")); // found but empty
    EXPECT_EQ(LOAD_DISCARD, loadResourceData(mainWindowHandle, u""));
    platform::clearResources();
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(Dispatch, ApplicationMessages) {
    start();
    HWND main = mainWindowHandle;
    // Numbers nobody sends reach the default procedure.
    for (UINT n : {4u, 12u, 13u, 14u})
        EXPECT_EQ(0, platform::sendMessage(main, platform::WM_APP + n, 0, 0));
    // A log record that reached the main window is an internal error; its block is freed.
    size_t before = internalErrors().size();
    void* record = fdkheap::allocate(8);
    EXPECT_EQ(1, platform::sendMessage(main, logRecord, 0, LPARAM(record)));
    ASSERT_EQ(before + 1, internalErrors().size());
    EXPECT_EQ(0u, internalErrors().back().find("ui:"));
    // The Listener died: the box, then the program ends with 0.
    EXPECT_EQ(1, platform::sendMessage(main, listenerDied, 0, 0));
    EXPECT_EQ(std::vector<std::string>{"Критическая ошибка: Умер поток Listener."}, boxTexts());
    EXPECT_EQ(main, desk.boxes()[0].owner);
    EXPECT_EQ(0, runProgram());
}

TEST_F(Dispatch, DropsPostTheirRebuildsAndAskBeforeDeleting) {
    start();
    HELEMENT body = find("div[name=panel-templates]");
    const char lists[] =
        "<ul class=\"sourcelist\" id=\"templates\"><li id=\"sourcetemplate\" file=\"office\">office</li>"
        "</ul><ul class=\"tmpltlist dstlist\" id=\"templates_list\"></ul><div id=\"trash\" "
        "class=\"trash\">trash</div>";
    HTMLayoutSetElementHtml(body, reinterpret_cast<const uint8_t*>(lists), sizeof lists - 1,
                            SIH_REPLACE_CONTENT);
    platform::msg m;
    while (platform::peekMessage(m)) {}
    // A template file dropped on the terminal's list becomes one of its templates.
    ASSERT_TRUE(engine::drag(find("li#sourcetemplate"), find("ul#templates_list")));
    HELEMENT copied = find("ul#templates_list > li");
    ASSERT_NE(nullptr, copied);
    EXPECT_EQ("template", attr(copied, "id"));
    EXPECT_EQ("template", attr(copied, "class"));
    ASSERT_TRUE(platform::peekMessage(m));
    EXPECT_EQ(UINT(templatesListChanged), m.message);
    // A template file dropped on the trash: the deletion is asked first (the templates panel asks).
    ASSERT_TRUE(engine::drag(find("li#sourcetemplate"), find("div#trash")));
    EXPECT_FALSE(platform::peekMessage(m));
    EXPECT_EQ(0, closeAndRun());
}

// ---- The modal frame

constexpr UINT kClearHandle = platform::WM_APP + 40;
HWND testDialog = nullptr;

// A dialog procedure that clears its handle variable when told to, as dialogs do on WM_DESTROY.
LRESULT dialogProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == kClearHandle) {
        testDialog = nullptr;
        return 0;
    }
    return platform::defWindowProc(h, m, w, l);
}

TEST_F(Dispatch, ModalLoopEndsWithItsHandleAndPassesTheQuitOn) {
    start();
    HWND main = mainWindowHandle;
    EXPECT_TRUE(win_registerClass(dialogProc, u"FleetdeskTestDialog"));
    EXPECT_TRUE(win_registerClass(dialogProc, u"FleetdeskTestDialog"));
    // The handle cleared from a handler ends the loop, although the window is still there.
    testDialog = platform::createWindow(0, u"FleetdeskTestDialog", u"test", platform::WS_POPUP, 0, 0, 100,
                                        100, main, nullptr);
    HWND kept = testDialog;
    platform::postMessage(kept, kClearHandle, 0, 0);
    EXPECT_EQ(0, runModalWindow(&testDialog));
    EXPECT_TRUE(platform::isWindowVisible(kept));
    EXPECT_FALSE(platform::isWindowEnabled(main)); // the dialog enables it when it closes
    endModalWindow(kept);
    EXPECT_TRUE(platform::isWindowEnabled(main));
    EXPECT_FALSE(platform::isWindow(kept));
    // A quit that arrives inside the modal loop ends it and is passed on to the program's own loop.
    testDialog = platform::createWindow(0, u"FleetdeskTestDialog", u"test", platform::WS_POPUP, 0, 0, 100,
                                        100, main, nullptr);
    platform::postQuitMessage(0);
    runModalWindow(&testDialog);
    EXPECT_TRUE(platform::isWindow(testDialog));
    endModalWindow(testDialog);
    EXPECT_EQ(0, runProgram());
}

TEST_F(Dispatch, StoredPlacements) {
    platform::setMonitors({{0, 0, 1920, 1080}});
    int32_t left = 5, top = 6, width = 700, height = 500;
    // No key: the defaults stay, without a monitor check.
    int32_t farLeft = -5000;
    loadWindowPlacement("options", farLeft, top, width, height);
    EXPECT_EQ(-5000, farLeft);
    // Values as stored under the prefix; a width of 0 is used as stored.
    storeUserDword("optionsposX", 100);
    storeUserDword("optionsheight", 0);
    loadWindowPlacement("options", left, top, width, height);
    EXPECT_EQ(100, left);
    EXPECT_EQ(6, top);
    EXPECT_EQ(700, width);
    EXPECT_EQ(0, height);
    // With the key present the defaults get the monitor check.
    int32_t offLeft = 5000, offTop = 20, w = 300, h = 200;
    loadWindowPlacement("wizard", offLeft, offTop, w, h);
    EXPECT_EQ(0, offLeft);
    EXPECT_EQ(0, offTop);
    // Saving writes the four values of the window's rectangle, all or none; the main window writes the
    // terminals list's width in the same write. A disk that fills before any one of them leaves the hive
    // as it was and the log says so; with room again, all of them are stored.
    start();
    platform::moveWindow(mainWindowHandle, 10, 20, 1300, 1000);
    mainState.terminalsWidth = 333;
    platform::registerClass(platform::windowClass{u"FleetdeskTestDialog", 0, dialogProc, 0, 0});
    HWND window = platform::createWindow(0, u"FleetdeskTestDialog", u"t", platform::WS_POPUP, 30, 40, 640,
                                         480, nullptr, nullptr);
    using storedValues = std::vector<std::pair<const char*, uint32_t>>;
    const storedValues dialogValues = {
        {"usb_wizardposX", 30}, {"usb_wizardposY", 40}, {"usb_wizardwidth", 640}, {"usb_wizardheight", 480}};
    const storedValues mainValues = {
        {"posX", 10}, {"posY", 20}, {"width", 1300}, {"height", 1000}, {"terminalswidth", 333}};
    const std::string mainWhat = "The main window's placement and the terminals list's width";
    const struct {
        const char* full; // the value whose write finds the disk full
        std::function<bool()> save;
        std::string what;
        const storedValues& stored;
    } saves[] = {
        {"usb_wizardheight", [&] { return saveWindowPlacement(window, "usb_wizard"); },
         "A window's placement", dialogValues},
        {"terminalswidth", saveMainPlacement, mainWhat, mainValues},
        {"posX", saveMainPlacement, mainWhat, mainValues},
    };
    const std::string hive = platform::regHivePath(platform::regRoot::currentUser);
    for (const auto& c : saves) {
        SCOPED_TRACE(c.full);
        ASSERT_TRUE(platform::regDeleteKey(platform::regRoot::currentUser, userSettingsKey));
        const std::string before = fdktest::readFile(hive);
        platform::regFailValueWrite(c.full, ENOSPC);
        EXPECT_FALSE(c.save());
        EXPECT_EQ(before, fdktest::readFile(hive)) << "nothing stored";
        ASSERT_FALSE(programLog().empty());
        EXPECT_NE(std::string::npos,
                  programLog().back().find(c.what + " not stored: No space left on device (errno 28)."))
            << programLog().back();
        EXPECT_TRUE(c.save());
        for (const auto& [name, value] : c.stored)
            EXPECT_EQ(value, userDword(name)) << name;
    }
    platform::destroyWindow(window);
    EXPECT_EQ(0, closeAndRun());
    platform::setMonitors({});
}

} // namespace
