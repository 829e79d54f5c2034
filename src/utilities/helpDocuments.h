// The help documents of the documentation folder, opened from the tools pages.
#pragma once

#include <string>

// Opens the document of that name with the desktop's program for it.
void openHelpPage(const char16_t* name);
// Opens the password section of "dhcp.html" in the program registered for it.
void openPasswordHelp();
