// Hooks between the windowing layer, the paint canvas and the windows of other programs; not for the
// program's own code.
#pragma once

#include "paint.h"

#include <functional>
#include <string>
#include <vector>

namespace platform::detail {

// Clears the window's invalid area and gives its client rectangle and erase flag.
bool startPaint(HWND hwnd, rect& client, bool& erase);
void storePaint(HWND hwnd, size client, std::vector<paintOp>&& ops);
bool readPaint(HWND hwnd, paintRecord& out);

// ---- windows of other programs (otherProgramWindows.cpp) ----
struct topLevelWindow {
    HWND hwnd;
    std::u16string className;
    std::u16string title;
};
// This program's top-level windows in creation order.
std::vector<topLevelWindow> ownTopLevelWindows();
// Runs task on the thread of a window of this program; false when it is gone.
bool runOnWindowThread(HWND hwnd, std::function<void()> task);
// Told by the window table whenever this program's top-level windows or their titles change.
void topLevelWindowsChanged();
// Whether a handle names a window of another program (whether or not it still exists).
bool isForeignHandle(HWND hwnd);
// The top-level windows that other running programs published, program by program.
std::vector<topLevelWindow> otherProgramsWindows();
bool foreignWindow(HWND hwnd, topLevelWindow& out);
// WM_CLOSE or WM_NULL to a window of another program; anything else is refused.
bool postToOtherProgram(HWND hwnd, UINT message);
bool foregroundInOtherProgram(HWND hwnd);

} // namespace platform::detail
