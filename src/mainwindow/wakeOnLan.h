// Wake-on-LAN of the current terminal: its packet broadcast from every local interface to the port of
// the terminal page's "WOL_port" input, which the terminal keeps when it is not the default 7.
#pragma once

#include <cstdint>
#include <string>

// The current terminal's wake-on-LAN packet, to the port of the page's "WOL_port" input.
void wakeTerminal();
// Six bytes 0xFF, then the MAC sixteen times.
std::string wakeOnLanPacket(const uint8_t* mac);
