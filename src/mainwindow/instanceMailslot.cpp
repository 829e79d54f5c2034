#include "instanceMailslot.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>

#include "appMessage.h"
#include "clock.h"
#include "desktop.h"
#include "mainWindow.h"
#include "nameTooLong.h"
#include "programEnd.h"
#include "programLog.h"
#include "random.h"
#include "resourceDialog.h"
#include "systemHandles.h"
#include "testSettings.h"
#include "workerThreads.h"

std::atomic<platform::mailslot*> instanceMailslot{nullptr};
std::atomic<HWND> instanceWaitDialog{nullptr};

namespace {

constexpr uint32_t questionWaitMs = 30000;
// How long a starting copy that was told the installation is its waits for the running copy to free the
// mailslot: far longer than any end of a console that runs, however loaded the machine, while one that
// froze for good does not hold the person for ever. Esc does not end this wait: the running copy has
// given way, and leaving would leave the installation to nobody.
constexpr uint32_t handOverWaitMs = 300000;
constexpr platform::UINT_PTR retryTimer = 1;
constexpr platform::UINT_PTR giveUpTimer = 2;
// The running copy's word that it gives way: the asking copy gets the installation once the mailslot is
// free, however long that takes. Any other reply is a refusal.
constexpr char givesWayWord[] = "yield";
constexpr uint32_t givesWayLength = sizeof givesWayWord - 1;
// A reply id is replyIdLength characters of this alphabet. An asking copy of an older build sends one to
// four digits, and reads any word as a refusal, the word that this copy gives way too; one of the build
// before this one sends 18 digits and understands that word, and is served as this build's copies are.
constexpr char replyIdAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr int olderReplyIdDigits = 4;
constexpr int previousReplyIdDigits = 18;

std::atomic<platform::mailslot*> replyMailslot{nullptr};
// This copy gives way to another: from a request's arrival until its person keeps the console or the
// asking copy is found to wait no more. An end meanwhile, whatever set it, leaves the installation to the
// asking copy, which takes the mailslot once this copy has freed it.
std::atomic<bool> gaveWay{false};

// The readers of both copies and the question threads, so that the program can end them. A reader
// waits on its mailslot beside the group's stop and the program's end, which wake it whatever became of
// the mailslot's name; a mailslot is closed only once its reader has gone, or by the reader itself.
platform::workerThreads& instanceThreads = *new platform::workerThreads(platform::workerThreads::withProgram);

void closeOwned(std::atomic<platform::mailslot*>& slot) {
    if (platform::mailslot* s = slot.exchange(nullptr)) platform::mailslotClose(s);
}

// One message of the mailslot in `slot`, waiting for the mailslot to be made first: its length, or -1
// once the mailslot is closed, the group is asked to stop or the program ends.
int readNext(std::atomic<platform::mailslot*>& slot, char* buffer) {
    for (;;) {
        if (platform::mailslot* s = slot.load())
            return platform::mailslotRead(s, buffer, mailslotMaxMessage, platform::INFINITE_WAIT,
                                          instanceThreads.stopDescriptor());
        if (!instanceThreads.pause(100)) return -1;
    }
}

// The "close" and "keep" answers of one request, shared by the reader and the question thread,
// which may answer after the reader stopped waiting; and the question's box while it is open.
struct answers {
    std::mutex lock;
    std::condition_variable changed;
    bool close = false;
    bool keep = false;
    bool over = false; // the reader has decided: a box shown from now on is closed at once
    std::shared_ptr<platform::messageBoxRequest> box;
};

// The requests whose reader or question thread is still under way, so that the end of the program can
// wake the reader from its wait for an answer and close the question's box.
std::mutex questionsLock;
std::set<std::shared_ptr<answers>> questions;

// Wakes every reader waiting for an answer; the boxes of the questions, where `closeBoxes`.
void wakeQuestions(bool closeBoxes) {
    std::lock_guard<std::mutex> g(questionsLock);
    for (const std::shared_ptr<answers>& a : questions) {
        std::shared_ptr<platform::messageBoxRequest> box;
        {
            std::lock_guard<std::mutex> answerGuard(a->lock);
            box = a->box;
            a->changed.notify_all();
        }
        if (box && closeBoxes) box->close();
    }
}

// The reader's wait for an answer watches the program's end beside the answer.
const bool answersEndWithProgram = (platform::onProgramEnd([] { wakeQuestions(false); }), true);

void questionEnded(const std::shared_ptr<answers>& a) {
    std::lock_guard<std::mutex> g(questionsLock);
    questions.erase(a);
}

bool startThread(std::function<void()> body) {
    return instanceThreads.start(std::move(body));
}

void askUserThread(const std::shared_ptr<answers>& a) {
    auto box = std::make_shared<platform::messageBoxRequest>(
        nullptr,
        u"Получен запрос закрыть конфигуратор.\n Нажмите OK, чтобы закрыть "
        u"конфигуратор, или Отмена, чтобы продолжить работу.\n Иначе через 30 "
        u"секунд приложение будет закрыто.",
        u"Norvex", platform::MB_OKCANCEL);
    {
        std::lock_guard<std::mutex> g(a->lock);
        a->box = box;
    }
    // A program that ends meanwhile, or a reader that decided without the answer, closes the box.
    bool over;
    {
        std::lock_guard<std::mutex> g(a->lock);
        over = a->over;
    }
    if (over || instanceThreads.stopping()) box->close();
    int answer = platform::messageBox(box);
    {
        std::lock_guard<std::mutex> g(a->lock);
        a->box = nullptr;
        (answer == platform::IDOK ? a->close : a->keep) = true;
        a->changed.notify_all();
    }
    questionEnded(a);
}

bool allDigits(const char* text, int n) {
    for (int i = 0; i < n; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return n > 0;
}

// The reader decided without the person's answer: the question, open or still to show, is closed.
void closeQuestion(answers& a) {
    std::shared_ptr<platform::messageBoxRequest> box;
    {
        std::lock_guard<std::mutex> g(a.lock);
        a.over = true;
        box = a.box;
    }
    if (box) box->close();
}

// Tells the asking copy, before anything is freed, that this copy gives way. The word is in its reply
// mailslot's queue, or the copy no longer waits for it (the mailslot gone, or shut as it gave up): then
// this copy keeps the installation, so that the two never both end.
bool tellGivingWay(const std::string& replyName) {
    if (writeMailslot(replyName.c_str(), givesWayWord, givesWayLength)) {
        platform::notice("This console gives way to the copy that asked to take over, and ends.");
        return true;
    }
    printMessage("The copy that asked to take over (%s) no longer waits: this console keeps running.",
                 replyName.c_str());
    platform::notice("The copy that asked to take over no longer waits: this console keeps running.");
    gaveWay = false;
    return false;
}

// What a request names: the reply id of an asking copy, one of an older build, or nothing of ours.
enum requestKind { replyIdRequest, olderBuildRequest, noRequest };

requestKind kindOf(const char* text, int n) {
    if (n <= olderReplyIdDigits && allDigits(text, n)) return olderBuildRequest;
    bool ours = n == replyIdLength && std::string_view(text, size_t(n)).find_first_not_of(replyIdAlphabet) ==
                                          std::string_view::npos;
    if (ours || (n == previousReplyIdDigits && allDigits(text, n))) return replyIdRequest;
    return noRequest;
}

// The installation goes to one asking copy: every other request already queued is refused before
// anything is freed, and the mailslot takes no more, so that no other copy finds the mailslot free and
// takes it in place of the copy that was told it is its own. A copy that asks from here on finds nobody.
void refuseQueuedRequests() {
    platform::mailslot* slot = instanceMailslot.load();
    if (!slot) return;
    platform::mailslotRefuse(slot);
    char buffer[mailslotMaxMessage + 1];
    int n;
    while ((n = platform::mailslotRead(slot, buffer, mailslotMaxMessage, 0)) >= 0) {
        buffer[n] = 0;
        if (kindOf(buffer, n) == noRequest) continue;
        std::string replyName = std::string(replyMailslotPrefix) + buffer;
        printMessage("A take-over request (%s) came while this console gives way to another copy: refused.",
                     replyName.c_str());
        writeMailslot(replyName.c_str(), "kill", 4);
    }
}

// Gives way to the copy of `replyName` once it was told so (tellGivingWay); false when it no longer waits.
bool giveWay(const std::string& replyName) {
    if (!tellGivingWay(replyName)) return false;
    refuseQueuedRequests();
    return true;
}

// Serves one request; false when the reader must end.
bool serveRequest(const char* id) {
    std::string replyName = std::string(replyMailslotPrefix) + id;
    gaveWay = true;
    while (!mainWindowHandle.load())
        if (!instanceThreads.pause(100)) {
            giveWay(replyName);
            return false;
        }
    auto a = std::make_shared<answers>();
    {
        std::lock_guard<std::mutex> g(questionsLock);
        questions.insert(a);
    }
    if (!startThread([a] { askUserThread(a); })) {
        printMessage("_beginthread () failed.");
        gaveWay = false;
        questionEnded(a);
        return false;
    }
    bool keep;
    {
        std::unique_lock<std::mutex> lock(a->lock);
        // stopping() holds from the program's end on too, whose wake notifies `changed`.
        platform::activeClock().waitFor(lock, a->changed, questionWaitMs,
                                        [&] { return a->close || a->keep || instanceThreads.stopping(); });
        keep = a->keep && !a->close;
    }
    // The program ends meanwhile: the asking copy takes the mailslot over once it is freed (the question
    // closed as the console ends says nothing).
    if (instanceThreads.stopping()) {
        giveWay(replyName);
        return false;
    }
    if (keep) {
        gaveWay = false;
        writeMailslot(replyName.c_str(), "kill", 4);
        return true;
    }
    if (!giveWay(replyName)) {
        closeQuestion(*a);
        return true;
    }
    // The installation is the asking copy's from now on; this copy ends as on an end signal, without the
    // question about unsaved changes: its pages told, its viewers asked to close, its threads ended. It
    // frees the mailslot only once what a starting copy takes is free.
    requestProgramEnd();
    return false;
}

void readerThread() {
    for (;;) {
        char buffer[mailslotMaxMessage + 1] = {};
        int n = readNext(instanceMailslot, buffer);
        if (n < 0) return;
        if (n == 0) continue;
        requestKind kind = kindOf(buffer, n);
        if (kind == olderBuildRequest) {
            // Refused at once: that copy would take the word that this one gives way for a refusal too,
            // and both would end.
            printMessage("A copy of an older build asked to take over (%s%s): refused, as it cannot be "
                         "told that this console gives way.",
                         replyMailslotPrefix, buffer);
            writeMailslot((std::string(replyMailslotPrefix) + buffer).c_str(), "kill", 4);
            continue;
        }
        // Anything else names no reply mailslot of ours.
        if (kind == noRequest) {
            printMessage("Ignored a take-over request that is no reply id (%d bytes).", n);
            continue;
        }
        if (!serveRequest(buffer)) return;
    }
}

// The asking copy's side: what the running copy answered, once the wait has read it.
enum replyHeard { noReply, givesWay, refused };

// The running copy answers one request once; any other word comes from a stray writer. A word that this
// copy gives way wins over any other, as its sender frees the installation once it reached this copy.
int hear(int heard, const char* text, int n) {
    if (n <= 0) return heard;
    if (n == int(givesWayLength) && std::memcmp(text, givesWayWord, givesWayLength) == 0) return givesWay;
    return heard == noReply ? refused : heard;
}

// Watches the reply mailslot for the first word and tells the wait dialog, which reads it: this thread
// takes none (an empty message answers nothing and is dropped), so that every word is read once the
// mailslot takes no more.
void replyReaderThread() {
    for (;;) {
        platform::mailslot* slot = replyMailslot.load();
        if (!slot) {
            if (!instanceThreads.pause(100)) return;
            continue;
        }
        int n = platform::mailslotPeek(slot, platform::INFINITE_WAIT, instanceThreads.stopDescriptor());
        if (n < 0) return;
        if (n > 0) break;
        char empty;
        platform::mailslotRead(slot, &empty, sizeof empty, 0);
    }
    // A test build may hold the notice back, as a loaded machine may, to show that the wait decides
    // rightly on what came whenever it learns of it.
    if (uint32_t holdMs = platform::waitSettingMs("FDK_TEST_REPLY_NOTICE_WAIT_MS", 0))
        if (!instanceThreads.pause(holdMs)) return;
    // Posted: the dialog's thread may be joining this one (settleReply).
    if (HWND dialog = instanceWaitDialog.load()) platform::postMessage(dialog, takeOverReplyCame, 0, 0);
}

// The wait dialog's own state, on its thread.
bool settled = false;
int heardReply = noReply;

// Decides on the reply, once: the watcher is stopped, the reply mailslot takes nothing more, and every
// word sent before is read. A running copy told that its word arrived has given way, and this copy
// hears it; one whose word came later is told so by its failed send, and keeps the installation.
int settleReply() {
    if (settled) return heardReply;
    settled = true;
    instanceThreads.requestStop();
    instanceThreads.joinAll();
    if (platform::mailslot* slot = replyMailslot.load()) {
        platform::mailslotRefuse(slot);
        char buffer[mailslotMaxMessage] = {};
        int n;
        while ((n = platform::mailslotRead(slot, buffer, sizeof buffer, 0)) >= 0)
            heardReply = hear(heardReply, buffer, n);
    }
    return heardReply;
}

bool timedOut = false;
// Told that the running copy gives way; decided (the dialog ends, a box may be open on its way out).
bool toldGivesWay = false;
bool waitOver = false;

const char16_t refusedText[] =
    u"Другой пользователь отказался закрыть конфигуратор. Невозможно запустить приложение.";

// Ends the wait and the program's message handling.
void giveUp(HWND dialog) {
    waitOver = true;
    platform::postQuitMessage(0);
    platform::endDialog(dialog, 0);
}

void onReply(HWND dialog, int heard);

// The wait dialog's look for the freed instance mailslot; true when the wait ended. A console that gives
// way to another copy refuses this one before it frees the mailslot, so the refusal is already here
// when the mailslot is found free: once it has the mailslot, this copy decides on what came, and a
// refused copy lets the mailslot go at once, to the copy it was given to.
bool takeFreedMailslot(HWND dialog) {
    platform::mailslot* slot = nullptr;
    if (!createMailslot(slot, instanceMailslotName)) return false;
    if (settleReply() == refused) {
        platform::mailslotClose(slot);
        onReply(dialog, refused);
        return true;
    }
    instanceMailslot = slot;
    waitOver = true;
    platform::endDialog(dialog, 0);
    return true;
}

// Acts on the running copy's reply, once.
void onReply(HWND dialog, int heard) {
    if (waitOver) return;
    if (heard == refused) {
        waitOver = true; // the retry timer may tick while the box is open
        platform::messageBox(dialog, refusedText, u"Norvex", platform::MB_OK);
        giveUp(dialog);
    } else if (heard == givesWay && !toldGivesWay) {
        // The installation is this copy's: it waits for the mailslot as long as a console's end may take,
        // not the 31 s of an unanswered request.
        toldGivesWay = true;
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
    if (waitOver || takeFreedMailslot(dialog)) return;
    if (toldGivesWay) {
        printMessage("The console that gave way did not free the instance mailslot within %u s.",
                     handOverWaitMs / 1000);
        platform::messageBox(dialog, u"Невозможно запустить конфигуратор.", u"Ошибка", platform::MB_OK);
        giveUp(dialog);
        return;
    }
    int heard = settleReply();
    if (heard != noReply) {
        onReply(dialog, heard);
        return;
    }
    timedOut = true;
    waitOver = true;
    platform::endDialog(dialog, 0);
}

intptr_t waitDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case platform::WM_INITDIALOG: {
        instanceWaitDialog = dialog;
        std::string id = instance_makeReplyId();
        std::string replyName = std::string(replyMailslotPrefix) + id;
        platform::mailslot* slot = nullptr;
        bool ok = !id.empty() && createMailslot(slot, replyName.c_str());
        // A reply mailslot too long for the installation folder is told as such, and no request is sent.
        size_t excess = ok || id.empty() ? 0 : platform::mailslotNameExcess(replyName.c_str());
        if (ok) {
            replyMailslot = slot;
            if (!startThread(replyReaderThread)) {
                printMessage("_beginthread () failed. Error %d", errno);
                platform::requestExit(1);
                giveUp(dialog);
                return 1;
            }
            ok = writeMailslot(instanceMailslotName, id.data(), uint32_t(id.size()));
        }
        if (ok) {
            platform::setTimer(dialog, retryTimer, 1000);
            platform::setTimer(dialog, giveUpTimer, 31000);
            platform::notice("Asked the running console to give way; waiting up to 31 seconds for its answer.");
        } else {
            platform::messageBox(nullptr, cannotStartText(excess).c_str(), u"Ошибка", platform::MB_OK);
            giveUp(dialog);
        }
        return 1;
    }
    case platform::WM_TIMER:
        if (wParam == retryTimer) {
            if (!waitOver) takeFreedMailslot(dialog);
        } else if (wParam == giveUpTimer) {
            onGiveUpTimer(dialog);
        }
        return 1;
    case takeOverReplyCame:
        onReply(dialog, settleReply());
        return 1;
    case platform::WM_COMMAND:
        if (waitOver) return 1;
        // Leaving, this copy takes no more words: a running copy told nothing keeps running. One that was
        // told its word arrived has given way, so a "yield" that came wins: the installation is this
        // copy's, and it waits for it as it would have without the Esc.
        if (settleReply() == givesWay) {
            onReply(dialog, givesWay);
            return 1;
        }
        giveUp(dialog);
        return 1;
    }
    return 0;
}

} // namespace

