// The drop-down select (its options show while it is open; a caption shows the choice) and the list
// widget (widget type=select). With the grid tables they are the lists that have one current item.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nativeControls.h"

namespace engine {

htmlayout::behavior& selectBehavior();
htmlayout::behavior& listBehavior();
bool isListWidget(const element* e);
std::vector<element*> optionsOf(const element* list);
element* currentOption(const element* list);

// Lists with one current item: a select, a list widget, a grid table. Null for other parents.
element* singleChoiceContainer(const element* item);
// Makes the item the container's only current (and, but for rows, checked) one; a select's caption
// follows.
void makeCurrent(element* container, element* item);
// A select's caption shows its current option's text (the caption is created when missing).
void refreshSelect(element* select);
// After the content of an element changed: a select inside or around it refreshes its caption.
void contentChanged(element* e);

// A select's value is its current option's value attribute (else its text); a list's is the text.
std::u16string chosenValue(const element* list);
// Makes the option with that value (or text) current; nothing changes when none has it.
void chooseValue(element* list, std::u16string_view value);

} // namespace engine
