#include "pendingCalls.h"

namespace pending {

// ---- The tools mode (utilities work)
std::u16string utilityPage(int) {
    return {};
}
void fillInterfacesTable() {}
void utilities_onEvent(BEHAVIOR_EVENT_PARAMS*) {}
void utilities_onKey(KEY_PARAMS*) {}

} // namespace pending
