/*
 * Holds the main window handle that worker threads read before sending messages.
 */
#include "appMessage.h"

std::atomic<HWND> mainWindowHandle{nullptr};
