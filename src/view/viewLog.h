// Where the view writes what it refuses from a page (a message of no shape it knows): the program's log,
// which the program installs; standard error until then.
#pragma once

#include <string>

namespace view {

using viewLogWriter = void (*)(const char* line);
void setViewLog(viewLogWriter writer);
void viewLog(const std::string& line);

} // namespace view
