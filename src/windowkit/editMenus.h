// The two edit menus every page of the console carries in its head: the one of inputs (undo, cut,
// copy, paste, select all, as the engine's edit behaviour names them) and the one of rich text.
#pragma once

#include "pageElements.h"

pageText editMenusHtml();
