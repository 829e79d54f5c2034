// The call sites of the console's parts that are not built yet. Each function here stands where the
// main window calls that part, does nothing (or as little as its caller needs, said at the function)
// and reports nothing done. The work that builds a part deletes its functions from this file and
// calls its own instead; grep for "pending::" to find every call site.
#pragma once

#include <cstdint>
#include <string>

#include "htmlayout.h"

namespace pending {

// ---- The tools mode (utilities work)
// The page of the tools mode with that id; empty while the page is not built.
std::u16string utilityPage(int utilityID);
void fillInterfacesTable();
void utilities_onEvent(BEHAVIOR_EVENT_PARAMS* params);
void utilities_onKey(KEY_PARAMS* params);

} // namespace pending
