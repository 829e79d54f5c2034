// What goes to the page and what comes back, as JSON text: windows, documents (trees and changes),
// painted text of native windows, open boxes and file dialogs. Window handles travel as decimal text
// (they exceed what a JavaScript number holds exactly); element ids as numbers.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <string>
#include <vector>

#include "browserDesktop.h"
#include "handles.h"
#include "paint.h"
#include "viewChanges.h"
#include "window.h"

namespace view {

using json = nlohmann::json;

std::string hwndText(HWND hwnd);
// Null for anything that is not a handle's text.
HWND hwndFrom(const json& value);
// The URL under which the page asks for a resource of a window, with the run's resource key.
std::string resourceUrl(HWND hwnd, std::u16string_view uri, std::string_view key);
// JSON as text; text that is not valid UTF-8 is replaced, never refused.
std::string jsonText(const json& j);

// A tree of nodes, or (`stop` holding) as much of it as was built when *stop came to hold: a message
// given up on, not to be sent. A flood's document is thousands of nodes, which a stop need not wait for.
json nodeJson(const engine::viewNode& n, HWND hwnd, std::string_view key,
              const std::atomic<bool>* stop = nullptr);
// {"t":"doc","w":...}: the whole tree or the changes, the translated style sheet when it changed, the
// open popups and the native windows of elements; given up on as nodeJson is.
json documentMessage(HWND hwnd, const engine::viewUpdate& u, std::string_view key,
                     const std::atomic<bool>* stop = nullptr);

struct topWindow {
    platform::windowInfo info;
    bool modal = false;        // shown, with a disabled owner: it covers the owner
    std::u16string dialogText; // a resource dialog's static text
};
// {"t":"windows","list":[...]}: the program's top-level windows.
json windowsMessage(const std::vector<topWindow>& windows);
// {"t":"paint","w":...}: a native window's paint as text lines and filled rectangles; a paint made for
// a page's own size names the scrollbar beside the window and what it shows at that size ("bar").
json paintMessage(HWND hwnd, const platform::paintRecord& paint);
// {"t":"desktop","boxes":[...],"files":[...]}: the open message boxes and file dialogs.
json desktopMessage(const std::vector<browserDesktop::openBox>& boxes,
                    const std::vector<browserDesktop::openFileDialog>& dialogs);

} // namespace view
