// The open dialog of the pages that take a file (the DHCP option value editors).
#pragma once

#include <string>

#include "handles.h"

// True with the chosen path (at most 259 units) when the user picked an existing file; the result is
// left alone otherwise. An empty folder lets the dialog choose where it opens.
bool chooseFileToOpen(HWND owner, std::u16string& result, const std::u16string& initialFolder);
