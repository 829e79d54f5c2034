#include "passwordRequests.h"

#include <cerrno>
#include <cstring>

#include "appMessage.h"
#include "basic_terminal.h"
#include "clock.h"
#include "desktop.h"
#include "dexlinkSessions.h"
#include "passwordWindows.h"
#include "programLog.h"
#include "sessionLink.h"
#include "storedPasswords.h"
#include "viewerProtocol.h"

namespace {

// What the wait dialog waits, in milliseconds; set before each showing.
uint32_t waitTime = 0;

// Waits until the pause after a wrong-password report has passed.
void waitAfterWrongPassword(uint32_t reportTick) {
    uint32_t elapsed = platform::tickCount() - reportTick; // unsigned: right across the counter's wrap
    if (elapsed >= wrongPasswordPause) return;
    waitTime = wrongPasswordPause - elapsed;
    platform::dialogBox(mainWindowHandle, dexlinkWaitDialog(), dexlinkWaitDialogProc, 0);
}

} // namespace

const platform::dialogTemplate& dexlinkWaitDialog() {
    static const platform::dialogTemplate wait{
        u"Внимание", u"Пожалуйста, подождите 10 секунд после неправильного ввода пароля...", 230, 75};
    return wait;
}

intptr_t dexlinkWaitDialogProc(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message == platform::WM_INITDIALOG) {
        platform::setTimer(dialog, 1, waitTime);
        return 1;
    }
    if (message == platform::WM_TIMER) {
        platform::killTimer(dialog, 1);
        platform::endDialog(dialog, 0);
        return 1;
    }
    // Nothing else ends it: it has no button and no close box.
    return 0;
}

bool askDexlinkPassword(sessionLink& link, uint32_t wrongPasswordTick) {
    link.detachViewer();
    char password[remotePasswordSize];
    bool entered = DexlinkPasswordDialog(password);
    terminal* t = link.record();
    if (entered && t) t->session.copyPassword33(password);
    explicit_bzero(password, sizeof password);
    if (!entered || !t) return false;
    if (wrongPasswordTick != noWrongPasswordTick) waitAfterWrongPassword(wrongPasswordTick);
    return true;
}

bool sendDexlinkPassword(sessionLink& link) {
    terminal* t = link.currentRecord();
    if (!t) return false; // a viewer detached meanwhile is not answered
    char password[remotePasswordSize];
    bool known = t->session.getPassword(password);
    if (!known && loadDexlinkPassword(link, password)) {
        known = true;
        if ((t = link.record())) t->session.copyPassword33(password);
    }
    if (!known) known = askDexlinkPassword(link, noWrongPasswordTick);
    t = link.record();
    if (!t || !known) {
        explicit_bzero(password, sizeof password);
        if (t && t->session.holds(link.pipes.get())) link.detachViewer();
        return false;
    }
    if (!t->session.holds(link.pipes.get())) {
        // The viewer was detached for a window: a new one asks again and is answered from memory.
        explicit_bzero(password, sizeof password);
        if (!t->session.attached()) startDexlinkSession(*t);
        return false;
    }
    uint8_t answer[passwordAnswerSize];
    t->session.getPassword(password);
    buildPasswordAnswer(password, answer);
    errno = 0;
    bool written = link.pipes->writeAll(answer, sizeof answer);
    int error = errno;
    explicit_bzero(answer, sizeof answer);
    explicit_bzero(password, sizeof password);
    if (written) return true;
    if (error == EAGAIN) {
        // The viewer's input is full: it has stopped reading its answers. Its session ends here rather
        // than hold the UI thread in a write until the viewer reads again.
        char mac[18];
        printMessage("Remote control of %s ended: its viewer does not read the console's answers.",
                     link.mac.macToTextInto(mac, false));
        link.detachViewer();
        return false;
    }
    platform::messageBox(mainWindowHandle, u"Failed to write 2 child", u"Norvex", platform::MB_OK);
    if ((t = link.record())) t->session.clearPipes(link.pipes.get());
    return false;
}

bool onDexlinkPasswordAccepted(sessionLink& link) {
    terminal* t = link.currentRecord();
    if (!t) return false;
    char password[remotePasswordSize];
    if (t->session.getPassword(password)) storeDexlinkPassword(link.mac, password);
    explicit_bzero(password, sizeof password);
    return true;
}

bool onDexlinkWrongPassword(sessionLink& link) {
    uint32_t reported = platform::tickCount();
    terminal* t = link.currentRecord();
    if (!t) return false;
    t->session.clearPassword();
    int choice = platform::messageBox(
        mainWindowHandle,
        u"Указан неверный пароль для удаленного управления терминалом.\nПо умолчанию пароль Dexlink "
        u"совпадает "
        u"с паролем на Setup и HTTPS, указанным в DHCP, или при создании загрузочной microSD/USB, или в меню "
        u"Setup на терминале.\nВведите пароль заново.",
        u"Norvex", platform::MB_OKCANCEL);
    if (choice != platform::IDOK) {
        link.detachViewer();
        return false;
    }
    char16_t path[260];
    if (dexlinkPasswordFile(link.mac, path)) deleteIfPresent(path);
    if (!askDexlinkPassword(link, reported)) return false;
    // Another start may have attached a viewer meanwhile; it asks for itself.
    if ((t = link.record()) && !t->session.attached()) startDexlinkSession(*t);
    return false;
}
