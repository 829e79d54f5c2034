// The password window and the master-password window as a user meets them: where they open, what their
// pages hold, what Enter, Esc, the buttons and the close box give, the empty-input box, the store
// checkbox's setting, and the master window's two modes.
#include "remoteTestSupport.h"

#include "engineView.h"
#include "utf.h"

using namespace remotetest;

namespace {

class PasswordWindows : public remoteTest {
  protected:
    std::string text(HWND window, const char* selector) {
        const char* t = nullptr;
        HTMLayoutGetElementInnerText(findIn(window, selector), &t);
        return t ? t : "<none>";
    }
    std::string attribute(HWND window, const char* selector, const char* name) {
        const char16_t* value = nullptr;
        HTMLayoutGetAttributeByName(findIn(window, selector), name, &value);
        return value ? platform::utf16ToUtf8(value) : "<none>";
    }
    UINT state(HWND window, const char* selector) {
        UINT bits = 0;
        HTMLayoutGetElementState(findIn(window, selector), &bits);
        return bits;
    }
    // Runs the password window with `user` acting in it; its result (none: "").
    std::string runPasswordWindow(std::function<void(HWND)> user) {
        later([user] { user(platform::findWindow(u"DexlinkPasswordName", nullptr)); });
        char out[33];
        memset(out, 'x', sizeof out);
        bool entered = DexlinkPasswordDialog(out);
        EXPECT_EQ(entered, out[0] != 0);
        EXPECT_TRUE(platform::isWindowEnabled(mainWindow));
        EXPECT_EQ(platform::findWindow(u"DexlinkPasswordName", nullptr), nullptr);
        return std::string(out, strnlen(out, sizeof out));
    }
    bool runMasterWindow(bool reading, std::function<void(HWND)> user) {
        later([user] { user(platform::findWindow(u"NVMasterName", nullptr)); });
        bool known = NVMasterDialog(reading);
        EXPECT_TRUE(platform::isWindowEnabled(mainWindow));
        return known;
    }
    void storeSetting(bool on) { ASSERT_TRUE(saveDexlinkSaveSettings(dexlinkSaveSettings{on, 0})); }
    bool storedSetting() {
        dexlinkSettings.savePasswords = !dexlinkSettings.savePasswords;
        readDexlinkSaveSettings();
        return dexlinkSettings.savePasswords;
    }
};

TEST_F(PasswordWindows, ThePasswordWindowAndItsPage) {
    storeSetting(true);
    std::string result = runPasswordWindow([&](HWND w) {
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(platform::windowText(w), u"Пароль для удаленного управления");
        EXPECT_EQ(platform::windowStyle(w) & 0xFFFF0000u, 0x80CA0000u | platform::WS_VISIBLE);
        EXPECT_EQ(platform::getOwner(w), mainWindow);
        platform::rect r{};
        platform::getWindowRect(w, r);
        // The main window is 1200 x 800 at (100, 100): its centre less (225, 85).
        EXPECT_EQ(r.left, 475);
        EXPECT_EQ(r.top, 415);
        EXPECT_EQ(r.width(), 450);
        EXPECT_EQ(r.height(), 170);
        EXPECT_FALSE(platform::isWindowEnabled(mainWindow));
        EXPECT_EQ(attribute(w, "input#DexlinkPassword", "type"), "password");
        EXPECT_EQ(attribute(w, "input#DexlinkPassword", "maxlength"), "16");
        EXPECT_TRUE(state(w, "input#DexlinkPassword") & STATE_FOCUS);
        EXPECT_TRUE(state(w, "button#check_tostore") & STATE_CHECKED);
        EXPECT_EQ(text(w, "button#check_tostore"), "Сохранить на диск");
        EXPECT_EQ(text(w, "button#password_cancel"), "Отмена");
        EXPECT_EQ(text(w, "button#storage_utility"), "Настройки хранения паролей");
        EXPECT_NE(findIn(w, "button#password_ok"), nullptr);
        // The view button shows the text and gives the focus back to the input.
        EXPECT_TRUE(engine::click(findIn(w, "button#view")));
        EXPECT_EQ(attribute(w, "input#DexlinkPassword", "type"), "text");
        EXPECT_TRUE(state(w, "input#DexlinkPassword") & STATE_FOCUS);
        // Enter in the input is OK; only 16 characters go in.
        EXPECT_TRUE(
            engine::typeText(findIn(w, "input#DexlinkPassword"), std::string_view("0123456789abcdefXYZ")));
        EXPECT_TRUE(engine::keyDown(w, 13));
    });
    EXPECT_EQ(result, hashText("0123456789abcdef"));
    EXPECT_TRUE(storedSetting()); // the checkbox was not changed
    EXPECT_TRUE(boxes().empty());
}

TEST_F(PasswordWindows, WaysOutWithoutAPassword) {
    storeSetting(false);
    const struct {
        const char* what;
        std::function<void(HWND)> user;
    } ways[] = {
        {"Esc", [](HWND w) { EXPECT_TRUE(engine::keyDown(w, 27)); }},
        {"cancel", [](HWND w) { EXPECT_TRUE(engine::click(findIn(w, "button#password_cancel"))); }},
        {"close box", [](HWND w) { EXPECT_TRUE(platform::userCloseWindow(w)); }},
        // A changed checkbox is written only by OK.
        {"cancel after the checkbox",
         [](HWND w) {
             EXPECT_TRUE(engine::click(findIn(w, "button#check_tostore")));
             EXPECT_TRUE(engine::typeText(findIn(w, "input#DexlinkPassword"), std::string_view("typed")));
             EXPECT_TRUE(engine::click(findIn(w, "button#password_cancel")));
         }},
    };
    for (const auto& way : ways) {
        EXPECT_EQ(runPasswordWindow(way.user), "") << way.what;
        EXPECT_FALSE(storedSetting()) << way.what;
    }

    // OK on an empty input: the box, owned by the window, which stays; then the password and OK, with the
    // checkbox changed, which writes the setting.
    std::string result = runPasswordWindow([&](HWND w) {
        EXPECT_TRUE(engine::click(findIn(w, "button#password_ok")));
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].text, u"Не указан пароль для удаленного управления.");
        EXPECT_EQ(boxes()[0].caption, u"Norvex");
        EXPECT_EQ(boxes()[0].flags, platform::MB_OK);
        EXPECT_EQ(boxes()[0].owner, w);
        EXPECT_TRUE(platform::isWindow(w));
        EXPECT_TRUE(engine::click(findIn(w, "button#check_tostore")));
        EXPECT_TRUE(engine::typeText(findIn(w, "input#DexlinkPassword"), std::string_view("typed")));
        EXPECT_TRUE(engine::click(findIn(w, "button#password_ok")));
    });
    EXPECT_EQ(result, hashText("typed"));
    EXPECT_TRUE(storedSetting());
}

