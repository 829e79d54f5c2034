// Popups: a menu or drop-down list shown for an owner (a menu button, a select, or the element a
// context menu belongs to), innermost last. Menu buttons open the menu inside them; a click on a menu
// item closes the menus and raises MENU_ITEM_CLICK.
#pragma once

#include <cstddef>

#include "nativeControls.h"

namespace engine {

htmlayout::behavior& menuButtonBehavior();
htmlayout::behavior& menuBehavior();

void openPopup(document* d, element* popup, element* owner);
// Closes the innermost popups down to `keep` open ones, raising POPUP_DISMISSED for each.
void closePopups(document* d, size_t keep = 0);
// The index + 1 of the open popup that contains e (0: none).
size_t popupContaining(const document* d, const element* e);
// The context menu for a right click on target: the menu and the element it belongs to.
element* contextMenuFor(element* target, element** anchor);

} // namespace engine
