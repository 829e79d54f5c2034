// The master-password window: asks for the password that stored remote-control passwords are
// encrypted under, in one of two modes (a stored password is to be read, or one is to be stored).
#include "passwordWindows.h"

#include "desktop.h"
#include "masterPassword.h"
#include "pageElements.h"
#include "passwordDialogFrame.h"
#include "passwordInputRow.h"
#include "programLog.h"

namespace {

constexpr const char* fdkModule = "dexlink_master_password";

// Set by the frame while the window exists and cleared when it is destroyed, which ends the modal
// run.
HWND masterWindow = nullptr;
// Read by buildBody while the window is being created, so NVMasterDialog must set it before
// running the dialog; it picks the explanation and the cancel button's label.
bool readingMode = masterPasswordReading;

void buildBody(HWND window) {
    pageText html = u"<div style=\"padding:5px;\">";
    html += readingMode
                ? u"Терминал требует пароль для удаленного управления. На диске сохранен пароль, но он "
                  u"зашифрован паролем шифрования паролей.<br>Введите пароль шифрования паролей, чтобы "
                  u"расшифровать сохраненный на диске пароль удаленного управления терминалом.<br>"
                : u"Конфигуратор пытается сохранить на диск пароль для удаленного управления терминала."
                  u"<br>Введите пароль шифрования паролей, которым будет зашифрован пароль удаленного "
                  u"управления терминалом перед сохранением на диск.<br>";
    html +=
        u"<br><div class=\"div_h\" style=\"width:100%;\">Введите&nbsp;пароль&nbsp;шифрования&nbsp;паролей:"
        u"&nbsp;";
    html += htmlPasswordInputRow(u"", u"NVMaster", u"0", u"view", u"NVMaster", u"password_ok", u"", u"20");
    html += u"</div><button id=\"password_cancel\" class=\"command cancelbutton\">";
    html += readingMode ? u"Не знаю пароль шифрования паролей" : u"Не сохранять пароль";
    html += u"</button></div>";
    showDialogBody(window, html, "NVMaster", fdkModule);
}

void onOK(HWND window) {
    const char* text = enteredPassword(window, "NVMaster", fdkModule);
    if (!text) return;
    // Cleared before deriving so that a failing derivation leaves no earlier key behind; the
    // window then stays open.
    clearDexlinkMasterKey();
    if (!deriveDexlinkMasterKey(text)) {
        FDK_INTERNAL_ERROR();
        return;
    }
    closePasswordDialog(window);
}

// Wiping the key is what makes NVMasterDialog return false after Cancel or Esc.
void onCancel(HWND window) {
    clearDexlinkMasterKey();
    closePasswordDialog(window);
}

// 580 by 200, with the top-left corner 290 left of and 100 above the main window's centre, which
// centres the window there; with no onClick, only the OK, view and cancel buttons act.
const passwordDialog dialog{u"NVMasterName",
                            u"Требуется пароль шифрования паролей",
                            580,
                            200,
                            290,
                            100,
                            fdkModule,
                            "NVMasterDialog",
                            &masterWindow,
                            buildBody,
                            onOK,
                            onCancel,
                            nullptr};

LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return passwordDialogProc(dialog, window, message, wParam, lParam);
}

} // namespace

bool NVMasterDialog(bool reading) {
    readingMode = reading;
    runPasswordDialog(dialog, windowProc);
    // The result is the key's state, not how the window ended: an OK that derived a key leaves it
    // known, Cancel leaves none.
    return dexlinkMasterKeyKnown();
}
