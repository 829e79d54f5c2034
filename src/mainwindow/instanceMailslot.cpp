#include "instanceMailslot.h"

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <unistd.h>
#include <memory>
#include <mutex>
#include <set>

#include "appMessage.h"
#include "clock.h"
#include "desktop.h"
#include "mainWindow.h"
#include "programEnd.h"
#include "programLog.h"
#include "systemHandles.h"

std::atomic<platform::mailslot*> instanceMailslot{nullptr};

namespace {

constexpr uint32_t questionWaitMs = 30000;

// This copy gives way to another: from a request's arrival until its person keeps the console or the
// asking copy is found to wait no more. An end meanwhile, whatever set it, leaves the installation to the
// asking copy, which takes the mailslot once this copy has let it go.
std::atomic<bool> gaveWay{false};
// The writing end of the pipe handed over with the word that this copy gives way, -1 while there is none:
// closed once this copy has let go of what a starting copy takes, which tells the copy given the
// installation to start.
std::atomic<int> handOverEnd{-1};

platform::workerThreads& threads() {
    return takeOverThreads();
}

// One message of the instance mailslot, waiting for the mailslot to be made first: its length, or -1
// once the mailslot is closed, the group is asked to stop or the program ends.
int readRequest(char* buffer) {
    for (;;) {
        if (platform::mailslot* s = instanceMailslot.load())
            return platform::mailslotRead(s, buffer, mailslotMaxMessage, platform::INFINITE_WAIT,
                                          threads().stopDescriptor());
        if (!threads().pause(100)) return -1;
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

void askUserThread(const std::shared_ptr<answers>& a) {
    auto box = std::make_shared<platform::messageBoxRequest>(
        nullptr,
        u"Получен запрос закрыть конфигуратор.\n Нажмите OK, чтобы закрыть "
        u"конфигуратор, или Отмена, чтобы продолжить работу.\n Иначе через 30 "
        u"секунд приложение будет закрыто.",
        u"Norvex", platform::MB_OKCANCEL, /*closesAtTimeLimit=*/true);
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
    if (over || threads().stopping()) box->close();
    int answer = platform::messageBox(box);
    {
        std::lock_guard<std::mutex> g(a->lock);
        a->box = nullptr;
        (answer == platform::IDOK ? a->close : a->keep) = true;
        a->changed.notify_all();
    }
    questionEnded(a);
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

// Tells the asking copy, before this copy lets go of anything, that it gives way. The word is in its reply
// mailslot's queue, or the copy no longer waits for it (the mailslot gone, or shut as it gave up): then
// this copy keeps the installation, so that the two never both end.
bool tellGivingWay(const std::string& id) {
    // The word carries the installation: the name's hold and the pipe that tells when to start. Without a
    // pipe it carries nothing, and the asking copy takes the mailslot once it is freed.
    int ends[2] = {-1, -1};
    platform::mailslot* slot = instanceMailslot.load();
    bool handing = slot && pipe2(ends, O_CLOEXEC) == 0;
    int handed[handOverDescriptors] = {handing ? platform::mailslotNameHold(slot) : -1, ends[0]};
    bool told = answerRequest(id, givesWayWord, handed, handing ? handOverDescriptors : 0);
    if (handing) close(ends[0]);
    if (told) {
        handOverEnd = handing ? ends[1] : -1;
        platform::notice("This console gives way to the copy that asked to take over, and ends.");
        return true;
    }
    if (handing) close(ends[1]);
    printMessage("The copy that asked to take over (%s%s) no longer waits: this console keeps running.",
                 replyMailslotPrefix, id.c_str());
    platform::notice("The copy that asked to take over no longer waits: this console keeps running.");
    gaveWay = false;
    return false;
}

// The installation goes to one asking copy: every other request already queued is refused before
// anything is let go, and the mailslot takes no more, so that those copies are told at once, and none
// takes the name in place of the copy it was given to should it be freed (a word that carried no hold).
// A copy that asks from here on finds nobody.
void refuseQueuedRequests() {
    platform::mailslot* slot = instanceMailslot.load();
    if (!slot) return;
    platform::mailslotRefuse(slot);
    char buffer[mailslotMaxMessage + 1];
    int n;
    while ((n = platform::mailslotRead(slot, buffer, mailslotMaxMessage, 0)) >= 0) {
        if (kindOf(buffer, n) == requestKind::none) continue;
        buffer[n] = 0;
        printMessage("A take-over request (%s%s) came while this console gives way to another copy: refused.",
                     replyMailslotPrefix, buffer);
        answerRequest(buffer, refusesWord);
    }
}

// Gives way to the copy of `id` once it was told so (tellGivingWay); false when it no longer waits.
bool giveWay(const std::string& id) {
    if (!tellGivingWay(id)) return false;
    refuseQueuedRequests();
    return true;
}

// Serves one request; false when the reader must end.
bool serveRequest(const std::string& id) {
    gaveWay = true;
    while (!mainWindowHandle.load())
        if (!threads().pause(100)) {
            giveWay(id);
            return false;
        }
    auto a = std::make_shared<answers>();
    {
        std::lock_guard<std::mutex> g(questionsLock);
        questions.insert(a);
    }
    if (!threads().start([a] { askUserThread(a); })) {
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
                                        [&] { return a->close || a->keep || threads().stopping(); });
        keep = a->keep && !a->close;
    }
    // The program ends meanwhile: the asking copy takes the mailslot over once it is let go (the question
    // closed as the console ends says nothing).
    if (threads().stopping()) {
        giveWay(id);
        return false;
    }
    if (keep) {
        gaveWay = false;
        answerRequest(id, refusesWord);
        platform::notice("This console keeps running; the copy that asked to take over is refused.");
        return true;
    }
    if (!giveWay(id)) {
        closeQuestion(*a);
        return true;
    }
    // The installation is the asking copy's from now on; this copy ends as on an end signal, without the
    // question about unsaved changes: its pages told, its viewers asked to close, its threads ended. It
    // lets the mailslot go only once what a starting copy takes is free.
    requestProgramEnd();
    return false;
}

void readerThread() {
    for (;;) {
        char buffer[mailslotMaxMessage + 1] = {};
        int n = readRequest(buffer);
        if (n < 0) return;
        if (n == 0) continue;
        requestKind kind = kindOf(buffer, n);
        if (kind == requestKind::olderBuild) {
            // Refused at once: that copy would take the word that this one gives way for a refusal too,
            // and both would end.
            printMessage("A copy of an older build asked to take over (%s%s): refused, as it cannot be "
                         "told that this console gives way.",
                         replyMailslotPrefix, buffer);
            answerRequest(buffer, refusesWord);
            continue;
        }
        // Anything else names no reply mailslot of ours.
        if (kind == requestKind::none) {
            printMessage("Ignored a take-over request that is no reply id (%d bytes).", n);
            continue;
        }
        if (!serveRequest(buffer)) return;
    }
}

} // namespace

bool instance_startListener() {
    gaveWay = false;
    if (threads().start(readerThread)) return true;
    printMessage("_beginthread () failed. Error %d", errno);
    return false;
}

bool instance_gaveWay() {
    return gaveWay.load();
}

void instance_closeMailslot() {
    threads().requestStop();
    wakeQuestions(true);
    threads().joinAll();
    platform::mailslot* slot = instanceMailslot.exchange(nullptr);
    // Given to another copy, the name is never free: that copy holds it already, and starts once the
    // pipe's end closes.
    if (int end = handOverEnd.exchange(-1); end >= 0) {
        platform::mailslotHandOff(slot);
        close(end);
    } else if (slot) {
        platform::mailslotClose(slot);
    }
}
