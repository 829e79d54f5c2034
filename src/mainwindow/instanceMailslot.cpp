#include "instanceMailslot.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "appMessage.h"
#include "clock.h"
#include "desktop.h"
#include "programLog.h"
#include "random.h"
#include "resourceDialog.h"
#include "systemHandles.h"
#include "workerThreads.h"

std::atomic<platform::mailslot*> instanceMailslot{nullptr};
std::atomic<HWND> instanceWaitDialog{nullptr};

namespace {

constexpr uint32_t questionWaitMs = 30000;
constexpr platform::UINT_PTR retryTimer = 1;
constexpr platform::UINT_PTR giveUpTimer = 2;
constexpr char replyPrefix[] = "\\\\.\\mailslot\\FDK_";

// A mailslot that one reader thread reads and is the only one to close: another thread asks it to
// by setting `stop` and waking it with an empty message, so no handle is closed under a read.
struct readSlot {
    std::atomic<platform::mailslot*>& slot;
    std::atomic<bool> stop{false};
    std::string name;
};

readSlot instanceReader{instanceMailslot, {}, instanceMailslotName};
std::atomic<platform::mailslot*> replyMailslot{nullptr};
readSlot replyReader{replyMailslot, {}, {}};

// The readers of both copies and the question threads, so that the program can end them.
platform::workerThreads& instanceThreads = *new platform::workerThreads;

void closeOwned(readSlot& r) {
    if (platform::mailslot* s = r.slot.exchange(nullptr)) platform::mailslotClose(s);
}

// Asks the slot's reader to close it; the reader's thread ends then.
void requestClose(readSlot& r) {
    r.stop = true;
    // Without waiting for room: a full queue wakes the reader as well, and it looks at `stop` after each
    // message.
    if (r.slot.load()) platform::mailslotWrite(r.name.c_str(), "", 0, 0);
}

// The "close" and "keep" answers of one request, shared by the reader and the question thread,
// which may answer after the reader stopped waiting; and the question's box while it is open.
struct answers {
    std::mutex lock;
    std::condition_variable changed;
    bool close = false;
    bool keep = false;
    std::shared_ptr<platform::messageBoxRequest> box;
};

// The requests whose reader or question thread is still under way, so that the end of the program can
// wake the reader from its wait for an answer and close the question's box.
std::mutex questionsLock;
std::set<std::shared_ptr<answers>> questions;

void questionEnded(const std::shared_ptr<answers>& a) {
    std::lock_guard<std::mutex> g(questionsLock);
    questions.erase(a);
}

void endQuestions() {
    std::lock_guard<std::mutex> g(questionsLock);
    for (const std::shared_ptr<answers>& a : questions) {
        std::shared_ptr<platform::messageBoxRequest> box;
        {
            std::lock_guard<std::mutex> answerGuard(a->lock);
            box = a->box;
            a->changed.notify_all();
        }
        if (box) box->close();
    }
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
    // A program that ends meanwhile closes the box: the reader has given up on the answer by then.
    if (instanceReader.stop) box->close();
    int answer = platform::messageBox(box);
    {
        std::lock_guard<std::mutex> g(a->lock);
        a->box = nullptr;
        (answer == platform::IDOK ? a->close : a->keep) = true;
        a->changed.notify_all();
    }
    questionEnded(a);
}

// A request is the asking copy's reply id: one to four decimal digits. Anything else names no reply
// mailslot of ours and is ignored.
bool isReplyId(const char* text, int n) {
    if (n < 1 || n > 4) return false;
    for (int i = 0; i < n; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// Serves one request; false when the reader must end.
bool serveRequest(const char* id) {
    while (!mainWindowHandle.load()) {
        if (instanceReader.stop) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    auto a = std::make_shared<answers>();
    {
        std::lock_guard<std::mutex> g(questionsLock);
        questions.insert(a);
    }
    if (!startThread([a] { askUserThread(a); })) {
        printMessage("_beginthread () failed.");
        questionEnded(a);
        return false;
    }
    bool keep;
    {
        std::unique_lock<std::mutex> lock(a->lock);
        platform::activeClock().waitFor(lock, a->changed, questionWaitMs,
                                        [&] { return a->close || a->keep || instanceReader.stop; });
        keep = a->keep && !a->close;
    }
    // The program ends meanwhile (its question declined then says nothing): the asking copy takes the
    // mailslot over once it is closed.
    if (instanceReader.stop || platform::modalWaitsEnded()) return false;
    if (keep) {
        std::string name = std::string(replyPrefix) + id;
        writeMailslot(name.c_str(), "kill", 4);
        return true;
    }
    closeOwned(instanceReader);
    if (HWND main = mainWindowHandle.load()) platform::sendMessage(main, quitNow, 0, 0);
    return false;
}

void readerThread() {
    for (;;) {
        if (instanceReader.stop) {
            closeOwned(instanceReader);
            return;
        }
        platform::mailslot* slot = instanceReader.slot.load();
        if (!slot) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        char buffer[mailslotMaxMessage + 1] = {};
        int n = platform::mailslotRead(slot, buffer, mailslotMaxMessage, platform::INFINITE_WAIT);
        if (instanceReader.stop) {
            closeOwned(instanceReader);
            return;
        }
        if (n < 0) return;
        if (n == 0) continue;
        if (!isReplyId(buffer, n)) {
            printMessage("Ignored a take-over request that is no reply id (%d bytes).", n);
            continue;
        }
        if (!serveRequest(buffer)) {
            if (instanceReader.stop) closeOwned(instanceReader);
            return;
        }
    }
}

void replyReaderThread() {
    for (;;) {
        platform::mailslot* slot = replyReader.slot.load();
        if (replyReader.stop || !slot) {
            if (replyReader.stop) {
                closeOwned(replyReader);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        char buffer[mailslotMaxMessage] = {};
        int n = platform::mailslotRead(slot, buffer, mailslotMaxMessage, platform::INFINITE_WAIT);
        if (replyReader.stop || n < 0) {
            closeOwned(replyReader);
            return;
        }
        if (n == 0) continue;
        closeOwned(replyReader);
        if (HWND dialog = instanceWaitDialog.load()) platform::sendMessage(dialog, takeOverRefused, 0, 0);
        return;
    }
}

bool timedOut = false;

const char16_t refusedText[] =
    u"Другой пользователь отказался закрыть конфигуратор. Невозможно запустить приложение.";

// Ends the wait and the program's message handling.
void giveUp(HWND dialog) {
    platform::postQuitMessage(0);
    platform::endDialog(dialog, 0);
}

intptr_t waitDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case platform::WM_INITDIALOG: {
        instanceWaitDialog = dialog;
        std::string id = instance_makeReplyId();
        replyReader.name = std::string(replyPrefix) + id;
        replyReader.stop = false;
        platform::mailslot* slot = nullptr;
        bool ok = createMailslot(slot, replyReader.name.c_str());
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
        } else {
            platform::messageBox(nullptr, u"Невозможно запустить конфигуратор.", u"Ошибка", platform::MB_OK);
            giveUp(dialog);
        }
        return 1;
    }
    case platform::WM_TIMER:
        if (wParam == retryTimer) {
            platform::mailslot* slot = nullptr;
            if (createMailslot(slot, instanceMailslotName)) {
                instanceMailslot = slot;
                platform::endDialog(dialog, 0);
            }
        } else if (wParam == giveUpTimer) {
            timedOut = true;
            platform::endDialog(dialog, 0);
        }
        return 1;
    case takeOverRefused:
        platform::messageBox(dialog, refusedText, u"Norvex", platform::MB_OK);
        giveUp(dialog);
        return 1;
    case platform::WM_COMMAND:
        giveUp(dialog);
        return 1;
    }
    return 0;
}

} // namespace

bool writeMailslot(const char* name, const void* bytes, uint32_t count) {
    if (platform::mailslotWrite(name, bytes, count)) return true;
    int error = errno;
    if (error == ENOENT || error == ECONNREFUSED || error == EINVAL)
        printMessage("Failed to open file %s. Error %d", name, error);
    else
        printMessage("Error writing to mailslot %d", error);
    return false;
}

std::string instance_makeReplyId() {
    platform::seedRandom(uint32_t(platform::systemTimeMs() / 1000));
    return std::to_string(platform::nextRandom() >> 4);
}

bool instance_startListener() {
    instanceReader.stop = false;
    if (startThread(readerThread)) return true;
    printMessage("_beginthread () failed. Error %d", errno);
    return false;
}

void instance_closeMailslot() {
    requestClose(instanceReader);
    endQuestions();
    instanceThreads.joinAll();
    // Without a reader (it was never started or has ended) the handle is closed here.
    closeOwned(instanceReader);
}

bool instance_askTakeOver() {
    if (platform::messageBox(nullptr,
                             u"Конфигуратор уже запущен на этом сервере. \nЕсли вы продолжите, другой "
                             u"пользователь должен будет закрыть приложение. \nПродолжить?",
                             u"Norvex", platform::MB_YESNO) != platform::IDYES)
        return false;
    timedOut = false;
    platform::dialogTemplate wait{u"Внимание", u"Пожалуйста, ждите ответа другой стороны...", 230, 75};
    platform::dialogBox(nullptr, wait, waitDialogProc, 0);
    instanceWaitDialog = nullptr;
    requestClose(replyReader);
    instanceThreads.joinAll();
    closeOwned(replyReader);
    if (instanceMailslot.load()) return true;
    if (timedOut) platform::messageBox(nullptr, refusedText, u"Norvex", platform::MB_OK);
    return false;
}
