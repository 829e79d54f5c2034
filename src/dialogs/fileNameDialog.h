// The small dialog that asks for the name of a new template or connection file, shows the file's path
// while the name is typed, and refuses a name an existing template or connection file has.
#pragma once

#include <string>

// `kind` 1 a template, 0 a connection file. True with the accepted name in `name` (its text in,
// offered as the first value); false with an empty name when the user cancels or the window cannot be
// made.
bool inputFileNameDialog(int kind, std::string& name);
