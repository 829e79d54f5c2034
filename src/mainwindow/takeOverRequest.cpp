#include "takeOverRequest.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "appMessage.h"
#include "desktop.h"
#include "instanceMailslot.h"
#include "nameTooLong.h"
#include "programLog.h"
#include "resourceDialog.h"
#include "systemHandles.h"
#include "takeOverWords.h"
#include "testSettings.h"

std::atomic<HWND> instanceWaitDialog{nullptr};

namespace {

// How long a starting copy that was told the installation is its waits for the running copy to let it
// go: far longer than any end of a console that runs, however loaded the machine, while one that froze
// for good does not hold the person for ever. Esc does not end this wait: the running copy has given
// way, and leaving would leave the installation to nobody.
constexpr uint32_t handOverWaitMs = 300000;
constexpr platform::UINT_PTR retryTimer = 1;
constexpr platform::UINT_PTR giveUpTimer = 2;

const char16_t refusedText[] =
    u"Другой пользователь отказался закрыть конфигуратор. Невозможно запустить приложение.";

platform::workerThreads& threads() {
    return takeOverThreads();
}

std::atomic<platform::mailslot*> replyMailslot{nullptr};

// What the running copy answered, once the wait has read it.
enum class replyHeard { none, givesWay, refused };

// The running copy answers one request once; any other word comes from a stray writer. A word that it
// gives way wins over any other, as its sender lets the installation go once it reached this copy.
replyHeard hear(replyHeard heard, const char* text, int n) {
    if (n <= 0) return heard;
    if (size_t(n) == std::strlen(givesWayWord) && std::memcmp(text, givesWayWord, size_t(n)) == 0)
        return replyHeard::givesWay;
    return heard == replyHeard::none ? replyHeard::refused : heard;
}

// The wait dialog's own state, on its thread.
struct waitState {
    bool settled = false;                 // the reply was decided on (settleReply)
    replyHeard heard = replyHeard::none;  // and what it was
    bool toldGivesWay = false;            // acted on a word that the running copy gives way
    bool timedOut = false;                // the 31 s passed without a word
    bool over = false;                    // decided: the dialog ends, a box may be open on its way out
};
waitState wait;

// Watches the reply mailslot for the first word and tells the wait dialog, which reads it: this thread
// takes none (an empty message answers nothing and is dropped), so that every word is read once the
// mailslot takes no more.
void replyReaderThread() {
    for (;;) {
        platform::mailslot* slot = replyMailslot.load();
        if (!slot) {
            if (!threads().pause(100)) return;
            continue;
        }
        int n = platform::mailslotPeek(slot, platform::INFINITE_WAIT, threads().stopDescriptor());
        if (n < 0) return;
        if (n > 0) break;
        char empty;
        platform::mailslotRead(slot, &empty, sizeof empty, 0);
    }
    // A test build may hold the notice back, as a loaded machine may, to show that the wait decides
    // rightly on what came whenever it learns of it.
    if (uint32_t holdMs = platform::waitSettingMs("FDK_TEST_REPLY_NOTICE_WAIT_MS", 0))
        if (!threads().pause(holdMs)) return;
    // Posted: the dialog's thread may be joining this one (settleReply).
    if (HWND dialog = instanceWaitDialog.load()) platform::postMessage(dialog, takeOverReplyCame, 0, 0);
}

// Decides on the reply, once: the watcher is stopped, the reply mailslot takes nothing more, and every
// word sent before is read. A running copy told that its word arrived has given way, and this copy
// hears it; one whose word came later is told so by its failed send, and keeps the installation.
replyHeard settleReply() {
    if (wait.settled) return wait.heard;
    wait.settled = true;
    threads().requestStop();
    threads().joinAll();
    if (platform::mailslot* slot = replyMailslot.load()) {
        platform::mailslotRefuse(slot);
        char buffer[mailslotMaxMessage] = {};
        int n;
        while ((n = platform::mailslotRead(slot, buffer, sizeof buffer, 0)) >= 0)
            wait.heard = hear(wait.heard, buffer, n);
    }
    return wait.heard;
}

// Ends the wait and the program's message handling.
void giveUp(HWND dialog) {
    wait.over = true;
    platform::postQuitMessage(0);
    platform::endDialog(dialog, 0);
}

void onReply(HWND dialog, replyHeard heard);

// The wait dialog's look for the freed instance mailslot; true when the wait ended. A console that gives
// way to another copy refuses this one before it frees the mailslot, so the refusal is already here
// when the mailslot is found free: once it has the mailslot, this copy decides on what came, and a
// refused copy lets the mailslot go at once, to the copy it was given to.
bool takeFreedMailslot(HWND dialog) {
    platform::mailslot* slot = nullptr;
    if (!createMailslot(slot, instanceMailslotName)) return false;
    if (settleReply() == replyHeard::refused) {
        platform::mailslotClose(slot);
        onReply(dialog, replyHeard::refused);
        return true;
    }
    instanceMailslot = slot;
    wait.over = true;
    platform::endDialog(dialog, 0);
    return true;
}

// Acts on the running copy's reply, once.
void onReply(HWND dialog, replyHeard heard) {
    if (wait.over) return;
    if (heard == replyHeard::refused) {
        wait.over = true; // the retry timer may tick while the box is open
        platform::messageBox(dialog, refusedText, u"Norvex", platform::MB_OK);
        giveUp(dialog);
    } else if (heard == replyHeard::givesWay && !wait.toldGivesWay) {
        // The installation is this copy's: it waits for the mailslot as long as a console's end may take,
        // not the 31 s of an unanswered request.
        wait.toldGivesWay = true;
        platform::notice("The running console gives way; waiting up to " + std::to_string(handOverWaitMs / 60000) +
                         " minutes for it to end.");
        platform::killTimer(dialog, giveUpTimer);
        platform::setTimer(dialog, giveUpTimer, handOverWaitMs);
    }
}

// The 31 s have passed, or the longer wait of a copy that was told it gets the installation.
void onGiveUpTimer(HWND dialog) {
    // A copy that gave way after its 30 s frees the mailslot within the last second: a last look, so that
    // the retry's tick falling just after this one loses nothing.
    if (wait.over || takeFreedMailslot(dialog)) return;
    if (wait.toldGivesWay) {
        printMessage("The console that gave way did not free the instance mailslot within %u s.",
                     handOverWaitMs / 1000);
        platform::messageBox(dialog, u"Невозможно запустить конфигуратор.", u"Ошибка", platform::MB_OK);
        giveUp(dialog);
        return;
    }
    replyHeard heard = settleReply();
    if (heard != replyHeard::none) {
        onReply(dialog, heard);
        return;
    }
    wait.timedOut = true;
    wait.over = true;
    platform::endDialog(dialog, 0);
}

// Makes the reply mailslot, starts its watcher and sends the request; false when the request was not
// sent (said to the person).
bool sendRequest(HWND dialog) {
    std::string id = instance_makeReplyId();
    std::string replyName = std::string(replyMailslotPrefix) + id;
    platform::mailslot* slot = nullptr;
    bool ok = !id.empty() && createMailslot(slot, replyName.c_str());
    // A reply mailslot too long for the installation folder is told as such, and no request is sent.
    size_t excess = ok || id.empty() ? 0 : platform::mailslotNameExcess(replyName.c_str());
    if (ok) {
        replyMailslot = slot;
        if (!threads().start(replyReaderThread)) {
            printMessage("_beginthread () failed. Error %d", errno);
            platform::requestExit(1);
            giveUp(dialog);
            return false;
        }
        ok = writeMailslot(instanceMailslotName, id.data(), uint32_t(id.size()));
    }
    if (!ok) {
        platform::messageBox(nullptr, cannotStartText(excess).c_str(), u"Ошибка", platform::MB_OK);
        giveUp(dialog);
    }
    return ok;
}

intptr_t waitDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case platform::WM_INITDIALOG:
        instanceWaitDialog = dialog;
        if (sendRequest(dialog)) {
            platform::setTimer(dialog, retryTimer, 1000);
            platform::setTimer(dialog, giveUpTimer, 31000);
            platform::notice("Asked the running console to give way; waiting up to 31 seconds for its answer.");
        }
        return 1;
    case platform::WM_TIMER:
        if (wParam == retryTimer) {
            if (!wait.over) takeFreedMailslot(dialog);
        } else if (wParam == giveUpTimer) {
            onGiveUpTimer(dialog);
        }
        return 1;
    case takeOverReplyCame:
        onReply(dialog, settleReply());
        return 1;
    case platform::WM_COMMAND:
        if (wait.over) return 1;
        // Leaving, this copy takes no more words: a running copy told nothing keeps running. One that was
        // told its word arrived has given way, so a "yield" that came wins: the installation is this
        // copy's, and it waits for it as it would have without the Esc.
        if (settleReply() == replyHeard::givesWay) {
            onReply(dialog, replyHeard::givesWay);
            return 1;
        }
        giveUp(dialog);
        return 1;
    }
    return 0;
}

} // namespace

bool instance_askTakeOver() {
    if (platform::messageBox(nullptr,
                             u"Конфигуратор уже запущен на этом сервере. \nЕсли вы продолжите, другой "
                             u"пользователь должен будет закрыть приложение. \nПродолжить?",
                             u"Norvex", platform::MB_YESNO) != platform::IDYES)
        return false;
    wait = waitState{};
    platform::dialogTemplate waitDialog{u"Внимание", u"Пожалуйста, ждите ответа другой стороны...", 230, 75};
    platform::dialogBox(nullptr, waitDialog, waitDialogProc, 0);
    instanceWaitDialog = nullptr;
    threads().requestStop();
    threads().joinAll();
    if (platform::mailslot* s = replyMailslot.exchange(nullptr)) platform::mailslotClose(s);
    if (instanceMailslot.load()) {
        platform::notice("This console took over the installation.");
        return true;
    }
    if (wait.timedOut) platform::messageBox(nullptr, refusedText, u"Norvex", platform::MB_OK);
    return false;
}
