// The controls the engine draws itself, bound by element type as any engine does: buttons (plain,
// check, radio), hyperlinks, text fields (input, textarea, plaintext), the drop-down select and the
// list widget (widget type=select), menu buttons and menus, scrollbars. Each kind lives in a file of
// its own; this one binds them and reads and writes their values.
#pragma once

#include <string>
#include <string_view>

#include "behaviors.h"
#include "engineDom.h"

namespace engine {

// Attaches the engine's own behaviour for the element's type, once.
void attachNative(element* e);

// The engine's own behaviours are kept out of the list that behaviour names are looked up in.
class nativeBehavior : public htmlayout::behavior {
  public:
    explicit nativeBehavior(const char* name) : behavior(HANDLE_ALL, name, unlisted{}) {}
};

// Whether a behaviour of that name is attached to the element.
bool hasBehavior(const element* e, std::string_view name);
// "grid", "sortable-grid" or "sel-grid".
bool hasGridBehavior(const element* e);

// Values of inputs, textareas, plaintext, selects and list widgets; other elements give their text.
std::u16string controlText(const element* e);
// Sets such a value as the program does: no event is raised.
void setControlText(element* e, std::u16string_view text);

} // namespace engine
