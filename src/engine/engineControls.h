// The controls the engine draws itself, bound by element type: buttons (plain, check, radio, menu),
// text edits (input, textarea, plaintext), the drop-down select with its caption, the list widget
// (widget type=select), scrollbars, hyperlinks, menus and popups. Also what they share with the rest of
// the engine: visibility, focus, the current option of a list, popups and control values.
#pragma once

#include <string>

#include "engineDom.h"

namespace engine {

// Attaches the engine's own behaviour for the element's type, once.
void attachNative(element* e);

// Shown to the user: not in the head, no display:none on the way up, not inside a closed popup,
// menu or drop-down list, not in a collapsed tab panel or list item.
bool isVisible(const element* e);
// The part of that test that is the element's own (its ancestors not looked at).
bool hidesItself(const element* e);

// Whether a behaviour of that name is attached to the element.
bool hasBehavior(const element* e, std::string_view name);

// The window's focus; events FOCUS_LOST/FOCUS_GOT when raiseEvents.
void setFocus(document* d, element* e, bool byMouse, bool raiseEvents);
// The nearest element at or above e that takes the focus on a click, or null.
element* focusableAt(element* e);

// Lists with one current option: a select, a list widget, a grid table. Null for other parents.
element* singleChoiceContainer(const element* item);
// Makes the item the container's only current and checked one; a select's caption follows.
void makeCurrent(element* container, element* item);
// A select's caption shows its current option's text (the caption is created when missing).
void refreshSelect(element* select);
// After the content of an element changed: selects inside or around it refresh their caption.
void contentChanged(element* e);

// Popups: a menu or list shown for an owner (menu button, select, or context-menu anchor).
void openPopup(document* d, element* popup, element* owner);
// Closes the innermost popups down to `keep` open ones, raising POPUP_DISMISSED for each.
void closePopups(document* d, size_t keep = 0);
// The index + 1 of the open popup that contains e (0: none).
size_t popupContaining(const document* d, const element* e);
// The context menu for a right click on target: the menu and the element it belongs to.
element* contextMenuFor(element* target, element** anchor);

// Values of inputs, textareas, plaintext, selects and check buttons.
std::u16string controlText(const element* e);
void setControlText(element* e, std::u16string_view text);
// Typing into an edit: the filter and maxLength apply; EDIT_VALUE_CHANGED when the text changed.
bool editType(element* e, std::u16string_view text);

// A scrollbar's own reaction to a scroll command nobody handled.
void scrollbarApply(element* scrollbar, UINT cmd, int pos);
bool isScrollbar(const element* e);

// Edit commands of the context menus ("behavior:edit:copy", "richtext:paste" ...) on the focused edit.
void runEditCommand(document* d, std::u16string_view command);

} // namespace engine
