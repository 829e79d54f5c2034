// The DHCP options editor: the modal dialog in which the administrator edits the DHCP options the DHCP
// service gives the current terminal, or the server-wide defaults every terminal inherits. It works on
// a copy of the set; Save writes the set's option files.
#pragma once

#include <cstdint>

// Opens on the option `initialOption` (0: the first row). True when an option was changed and left
// changed, or the set was saved; false when there is nothing to edit (no current terminal, no
// server-wide set) or the window cannot be made.
bool DHCP_optionsDialog(uint32_t initialOption, bool terminalMode);
