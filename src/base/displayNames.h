// The names a list shows for terminals, boot media and group pseudo-terminals.
#pragma once

#include "MAC.h"
#include "stroka.h"

// The text a list shows for a terminal: the boot media's names, the group's name for a group
// pseudo-terminal (true for these), else the MAC with ':' (false).
bool terminalDisplayName(const MAC& mac, strokaW& out);
// The groups live above this library; they install how a group pseudo-terminal is named.
using groupNameSource = void (*)(const MAC& mac, strokaW& out);
void setGroupNameSource(groupNameSource source);

// "norvex.iso" into a 260-unit buffer.
void defaultImageName(char16_t* out260);
