#include "takeOverRequest.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <string>
#include <string_view>
#include <utility>

#include "appMessage.h"
#include "desktop.h"
#include "instanceMailslot.h"
#include "nameTooLong.h"
#include "programLog.h"
#include "resourceDialog.h"
#include "systemHandles.h"
#include "takeOverWords.h"
#include "testSettings.h"
#include "utf.h"

std::atomic<HWND> instanceWaitDialog{nullptr};

namespace {

// How long a copy waits for the running copy's answer to its request.
constexpr uint32_t answerWaitMs = 31000;
// How long a starting copy that was told the installation is its waits for the running copy to let it
// go: far longer than any end of a console that runs, however loaded the machine, while one that froze
// for good does not hold the person for ever. Esc does not end this wait: the running copy has given
// way, and leaving would leave the installation to nobody. A test build takes another from
// FDK_TEST_HAND_OVER_WAIT_MS, so that a test need not wait five minutes for it to run out.
uint32_t handOverWaitMs() {
    return platform::waitSettingMs("FDK_TEST_HAND_OVER_WAIT_MS", 300000);
}

const char16_t refusedText[] =
    u"Другой пользователь отказался закрыть конфигуратор. Невозможно запустить приложение.";

platform::workerThreads& threads() {
    return takeOverThreads();
}

std::atomic<platform::mailslot*> replyMailslot{nullptr};
bool leftToAnother = false;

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
    // What came with the word that the running copy gives way: the instance mailslot's name, held from
    // then on, and the pipe whose end tells that the running copy has let go of the rest.
    platform::ownedDescriptor handed[handOverDescriptors];
};
waitState wait;

// Watches the reply mailslot for the first word and tells the wait dialog, which reads it: this thread
// takes none (an empty message answers nothing and is dropped), so that every word is read once the
// mailslot takes no more.
void replyReaderThread(platform::mailslot* slot) {
    for (;;) {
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
        platform::ownedDescriptor descriptors[handOverDescriptors];
        int count = 0, n;
        while ((n = platform::mailslotReadWith(slot, buffer, sizeof buffer, descriptors, &count,
                                               handOverDescriptors)) >= 0) {
            replyHeard before = wait.heard;
            wait.heard = hear(wait.heard, buffer, n);
            // The running copy's word that it gives way, with the installation; whatever came with any other
            // word is dropped.
            if (before != replyHeard::givesWay && wait.heard == replyHeard::givesWay &&
                count == handOverDescriptors) {
                for (int i = 0; i < count; ++i)
                    wait.handed[i] = std::move(descriptors[i]);
                // Held from here on as a look sees it, whichever build handed it (the build before locks
                // the name with its flock alone); whether it holds the name is told as the mailslot is taken.
                platform::mailslotHoldHanded(instanceMailslotName, wait.handed[heldName].get());
            }
        }
    }
    return wait.heard;
}

// Lets go of what the running copy handed over and this copy did not take.
void dropHanded() {
    for (platform::ownedDescriptor& fd : wait.handed)
        fd.reset();
}

// Decides the wait: its timers stop, and nothing more is looked at or taken. Before any box: a box's
// loop serves this dialog's messages too, and a tick then would still take the installation.
void decide(HWND dialog) {
    wait.over = true;
    platform::killTimer(dialog, retryTimer);
    platform::killTimer(dialog, giveUpTimer);
}

// The wait ended with the instance mailslot this copy's.
void tookOver(HWND dialog, platform::mailslot* slot) {
    instanceMailslot = slot;
    decide(dialog);
    platform::endDialog(dialog, 0);
}

// Ends the wait and the program's message handling; with a text, once the person has read it in a box
// of `caption` (owned by `owner`).
void giveUp(HWND dialog, std::u16string_view text = {}, std::u16string_view caption = {}, HWND owner = nullptr) {
    decide(dialog);
    // Before the box: a name still held while it is open keeps the installation from every copy.
    dropHanded();
    if (!text.empty()) platform::messageBox(owner, text, caption, platform::MB_OK);
    platform::postQuitMessage(0);
    platform::endDialog(dialog, 0);
}

// The start fails with the installation given to this copy: the console that gave way did not let go of
// it, or what it handed over could not be taken.
void cannotTakeOver(HWND dialog) {
    giveUp(dialog, u"Невозможно запустить конфигуратор.", u"Ошибка", dialog);
}

void onReply(HWND dialog, replyHeard heard);

// Takes the instance mailslot that the running copy handed over, once it has let go of the rest (the
// pipe's end closed); true when the wait ended. The name was this copy's from the word on, so no other
// copy can have taken it meanwhile.
bool takeHandedMailslot(HWND dialog) {
    pollfd done{wait.handed[handOverDone].get(), POLLIN, 0};
    if (poll(&done, 1, 0) <= 0) return false;
    platform::mailslot* slot =
        platform::mailslotTakeOver(instanceMailslotName, mailslotMaxMessage, std::move(wait.handed[heldName]));
    if (!slot) {
        printMessage("The instance mailslot that the console which gave way handed over could not be taken. "
                     "Error %d",
                     errno);
        cannotTakeOver(dialog);
        return true;
    }
    tookOver(dialog, slot);
    return true;
}

