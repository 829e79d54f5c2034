// The wizard's please-wait block: it takes the place of the pages and the buttons while a medium is
// written, and afterwards shows the result with its close button.
#pragma once

#include "pageElements.h"

// Hides div#tabs and div#wizard_buttons and shows div#wizardwait; false (reported) when one is missing.
bool showWaitBlock(HELEMENT root);
// Brings the pages and the buttons back.
void hideWaitBlock(HELEMENT root);
// The result in div#text, the block moved to 40% from the top, and the close button shown; false
// (reported) when the text or the button is missing.
bool showWaitResult(HELEMENT root, const pageText& html);
