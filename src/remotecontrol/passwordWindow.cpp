// The remote-control password window: asks for the terminal's password, turns it into the hashed
// password text that goes to the viewer, lets the user switch storing on or off and leads to the
// storage utility.
#include "passwordWindows.h"

#include <cerrno>
#include <cstring>

#include "desktop.h"
#include "mainWindowState.h"
#include "pageElements.h"
#include "pageHooks.h"
#include "passwordDialogFrame.h"
#include "passwordInputRow.h"
#include "programLog.h"
#include "saveFailedBox.h"
#include "storedPasswords.h"
#include "storedSecrets.h"

namespace {

constexpr const char* fdkModule = "dexlink_password";

HWND passwordWindow = nullptr;
// 32 hex digits and a NUL; a first byte 0 is no password.
char passwordResult[256];

void clearResult() {
    explicit_bzero(passwordResult, sizeof passwordResult);
}

void buildBody(HWND window) {
    readDexlinkSaveSettings();
    pageText html = u"<div class=\"div_h\" style=\"margin:5px;flow:vertical;\">"
                    u"<div>Введите пароль для удаленного управления терминалом:</div>";
    html += htmlPasswordInputRow(u"", u"DexlinkPassword", u"0", u"view", u"DexlinkPassword", u"password_ok",
                                 u"", u"20");
    html += u"</div><div style=\"flow:vertical;\"><div class=\"div_h\"><div style=\"width:*;\">"
            u"<button type=\"checkbox\" id=\"check_tostore\" tabindex=4 ";
    if (dexlinkSettings.savePasswords) html += u"checked";
    html += u">Сохранить на диск</button></div></div><div class=\"div_h\"><div style=\"width:*;\">"
            u"<button id=\"password_cancel\" tabindex=3 class=\"command cancelbutton\">Отмена</button></div>"
            u"<button style=\"padding-left:0px;\" class=\"command\" tabindex=5 id=\"storage_utility\">"
            u"<u>Настройки хранения паролей</u></button></div></div>";
    showDialogBody(window, html, "DexlinkPassword", fdkModule);
}

void onOK(HWND window) {
    const char* text = enteredPassword(window, "DexlinkPassword", fdkModule);
    if (!text) return;
    clearResult();
    // Only the first 16 bytes count; the input takes nothing but space to tilde.
    if (!passwordHashText(reinterpret_cast<const uint8_t*>(text), uint32_t(strnlen(text, 16)),
                          passwordResult)) {
        FDK_INTERNAL_ERROR();
        return;
    }
    HELEMENT store = findInDialog(window, "button#check_tostore");
    if (!store) {
        FDK_INTERNAL_ERROR();
        return;
    }
    bool checked = (elementState(store) & STATE_CHECKED) != 0;
    if (checked != dexlinkSettings.savePasswords) {
        dexlinkSaveSettings wanted = dexlinkSettings;
        wanted.savePasswords = checked;
        // The password still goes to the viewer; the box says the choice was not kept, and the next
        // window shows what is stored.
        if (!saveDexlinkSaveSettings(wanted))
            showSettingNotStored(window, u"настройку «Сохранить на диск»", platform::regRoot::currentUser,
                                 errno);
    }
    closePasswordDialog(window);
}

void onCancel(HWND window) {
    clearResult();
    closePasswordDialog(window);
}

bool onClick(HWND window, const std::u16string& id) {
    if (id != u"storage_utility") return false;
    // The storage utility of the tools mode; the main window runs on this thread.
    mainState.utilityID = 1;
    pageHooks.openUtilityFromButton();
    onCancel(window);
    return true;
}

const passwordDialog dialog{u"DexlinkPasswordName",
                            u"Пароль для удаленного управления",
                            450,
                            170,
                            225,
                            85,
                            fdkModule,
                            "DexlinkPasswordDialog",
                            &passwordWindow,
                            buildBody,
                            onOK,
                            onCancel,
                            onClick};

LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The result is cleared before the page is built; the close box leaves it as it is.
    if (message == platform::WM_CREATE) clearResult();
    return passwordDialogProc(dialog, window, message, wParam, lParam);
}

} // namespace

bool DexlinkPasswordDialog(char* inOut33) {
    memset(inOut33, 0, 33);
    if (!runPasswordDialog(dialog, windowProc)) return false;
    memcpy(inOut33, passwordResult, 33);
    clearResult();
    return inOut33[0] != 0;
}
