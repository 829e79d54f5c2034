// The input interface for any thread, as the browser view's server threads use it: each action is
// queued to the window's own thread, where it runs as the direct interface (engineInput.h) runs it,
// between the window's messages and in whatever loop pumps there (the main loop, a modal dialog's), and
// the caller waits for its result. Elements are named by their stable ids (HTMLayoutGetElementUID, the
// ids a front-end sees), since handles must not cross threads.
//
// An action returns false when the window, its document or the element is gone, or when the user could
// not do it (see engineInput.h). An action that opens a modal loop (a dialog, a message box) returns
// true as soon as that loop runs; the action goes on inside it.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "engineTypes.h"

namespace engine::queued {

bool click(HWND hwnd, uint64_t element);
bool doubleClick(HWND hwnd, uint64_t element);
bool rightClick(HWND hwnd, uint64_t element);
bool keyDown(HWND hwnd, UINT keyCode, UINT altState = 0);
bool typeText(HWND hwnd, uint64_t element, std::string_view utf8);
// The text comes from a front-end that shows it: where the field keeps other text (its filter, its
// length), the field's value goes back with the next view update.
bool replaceText(HWND hwnd, uint64_t element, std::string_view utf8);
bool chooseOption(HWND hwnd, uint64_t option);
bool toggle(HWND hwnd, uint64_t element);
bool drag(HWND hwnd, uint64_t source, uint64_t target);
bool scroll(HWND hwnd, uint64_t scrollbar, UINT cmd, int pos = 0);
bool wheel(HWND hwnd, uint64_t element, int direction);
bool focus(HWND hwnd, uint64_t element);
// The element's box as the front-end measured it, in the window's client coordinates.
bool setElementBox(HWND hwnd, uint64_t element, const rect& box);
// Any other work on the window's thread, such as reading its document for a front-end.
bool onWindowThread(HWND hwnd, const std::function<void()>& work);

} // namespace engine::queued
