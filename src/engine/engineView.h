// What a front-end (and a test) reads of the engine's windows: a document written out as HTML with a
// stable id per element, which windows changed since the last look, and the few things the engine
// records instead of drawing them (scroll-into-view requests, redraws, loaded resources, element boxes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engineTypes.h"

namespace engine {

// The element (or its content) as markup, the way the program wrote it (HTMLayoutGetElementHtmlCB).
std::string elementHtml(const element* e, bool outer);

// The whole document of a window for a front-end: every element carries _eid (its stable id, the one
// elementByUid takes back), _state (hex, when not 0) and _hidden="1" when the user cannot see it;
// input values appear as _value and style properties set by the program are added to style.
std::string documentHtml(HWND hwnd);
HELEMENT elementByUid(HWND hwnd, uint64_t uid);

// The windows whose documents changed since the last call (each reported once).
std::vector<HWND> changedWindows();
// Called (on the changing thread, under no lock of the engine's) when a window joins that list, so a
// front-end can look at once rather than on its next round; null for none.
using documentChangedHook = void (*)();
void setDocumentChangedHook(documentChangedHook hook);

// Recorded requests: elements asked to be scrolled into view since the last call (their ids, in order;
// each request is handed out once), redraws asked for.
std::vector<uint64_t> scrolledIntoView(HWND hwnd);
unsigned updateCount(HWND hwnd);
// The bytes the program handed over for a URL (HTMLayoutDataReady or the load-data answer).
bool resourceData(HWND hwnd, const std::u16string& uri, std::string* bytes);
// URLs asked of the program since the page was loaded.
std::vector<std::u16string> requestedResources(HWND hwnd);

// An element's box as a front-end measured it, in the window's client coordinates (a native window
// attached to the element is put there); otherwise its inline width and height in px.
void setElementBox(HELEMENT he, const rect& box);
rect elementBox(const element* e);

// Ends a window's document as WM_DESTROY does (controls are told, handles the program keeps stay valid).
void closeDocument(HWND hwnd);

} // namespace engine
