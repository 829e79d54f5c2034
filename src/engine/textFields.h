// Text fields: inputs of a text kind, textarea and plaintext. Typing honours the field's filter and
// maxLength; the edit keys (select all, copy, cut, paste, undo) and the context menus' edit commands
// work on the selection; copy and paste go through the desktop's clipboard.
#pragma once

#include <string>
#include <string_view>

#include "nativeControls.h"

namespace engine {

htmlayout::behavior& editBehavior();
std::u16string editValue(const element* e);
// Sets the field's text as the program does: no event; the undo text and the caret follow it.
void setEditText(element* e, std::u16string_view text);
// Typing into a field: EDIT_VALUE_CHANGED when the text changed.
bool editType(element* e, std::u16string_view text);
// Edit commands of the context menus ("behavior:edit:copy", "richtext:paste" ...) on the focused field.
void runEditCommand(document* d, std::u16string_view command);

} // namespace engine