bool writeMailslot(const char* name, const void* bytes, uint32_t count) {
    // One write that does not wait: a full queue is a failed write, as a reader that takes nothing is.
    if (platform::mailslotWrite(name, bytes, count, 0)) return true;
    int error = errno;
    if (error == ENOENT || error == ECONNREFUSED || error == EINVAL)
        printMessage("Failed to open file %s. Error %d", name, error);
    else
        printMessage("Error writing to mailslot %d", error);
    return false;
}

std::string instance_makeReplyId() {
    // A byte names a character by its remainder; the bytes past the last whole round of the alphabet are
    // passed over, so that every character is as likely.
    constexpr unsigned alphabetSize = sizeof replyIdAlphabet - 1;
    constexpr unsigned evenBelow = 256 / alphabetSize * alphabetSize;
    std::string id;
    while (id.size() < size_t(replyIdLength)) {
        uint8_t drawn[2 * replyIdLength];
        if (!platform::systemRandomBytes(drawn, sizeof drawn)) {
            printMessage("No reply id: the system's random source failed. Error %d", errno);
            return {};
        }
        for (uint8_t byte : drawn)
            if (byte < evenBelow && id.size() < size_t(replyIdLength)) id += replyIdAlphabet[byte % alphabetSize];
    }
    return id;
}

