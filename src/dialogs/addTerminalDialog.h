// The dialog that registers a terminal by hand before it has announced itself: MAC, address, host
// name, comment and version, pre-filled from the current terminal, checked against the registered
// terminals, confirmed with a summary, then written and listed.
#pragma once

#include <cstdint>

#include "MAC.h"

class terminal;

// The registered, saved and listed record, or null when none was created (also without a current
// terminal, an internal error).
terminal* addTerminalDialog();

// Six two-digit hex pairs (either case) joined by the separator, exactly 17 characters.
bool parseMacText(const char* text, char separator, MAC& mac);
// The first two characters as hex digits; false leaves the byte as it was.
bool parseHexByte(const char* text, uint8_t& byte);
