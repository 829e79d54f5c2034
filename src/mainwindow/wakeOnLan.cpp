/*
 * Wakes the current terminal by sending its wake-on-LAN packet to the limited broadcast address.
 * The packet goes out once from a UDP socket bound to each local interface, so it reaches every
 * attached network. The port comes from the page's input, and any value other than 7 is stored
 * with the terminal.
 */
#include "wakeOnLan.h"

#include <sys/socket.h>

#include "fstream.h"
#include "mainPage.h"
#include "netInterfaces.h"
#include "programLog.h"
#include "terminal.h"

namespace {

constexpr const char* fdkModule = "ui";
constexpr uint32_t limitedBroadcast = 0xFFFFFFFF;

} // namespace

std::string wakeOnLanPacket(const uint8_t* mac) {
    // 6 bytes of 0xFF plus 16 copies of the 6-byte MAC make 102 bytes.
    std::string packet(6, '\xFF');
    for (int i = 0; i < 16; ++i)
        packet.append(reinterpret_cast<const char*>(mac), 6);
    return packet;
}

void wakeTerminal() {
    terminal* t = currentTerminal;
    if (!t) return;
    HELEMENT input = findOnTerminalPage("input#WOL_port");
    if (!input) {
        FDK_INTERNAL_ERROR();
        return;
    }
    uint16_t port = uint16_t(wideToInt(elementText(input).c_str()));
    // Only a port other than the default 7 is stored and saved with the terminal.
    if (port != 7) {
        t->setWOLport(port);
        if (!t->saveWOLport()) FDK_INTERNAL_ERROR();
    }
    std::string packet = wakeOnLanPacket(t->mac.bytes);
    for (uint32_t i = 0; i < interfaceCount(); ++i) {
        fstream sender(false);
        sender.bindUdp(interfaceAt(i).ip, 0); // a failure is reported; the send is still tried
        // Sending to a broadcast address needs SO_BROADCAST; without it the kernel refuses the
        // send.
        int on = 1;
        if (sender.fd >= 0 && setsockopt(sender.fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
            FDK_INTERNAL_ERROR();
        sender.udpSendTo(limitedBroadcast, port, packet.data(), uint32_t(packet.size()), false);
    }
}