bool instance_startListener() {
    gaveWay = false;
    if (startThread(readerThread)) return true;
    printMessage("_beginthread () failed. Error %d", errno);
    return false;
}

bool instance_gaveWay() {
    return gaveWay.load();
}

void instance_closeMailslot() {
    instanceThreads.requestStop();
    wakeQuestions(true);
    instanceThreads.joinAll();
    closeOwned(instanceMailslot);
}

bool instance_askTakeOver() {
    if (platform::messageBox(nullptr,
                             u"Конфигуратор уже запущен на этом сервере. \nЕсли вы продолжите, другой "
                             u"пользователь должен будет закрыть приложение. \nПродолжить?",
                             u"Norvex", platform::MB_YESNO) != platform::IDYES)
        return false;
    timedOut = false;
    toldGivesWay = false;
    waitOver = false;
    settled = false;
    heardReply = noReply;
    platform::dialogTemplate wait{u"Внимание", u"Пожалуйста, ждите ответа другой стороны...", 230, 75};
    platform::dialogBox(nullptr, wait, waitDialogProc, 0);
    instanceWaitDialog = nullptr;
    instanceThreads.requestStop();
    instanceThreads.joinAll();
    closeOwned(replyMailslot);
    if (instanceMailslot.load()) {
        platform::notice("This console took over the installation.");
        return true;
    }
    if (timedOut) platform::messageBox(nullptr, refusedText, u"Norvex", platform::MB_OK);
    return false;
}
