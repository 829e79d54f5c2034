/*
 * Builds each log record as one heap block of header, text and a closing 0, and hands its pointer
 * to the log window in a posted message. The file also keeps a running weight of the records still
 * queued there. postLoggingRecord adds a record's weight before posting it, and the window's call
 * to loggingRecordTaken subtracts it again. A sender on another thread sleeps while that weight is
 * at or above the limit. It wakes when the weight drops below half, at program end, or after one
 * second.
 */
#include "loggingRecord.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "allocator.h"
#include "programEnd.h"
#include "programLog.h"
#include "textConversions.h"
#include "window.h"

#include "appMessage.h"

std::atomic<HWND> logWindowHandle{nullptr};

namespace {

// The weight of the records posted to the log window and not yet taken from its queue.
std::atomic<uint32_t> queuedWeight{0};
// Every notifier takes this lock briefly before notify_all. A sender that has just tested its
// predicate under the lock is then already asleep and cannot miss the wake.
std::mutex queueLock;
std::condition_variable queueRoom;

// The kind byte picks the header size, and any kind but 2 counts as the 6-byte address header. The
// weight is the text length up to its first 0 plus the fixed share, e.g. a MAC record of "hello"
// weighs 5 + 64 = 69.
uint32_t weightOf(const uint8_t* record) {
    size_t header = record[0] == loggingRecordByMac ? loggingRecordMacHeader : loggingRecordAddressHeader;
    return uint32_t(strlen(reinterpret_cast<const char*>(record) + header)) + loggingRecordWeight;
}

} // namespace

namespace {

constexpr const char* moduleName = "logging";

// Allocates header + n + 1 bytes, copies the text after the header and ends it with 0; the caller
// fills the header.
uint8_t* newRecord(size_t header, const char* bytes, size_t n) {
    auto* record = static_cast<uint8_t*>(fdkheap::allocate(header + n + 1));
    if (!record) {
        internalError(moduleName, __LINE__);
        return nullptr;
    }
    if (n) std::memcpy(record + header, bytes, n);
    record[header + n] = 0;
    return record;
}

} // namespace

uint8_t* newAddressRecord(uint8_t source, uint32_t ip, const char* bytes, size_t n) {
    uint8_t* record = newRecord(loggingRecordAddressHeader, bytes, n);
    if (!record) return nullptr;
    record[0] = loggingRecordByAddress;
    record[1] = source;
    std::memcpy(record + 2, &ip, 4);
    return record;
}

uint8_t* newMacRecord(const MAC& mac, const char* bytes, size_t n) {
    uint8_t* record = newRecord(loggingRecordMacHeader, bytes, n);
    if (!record) return nullptr;
    record[0] = loggingRecordByMac;
    std::memcpy(record + 1, mac.bytes, 6);
    return record;
}

bool postLoggingRecord(uint8_t* record) {
    if (!record) return false;
    HWND window = logWindowHandle.load();
    // Never waits on the window's own thread, which is the thread that empties the queue.
    if (window && queuedWeight >= loggingQueueWeight && !platform::isWindowOnThisThread(window)) {
        // The program's end wakes the wait: the window may never take its records again.
        static const bool endWakes = (platform::onProgramEnd([] {
                                          { std::lock_guard<std::mutex> g(queueLock); }
                                          queueRoom.notify_all();
                                      }),
                                      true);
        (void)endWakes;
        std::unique_lock<std::mutex> guard(queueLock);
        queueRoom.wait_for(guard, std::chrono::seconds(1),
                           [] { return queuedWeight < loggingQueueWeight / 2 || platform::programEnding(); });
    }
    // Counted before the post, because the window may take the record at once and must not
    // subtract a weight not yet added.
    queuedWeight += weightOf(record);
    if (window && platform::postMessage(window, logRecord, 0, reinterpret_cast<LPARAM>(record))) return true;
    loggingRecordTaken(record);
    fdkheap::release(record);
    return false;
}

void loggingRecordTaken(const uint8_t* record) {
    uint32_t weight = weightOf(record);
    uint32_t before = queuedWeight.load();
    // A window made after records were posted to an earlier one starts from 0: never below it.
    while (!queuedWeight.compare_exchange_weak(before, before > weight ? before - weight : 0)) {}
    // Wakes waiters only when this take crosses the half mark (49152): going from 50000 to 49000
    // wakes them, going from 40000 to 39000 does not.
    if (before >= loggingQueueWeight / 2 && before - weight < loggingQueueWeight / 2) {
        std::lock_guard<std::mutex> guard(queueLock);
        queueRoom.notify_all();
    }
}

void loggingRecordsReset() {
    std::lock_guard<std::mutex> guard(queueLock);
    queuedWeight = 0;
    queueRoom.notify_all();
}

bool logging_postTerminalLine(const MAC& mac, const char* bytes, size_t n) {
    return postLoggingRecord(newMacRecord(mac, bytes, n));
}

bool logging_postTerminalLineW(const MAC& mac, const char16_t* text) {
    size_t units = 0;
    while (text && text[units])
        ++units;
    // A null text counts as 0 units and posts an empty line. Each unit takes at most 3 bytes plus
    // a final 0, so 4 units need 13 bytes; the record copies the text, so the buffer is freed
    // here.
    auto* utf8 = static_cast<char*>(fdkheap::allocate(units * 3 + 1));
    if (!utf8) {
        internalError(moduleName, __LINE__);
        return false;
    }
    size_t n = 0;
    for (size_t i = 0; i < units; ++i)
        n += static_cast<size_t>(utf8EncodeUnit(text[i], utf8 + n));
    bool posted = logging_postTerminalLine(mac, utf8, n);
    fdkheap::release(utf8);
    return posted;
}
