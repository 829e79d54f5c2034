// The log view: paints the shown log buffer from its bottom line upwards in a fixed-pitch font, keeps
// the page's scrollbar "widget#log_scrollbar" in step, answers the scrollbar, the mouse wheel and the
// panel's buttons, and saves the shown log as UTF-16LE text. UI thread only. A paint draws only the
// lines that fit, so its cost does not depend on the buffer's size.
#pragma once

#include <string>

#include "behaviors.h"
#include "logBuffer.h"
#include "paint.h"
#include "window.h"

constexpr platform::COLORREF logBackground = platform::rgb(212, 208, 200);

void logview_paint(logBuffer& buffer, HWND window);
void logview_paintEmpty(HWND window);
// What the paint would draw at the request's size, and the scrollbar it would set, for a front-end that
// shows the log in a box of another size; the buffer's position and the page (logview_visible) stay
// as they are. A view at the last line shows the newest lines. A null buffer: an empty log.
void logview_print(const logBuffer* buffer, platform::printRequest& request);
platform::brush logview_backgroundBrush();
// The scrollbar's value, range 0 to max, page of the visible lines and step 1.
void logview_setScrollbar(HELEMENT scrollbar, int value, int max);
// The scrollbar's events (group 8); true when handled.
bool logview_command(SCROLL_PARAMS* event);
// Shows the last line at once.
void logview_scrollToEnd();
// Saves the shown buffer after asking for the file; terminal logs are named by the MAC.
void logview_saveCurrentLog();
// Proposes "Norvex_<name>_<time>.txt" in the logs folder, asks for the file and writes it: a byte-order
// mark, then every line with its time prefix and CR LF. True when the whole log was written.
bool logBuffer_saveToFile(const logBuffer& buffer, const char16_t* name);
// The save dialog; true with the chosen file in `fileName`.
bool logview_chooseSaveFile(std::u16string& fileName, const char16_t* initialFolder);

namespace htmlayout {

// The program's "logview" behaviour: the mouse wheel over the log pages the view. It takes mouse events
// only: keys stay with the element that has the focus (the list beside the log).
class logview : public behavior {
  public:
    logview();
    bool handle_mouse(HELEMENT he, MOUSE_PARAMS& params) override { return onWheel(he, params); }
    bool onWheel(HELEMENT element, const MOUSE_PARAMS& event);
};

} // namespace htmlayout
