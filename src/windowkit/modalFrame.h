// The frame every modal HTML dialog of the console rests on: its window class, the modal loop that
// keeps the main window disabled until the dialog's handle variable is cleared, the end of a dialog,
// and window placements stored under a name prefix in the user's registry key.
#pragma once

#include <cstdint>
#include <vector>

#include "registry.h"
#include "window.h"

// The program's icon and the window background of every window class.
constexpr int programIconResource = 107;
constexpr int windowBackground = 5 + 1; // the system's window colour + 1

// The user's settings key.
inline constexpr const char userSettingsKey[] = "Software\\Norvex\\Fleetdesk";

// Registers the dialog class; true also when it exists already. Another failure opens the
// internal-error box: Retry gives true, Cancel ends the program.
bool win_registerClass(platform::WNDPROC proc, const char16_t* className);
// Shows the dialog, disables the main window and pumps messages while *dialogHandle is a window.
// A quit that ends the loop is posted again, so the program's own loop ends too. Returns 0.
int runModalWindow(HWND* dialogHandle);
// Enables the main window and destroys the dialog.
void endModalWindow(HWND dialog);

// The four REG_DWORD values of the window's rectangle, named prefix + "posX", "posY", "width", "height",
// for a write to the user's key that may hold more values of that key.
std::vector<platform::regValue> windowPlacementValues(HWND window, const char* prefix);
// The four values stored under the user's key without a Save, all four or none: false when they were
// not stored, which the log tells with its cause.
bool saveWindowPlacement(HWND window, const char* prefix);
// The caller's variables hold its defaults; stored values replace them. A centre on no monitor moves
// the top-left corner to the nearest monitor's.
void loadWindowPlacement(const char* prefix, int32_t& left, int32_t& top, int32_t& width, int32_t& height);

// How reading a stored placement went.
enum class placementRead { noKey, read, closeFailed };
placementRead readPlacementValues(const char* prefix, int32_t& left, int32_t& top, int32_t& width,
                                  int32_t& height);
// Moves the top-left corner onto the monitor nearest the centre when the centre lies on none.
void keepOnMonitor(int32_t& left, int32_t& top, int32_t width, int32_t height);
