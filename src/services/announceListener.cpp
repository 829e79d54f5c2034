#include "announceListener.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include "allocator.h"
#include "appMessage.h"
#include "clock.h"
#include "fstream.h"
#include "netInterfaces.h"
#include "programLog.h"
#include "terminalID.h"
#include "udpHello.h"

namespace {

constexpr const char* fdkModule = "fdku";

constexpr uint32_t receiveErrorPauseMs = 100;

// Once a terminal has announced itself signed, the signature can still be cut off its datagrams (it
// is optional): an unsigned announcement then only shows the terminal is there, and changes none of
// what the signed ones stated.
bool mayChangeIdentity(const terminalID& stored, const udpHello& hello) {
    return hello.isSigned || !stored.isNorvex;
}

} // namespace

void sendMacToMainWindow(unsigned message, const MAC& mac) {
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

void handleAnnounce(const uint8_t* data, uint32_t length, uint32_t source) {
    udpHello hello;
    hello.ip = source;
    hello.platform = 1;
    if (!hello.readUdpHello(data, length)) {
        if (!hello.badSignature) FDK_INTERNAL_ERROR();
        return;
    }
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

void announceListenerThread() {
    static uint8_t buffer[udpDatagramSize];
    for (;;) {
        uint32_t source = 0;
        int32_t n = udpReceive(buffer, &source);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) platform::sleepMs(receiveErrorPauseMs);
        if (n <= 0 || buffer[0] != announcementType) continue;
        handleAnnounce(buffer, uint32_t(n), source);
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
    if (!udpAnnounceStream.bindUdp(0, terminalPort)) {
        FDK_INTERNAL_ERROR();
        return;
    }
    udpAnnounceStream.setRecvBuffer(announceReceiveBuffer);
    try {
        std::thread(announceListenerThread).detach();
    } catch (...) {
        FDK_INTERNAL_ERROR();
        return;
    }
    if (!broadcastTerminalProbe()) FDK_INTERNAL_ERROR();
}
