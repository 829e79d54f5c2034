// Native windows that the program makes for elements the engine does not draw (a widget of the
// program's own type, such as the log view): asked for with the create-control notification, kept
// on the element's box and shown only while the element is, and destroyed with the destroy-control
// notification when the element leaves its document, unless the callback keeps the window.
#pragma once

#include "engineDom.h"

namespace engine {

// The element entered its document: asks the callback for its window.
void createControl(document* d, element* e);
// The element leaves its document: tells the callback, then destroys the window it does not keep.
void destroyControl(document* d, element* e);
// After a change to the document: its windows follow at the end of the turn, or at the window's next
// turn of its loop when no turn is under way.
void controlsMayHaveMoved(document* d);
// Places, shows and hides the document's windows as their elements are now.
void placeControls(document* d);
// Places the windows of the documents that changed during the turn now ending.
void placeChangedControls();
// The document goes away: it lets go of its windows' elements.
void forgetControls(document* d);

} // namespace engine
