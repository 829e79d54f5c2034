#include "announceListener.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "allocator.h"
#include "appMessage.h"
#include "clock.h"
#include "fstream.h"
#include "netInterfaces.h"
#include "programEnd.h"
#include "programLog.h"
#include "terminalID.h"
#include "udpHello.h"
#include "workerThreads.h"

namespace {

constexpr const char* fdkModule = "fdku";

constexpr uint32_t receiveErrorPauseMs = 100;
// A copy that took over from another may find the port still held while that copy ends.
constexpr uint32_t heldPortWaitMs = 10000;
constexpr uint32_t heldPortLookMs = 200;

// Each merge waits for its identity files to reach the disk (every whole-file save is synced before it
// replaces the old file): one terminal after another, a boot storm of a full fleet would take seconds.
// The listener parses and checks each datagram and hands it to one of these threads, always the same
// one for a MAC, so that one terminal's announcements are merged in the order they came.
constexpr uint32_t mergeThreadCount = 64;
constexpr size_t mergeQueueLimit = 2048; // a full queue holds the listener back; the socket buffers

struct mergeQueue {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<udpHello> waiting;
    bool stopping = false;
};
// Never destroyed: a thread still running when the process ends must find its queue.
mergeQueue* const mergeQueues = new mergeQueue[mergeThreadCount];

// Once the program's end has come, no merge takes another announcement (each merge may ask the DHCP
// service for its leases), and the listener no longer waits for room in a queue.
const bool mergesEndWithProgram = (platform::onProgramEnd([] {
                                       for (uint32_t i = 0; i < mergeThreadCount; ++i) {
                                           { std::lock_guard<std::mutex> guard(mergeQueues[i].lock); }
                                           mergeQueues[i].changed.notify_all();
                                       }
                                   }),
                                   true);

bool ending(const mergeQueue& queue) {
    return queue.stopping || platform::programEnding();
}

// The listener and the merge threads, ended together before the socket is closed. From the program's
// end on the listener reads no more datagrams.
platform::workerThreads& discoveryThreads = *new platform::workerThreads(platform::workerThreads::withProgram);

// Once a terminal has announced itself signed, the signature can still be cut off its datagrams (it
// is optional): an unsigned announcement then only shows the terminal is there, and changes none of
// what the signed ones stated.
bool mayChangeIdentity(const terminalID& stored, const udpHello& hello) {
    return hello.isSigned || !stored.isNorvex;
}

} // namespace

void sendMacToMainWindow(unsigned message, const MAC& mac) {
    // Once the program's end is asked, the window has no use for notices, and the window's thread serves
    // every sent message before the end, which is posted: senders that went on would hold it back for as
    // long as terminals announce. What a notice reports is on the disk already.
    if (platform::programEnding()) return;
    auto* copy = static_cast<uint8_t*>(fdkheap::allocate(6));
    if (!copy) {
        FDK_INTERNAL_ERROR();
        return;
    }
    memcpy(copy, mac.bytes, 6);
    HWND window = mainWindowHandle.load();
    if (!window || !platform::isWindow(window)) {
        fdkheap::release(copy);
        return;
    }
    platform::sendMessage(window, message, 0, reinterpret_cast<LPARAM>(copy));
}

namespace {

// Parses one datagram; a malformed one is an internal error, a bad signature only its log line.
bool parseAnnounce(const uint8_t* data, uint32_t length, uint32_t source, udpHello& hello) {
    hello.ip = source;
    hello.platform = 1;
    if (hello.readUdpHello(data, length)) return true;
    if (!hello.badSignature) FDK_INTERNAL_ERROR();
    return false;
}

void mergeAnnounce(const udpHello& hello);

void mergeThread(mergeQueue* queue) {
    for (;;) {
        udpHello hello;
        {
            std::unique_lock<std::mutex> guard(queue->lock);
            queue->changed.wait(guard, [queue] { return ending(*queue) || !queue->waiting.empty(); });
            // Announcements still waiting at the end are dropped: the terminals repeat them.
            if (ending(*queue)) return;
            hello = queue->waiting.front();
            queue->waiting.pop_front();
        }
        queue->changed.notify_all();
        mergeAnnounce(hello);
    }
}

void queueForMerge(const udpHello& hello) {
    uint32_t h = 0;
    for (uint8_t b : hello.mac.bytes)
        h = h * 31 + b;
    mergeQueue& queue = mergeQueues[h % mergeThreadCount];
    {
        std::unique_lock<std::mutex> guard(queue.lock);
        queue.changed.wait(guard, [&queue] { return ending(queue) || queue.waiting.size() < mergeQueueLimit; });
        if (ending(queue)) return;
        queue.waiting.push_back(hello);
    }
    queue.changed.notify_all();
}

bool startMergeThreads() {
    for (uint32_t i = 0; i < mergeThreadCount; ++i) {
        mergeQueue* queue = &mergeQueues[i];
        {
            std::lock_guard<std::mutex> guard(queue->lock);
            queue->stopping = false;
            queue->waiting.clear();
        }
        if (!discoveryThreads.start([queue] { mergeThread(queue); })) return false;
    }
    return true;
}

void mergeAnnounce(const udpHello& hello) {
    terminalID id(hello.mac);
    id.load();
    if (mayChangeIdentity(id, hello)) {
        id.updateFromHello(hello.tag1Address, hello.ip, hello.host, hello.version, uint32_t(hello.platform));
        if (hello.isSigned) id.isNorvex = 1;
        if (hello.lastlogin[0]) {
            memcpy(id.lastlogin, hello.lastlogin, 63 * sizeof(char16_t));
            id.lastlogin[63] = 0;
        }
    }
    if (!id.save()) {
        FDK_INTERNAL_ERROR();
        return;
    }
    sendMacToMainWindow(terminalNotice, hello.mac);
}

} // namespace