TEST_F(PasswordWindows, TheMasterPasswordWindowInBothModes) {
    for (bool reading : {masterPasswordReading, masterPasswordSaving}) {
        clearDexlinkMasterKey();
        bool known = runMasterWindow(reading, [&](HWND w) {
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(platform::windowText(w), u"Требуется пароль шифрования паролей");
            platform::rect r{};
            platform::getWindowRect(w, r);
            EXPECT_EQ(r.left, 100 + 600 - 290);
            EXPECT_EQ(r.top, 100 + 400 - 100);
            EXPECT_EQ(r.width(), 580);
            EXPECT_EQ(r.height(), 200);
            EXPECT_EQ(text(w, "button#password_cancel"),
                      reading ? "Не знаю пароль шифрования паролей" : "Не сохранять пароль");
            std::string page = engine::elementHtml(findIn(w, "body"), false);
            EXPECT_NE(page.find(reading ? "На диске сохранен пароль" : "Конфигуратор пытается сохранить"),
                      std::string::npos);
            EXPECT_TRUE(state(w, "input#NVMaster") & STATE_FOCUS);
            // Empty first: the box, and the window stays.
            EXPECT_TRUE(engine::keyDown(w, 13));
            EXPECT_EQ(boxTexts().back(), u"Не указан пароль для удаленного управления.");
            EXPECT_TRUE(engine::typeText(findIn(w, "input#NVMaster"), std::string_view("master")));
            EXPECT_TRUE(engine::keyDown(w, 13));
        });
        EXPECT_TRUE(known);
        uint8_t expected[16];
        ASSERT_TRUE(passwordHash("master", expected));
        EXPECT_EQ(verifyDexlinkMasterKey(expected), -3); // no check file; the key itself:
        uint8_t check[256], ours[256];
        uint32_t a = 0, b = 0;
        ASSERT_TRUE(encryptVerifierWithKey(expected, check, &a));
        ASSERT_TRUE(encryptVerifierWithMasterKey(ours, &b));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(check), a),
                  std::string(reinterpret_cast<char*>(ours), b));
    }
    // Esc and the cancel button clear a known key; the close box leaves it.
    EXPECT_FALSE(runMasterWindow(masterPasswordReading, [](HWND w) { EXPECT_TRUE(engine::keyDown(w, 27)); }));
    ASSERT_TRUE(deriveDexlinkMasterKey("master"));
    EXPECT_FALSE(runMasterWindow(masterPasswordSaving, [](HWND w) {
        EXPECT_TRUE(engine::click(findIn(w, "button#password_cancel")));
    }));
    ASSERT_TRUE(deriveDexlinkMasterKey("master"));
    EXPECT_TRUE(
        runMasterWindow(masterPasswordSaving, [](HWND w) { EXPECT_TRUE(platform::userCloseWindow(w)); }));
}

} // namespace
