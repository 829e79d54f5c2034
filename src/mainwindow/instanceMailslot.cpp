#include "instanceMailslot.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "appMessage.h"
#include "clock.h"
#include "desktop.h"
#include "programLog.h"
#include "random.h"
#include "resourceDialog.h"
#include "systemHandles.h"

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

void closeOwned(readSlot& r) {
    if (platform::mailslot* s = r.slot.exchange(nullptr)) platform::mailslotClose(s);
}

// Asks the slot's reader to close it and waits (real time, bounded) until it has.
void requestClose(readSlot& r) {
    if (!r.slot.load()) return;
    r.stop = true;
    platform::mailslotWrite(r.name.c_str(), "", 0);
    for (int i = 0; i < 200 && r.slot.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The "close" and "keep" answers of one request, shared by the reader and the question thread,
// which may answer after the reader stopped waiting.
struct answers {
    std::mutex lock;
    std::condition_variable changed;
    bool close = false;
    bool keep = false;
};

bool startThread(void* (*fn)(void*), void* arg) {
    pthread_t thread;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    int error = pthread_create(&thread, &attributes, fn, arg);
    pthread_attr_destroy(&attributes);
    errno = error;
    return error == 0;
}

void* askUserThread(void* arg) {
    std::unique_ptr<std::shared_ptr<answers>> holder(static_cast<std::shared_ptr<answers>*>(arg));
    std::shared_ptr<answers> a = *holder;
    int answer = platform::messageBox(nullptr,
                                      u"Получен запрос закрыть конфигуратор.\n Нажмите OK, чтобы закрыть "
                                      u"конфигуратор, или Отмена, чтобы продолжить работу.\n Иначе через 30 "
                                      u"секунд приложение будет закрыто.",
                                      u"Norvex", platform::MB_OKCANCEL);
    std::lock_guard<std::mutex> g(a->lock);
    (answer == platform::IDOK ? a->close : a->keep) = true;
    a->changed.notify_all();
    return nullptr;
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
    if (!startThread(askUserThread, new std::shared_ptr<answers>(a))) {
        printMessage("_beginthread () failed.");
        return false;
    }
    bool keep;
    {
        std::unique_lock<std::mutex> lock(a->lock);
        platform::activeClock().waitFor(lock, a->changed, questionWaitMs,
                                        [&] { return a->close || a->keep; });
        keep = a->keep && !a->close;
    }
    if (keep) {
        std::string name = std::string(replyPrefix) + id;
        writeMailslot(name.c_str(), "kill", 4);
        return true;
    }
    closeOwned(instanceReader);
    if (HWND main = mainWindowHandle.load()) platform::sendMessage(main, quitNow, 0, 0);
    return false;
}

void* readerThread(void*) {
    for (;;) {
        platform::mailslot* slot = instanceReader.slot.load();
        if (!slot) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        char buffer[mailslotMaxMessage + 1] = {};
        int n = platform::mailslotRead(slot, buffer, mailslotMaxMessage, platform::INFINITE_WAIT);
        if (instanceReader.stop) {
            closeOwned(instanceReader);
            return nullptr;
        }
        if (n < 0) return nullptr;
        if (n == 0) continue;
        if (!isReplyId(buffer, n)) {
            printMessage("Ignored a take-over request that is no reply id (%d bytes).", n);
            continue;
        }
        if (!serveRequest(buffer)) return nullptr;
    }
}

void* replyReaderThread(void*) {
    for (;;) {
        platform::mailslot* slot = replyReader.slot.load();
        if (!slot) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        char buffer[mailslotMaxMessage] = {};
        int n = platform::mailslotRead(slot, buffer, mailslotMaxMessage, platform::INFINITE_WAIT);
        if (replyReader.stop || n < 0) {
            closeOwned(replyReader);
            return nullptr;
        }
        if (n == 0) continue;
        closeOwned(replyReader);
        if (HWND dialog = instanceWaitDialog.load()) platform::sendMessage(dialog, takeOverRefused, 0, 0);
        return nullptr;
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
            if (!startThread(replyReaderThread, nullptr)) {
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
    if (startThread(readerThread, nullptr)) return true;
    printMessage("_beginthread () failed. Error %d", errno);
    return false;
}

void instance_closeMailslot() {
    requestClose(instanceReader);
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
    if (instanceMailslot.load()) return true;
    if (timedOut) platform::messageBox(nullptr, refusedText, u"Norvex", platform::MB_OK);
    return false;
}
