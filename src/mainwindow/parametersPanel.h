// The parameters list of a terminal's page: every parameter that reaches the current terminal's
// configuration from somewhere other than its default, with its effective value, a mark when the value
// does not fit the terminal's version, and the place it comes from; adding and editing a parameter
// (written at once) and removing one of the terminal's own (marked modified). UI thread only.
#pragma once

#include <string>

void fillParametersList();
// The row of the key becomes current (the first row when none has that key).
void selectParameterRow(const char* key);
void addTerminalOption();
void editTerminalOption();
void removeTerminalOption();
