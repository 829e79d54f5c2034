// What the console does with a page's action: answers to the desktop's boxes and file dialogs, the
// server's folders for an open file dialog, and the person's input to a window, run on that window's
// own thread.
#pragma once

#include <functional>
#include <string>

#include "handles.h"

namespace view {

class browserDesktop;
struct pageAction;

// Whether the window is still one of the program's (a page may name one closed meanwhile).
bool knownWindow(HWND h);

// Acts on one action of a page. What goes back to that page alone (a folder's listing, a refused
// path, a path that asks before overwriting) goes through `reply`.
void handlePageAction(browserDesktop& desktop, const pageAction& a,
                      const std::function<void(const std::string&)>& reply);

} // namespace view