// The wait dialog's look for the instance mailslot; true when the wait ended. One handed over is taken
// once the running copy is done with the rest. Otherwise the name is taken once free: a console that
// ended without an answer, or one of the build before that gave way. A console that gives way to another
// copy refuses this one before it lets the mailslot go, so the refusal is already here when the
// mailslot is found free: once it has the mailslot, this copy decides on what came, and a refused copy
// lets the mailslot go at once, to the copy it was given to.
bool takeFreedMailslot(HWND dialog) {
    if (wait.handed[heldName]) return takeHandedMailslot(dialog);
    platform::mailslot* slot = nullptr;
    if (!createMailslot(slot, instanceMailslotName)) return false;
    if (settleReply() == replyHeard::refused) {
        platform::mailslotClose(slot);
        onReply(dialog, replyHeard::refused);
        return true;
    }
    // The name was free after all: what came with a word is not needed.
    dropHanded();
    tookOver(dialog, slot);
    return true;
}

// Acts on the running copy's reply, once.
void onReply(HWND dialog, replyHeard heard) {
    if (wait.over) return;
    if (heard == replyHeard::refused) {
        giveUp(dialog, refusedText, u"Norvex", dialog);
    } else if (heard == replyHeard::givesWay && !wait.toldGivesWay) {
        // The installation is this copy's: it waits for the mailslot as long as a console's end may take,
        // not the 31 s of an unanswered request.
        wait.toldGivesWay = true;
        platform::notice("The running console gives way; waiting up to " + std::to_string(handOverWaitMs() / 60000) +
                         " minutes for it to end.");
        platform::killTimer(dialog, giveUpTimer);
        platform::setTimer(dialog, giveUpTimer, handOverWaitMs());
        // A handed-over mailslot is looked at often: the running copy's end takes moments.
        if (wait.handed[heldName]) platform::setTimer(dialog, retryTimer, 100);
    }
}

// The 31 s have passed, or the longer wait of a copy that was told it gets the installation.
void onGiveUpTimer(HWND dialog) {
    // A copy that gave way after its 30 s frees the mailslot within the last second: a last look, so that
    // the retry's tick falling just after this one loses nothing.
    if (wait.over || takeFreedMailslot(dialog)) return;
    if (wait.toldGivesWay) {
        printMessage(wait.handed[heldName]
                         ? "The console that gave way did not let go of what a starting console takes within %u s."
                         : "The console that gave way did not free the instance mailslot within %u s, or another "
                           "copy took it first (a console of the build before frees it for whoever looks first).",
                     handOverWaitMs() / 1000);
        cannotTakeOver(dialog);
        return;
    }
    replyHeard heard = settleReply();
    if (heard != replyHeard::none) {
        onReply(dialog, heard);
        return;
    }
    wait.timedOut = true;
    decide(dialog);
    platform::endDialog(dialog, 0);
}

// Why the request could not be sent, for the person, after the words that the console cannot start;
// empty where the log holds all there is to say.
std::string whyNotSent(int error) {
    if (platform::mailslotReaderMissing(error))
        return "Консоль, работающая на этом сервере, сейчас завершается или передаёт установку другой копии "
               "и запросов не принимает. Запустите конфигуратор снова через несколько секунд.";
    if (error == ETIMEDOUT)
        return "Консоль, работающая на этом сервере, не принимает запрос: её очередь запросов заполнена. "
               "Запустите конфигуратор снова через несколько секунд.";
    return {};
}

// Makes the reply mailslot, starts its watcher and sends the request; false when the request was not
// sent (said to the person, with the reason).
bool sendRequest(HWND dialog) {
    std::string id = instance_makeReplyId();
    std::string replyName = std::string(replyMailslotPrefix) + id;
    platform::mailslot* slot = nullptr;
    bool ok = !id.empty() && createMailslot(slot, replyName.c_str());
    // A reply mailslot too long for the installation folder is told as such, and no request is sent.
    size_t excess = ok || id.empty() ? 0 : platform::mailslotNameExcess(replyName.c_str());
    std::string reason;
    if (ok) {
        replyMailslot = slot;
        if (!threads().start([slot] { replyReaderThread(slot); })) {
            printMessage("_beginthread () failed. Error %d", errno);
            platform::requestExit(1);
            giveUp(dialog);
            return false;
        }
        ok = writeMailslot(instanceMailslotName, id.data(), uint32_t(id.size()));
        if (!ok) reason = whyNotSent(errno);
    }
    if (!ok) {
        std::u16string text = cannotStartText(excess);
        if (!reason.empty()) text += u"\n" + platform::utf8ToUtf16(reason);
        giveUp(dialog, text, u"Ошибка");
    }
    return ok;
}

intptr_t waitDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case platform::WM_INITDIALOG:
        instanceWaitDialog = dialog;
        if (sendRequest(dialog)) {
            platform::setTimer(dialog, retryTimer, 1000);
            platform::setTimer(dialog, giveUpTimer, answerWaitMs);
            platform::notice("Asked the running console to give way; waiting up to " +
                             std::to_string(answerWaitMs / 1000) + " seconds for its answer.");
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
                             u"Norvex", platform::MB_YESNO) != platform::IDYES) {
        leftToAnother = true;
        return false;
    }
    wait = waitState{};
    platform::dialogTemplate waitDialog{u"Внимание", u"Пожалуйста, ждите ответа другой стороны...", 230, 75};
    platform::dialogBox(nullptr, waitDialog, waitDialogProc, 0);
    instanceWaitDialog = nullptr;
    threads().requestStop();
    threads().joinAll();
    if (platform::mailslot* s = replyMailslot.exchange(nullptr)) platform::mailslotClose(s);
    dropHanded();
    if (instanceMailslot.load()) {
        platform::notice("This console took over the installation.");
        return true;
    }
    if (wait.timedOut) platform::messageBox(nullptr, refusedText, u"Norvex", platform::MB_OK);
    leftToAnother = true;
    return false;
}

bool instance_leftToAnother() {
    return leftToAnother;
}
