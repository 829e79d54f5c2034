// Hooks between the windowing layer and the paint canvas; not for the program's own code.
#pragma once

#include "paint.h"

namespace platform::detail {

// Clears the window's invalid area and gives its client rectangle and erase flag.
bool startPaint(HWND hwnd, rect& client, bool& erase);
void storePaint(HWND hwnd, std::vector<paintOp>&& ops);
bool readPaint(HWND hwnd, paintRecord& out);

} // namespace platform::detail