void handleAnnounce(const uint8_t* data, uint32_t length, uint32_t source) {
    udpHello hello;
    if (parseAnnounce(data, length, source, hello)) mergeAnnounce(hello);
}

namespace {

// Waits for the port that another socket held at the start, within heldPortWaitMs, then sends the first
// probe. False when it cannot be had (reported) or the stop or the end came first.
bool takeHeldPort() {
    for (uint32_t waited = 0;; waited += heldPortLookMs) {
        if (udpAnnounceStream.bindUdp(0, terminalPort, waited < heldPortWaitMs)) break;
        if (errno != EADDRINUSE || waited >= heldPortWaitMs) {
            int error = errno;
            FDK_INTERNAL_ERROR();
            printMessage("No announcement is received: UDP port %u cannot be had. Error %d", unsigned(terminalPort),
                         error);
            return false;
        }
        if (!discoveryThreads.pause(heldPortLookMs)) return false;
    }
    if (!broadcastTerminalProbe()) FDK_INTERNAL_ERROR();
    return true;
}

} // namespace

void announceListenerThread() {
    static uint8_t buffer[udpDatagramSize];
    for (;;) {
        uint32_t source = 0;
        // Only this thread reads the socket, and it is closed only after this thread has ended: the
        // wait for a datagram is woken by the stop, never by a close under the read.
        if (!discoveryThreads.waitReadable(udpAnnounceStream.fd)) return;
        int32_t n = udpReceive(buffer, &source);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && !discoveryThreads.pause(receiveErrorPauseMs))
            return;
        if (n <= 0 || buffer[0] != announcementType) continue;
        // An announcement never exceeds the buffer: one that did is malformed, and its first bytes alone
        // could still pass, a signature included.
        if (uint32_t(n) > udpDatagramSize) {
            FDK_INTERNAL_ERROR();
            continue;
        }
        udpHello hello;
        if (parseAnnounce(buffer, uint32_t(n), source, hello)) queueForMerge(hello);
    }
}

bool broadcastTerminalProbe() {
    const uint8_t probe = terminalProbeByte;
    fstream s(true);
    // The limited broadcast: address 0 with mask 0 gives 255.255.255.255.
    if (!s.broadcast(0, 0, terminalPort, &probe, 1)) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    for (uint32_t i = 0; i < interfaceCount(); ++i) {
        const netInterface& record = interfaceAt(i);
        if (!s.broadcast(record.ip, record.mask, terminalPort, &probe, 1)) FDK_INTERNAL_ERROR();
    }
    s.close();
    return true;
}

void startAnnounceListener() {
    if (udpAnnounceStream.isOpen()) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // A port that another socket holds (a copy this one took over from, still ending) is waited for on
    // the listener's thread, which sends the first probe once it has it.
    bool bound = udpAnnounceStream.bindUdp(0, terminalPort, true);
    if (!bound && errno != EADDRINUSE) {
        FDK_INTERNAL_ERROR();
        udpAnnounceStream.closeQuiet();
        return;
    }
    udpAnnounceStream.setRecvBuffer(announceReceiveBuffer);
    if (!startMergeThreads() || !discoveryThreads.start([bound] {
            if (bound || takeHeldPort()) announceListenerThread();
        })) {
        FDK_INTERNAL_ERROR();
        stopAnnounceListener();
        return;
    }
    if (bound && !broadcastTerminalProbe()) FDK_INTERNAL_ERROR();
}

void stopAnnounceListener() {
    discoveryThreads.requestStop();
    for (uint32_t i = 0; i < mergeThreadCount; ++i) {
        {
            std::lock_guard<std::mutex> guard(mergeQueues[i].lock);
            mergeQueues[i].stopping = true;
        }
        mergeQueues[i].changed.notify_all();
    }
    discoveryThreads.joinAll();
    udpAnnounceStream.closeQuiet();
}
