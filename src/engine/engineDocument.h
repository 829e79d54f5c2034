// Documents and their trees as the windows see them: loading a page, elements entering and leaving a
// document (behaviours attached, controls created and destroyed, resources asked for), and the content
// operations that go through those steps.
#pragma once

#include <string_view>

#include "engineDom.h"

namespace engine {

void loadDocument(document* d, const uint8_t* data, size_t size);
// After a subtree has been put into the document.
void enterDocument(document* d, element* sub);
// Before a subtree leaves the document.
void leaveDocument(document* d, element* sub);
// Takes a node out of its parent, telling the document first.
void takeOut(element* node);
// Puts a node into a parent at a node index, telling the document afterwards.
void putIn(element* parent, size_t nodeIndex, element* node);

HLDOM_RESULT setElementHtml(element* e, const uint8_t* html, size_t size, UINT where);
void setElementText(element* e, std::u16string_view text);
bool insertElement(element* e, element* parent, size_t index);
bool swapElements(element* a, element* b);

// Asks the window's callback for a URL (once per page unless always).
LRESULT requestResource(document* d, std::u16string_view uri, element* principal, bool always);
void rebuildSheet(document* d);
// The window goes away: controls are destroyed (notified) and the document freed.
void endDocument(HWND hwnd);

} // namespace engine
