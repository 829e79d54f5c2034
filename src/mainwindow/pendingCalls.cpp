#include "pendingCalls.h"

namespace pending {

// ---- Dialogs (dialogs work)
terminal* addTerminalDialog() {
    return nullptr;
}
bool copyToDialog() {
    return false;
}
bool options_edit(optionList&, GUIConfigFile*, const specParameter*, int, versionPlugin*, const char16_t*,
                  int, int, bool, bool) {
    return false;
}
bool options_editManual(optionList&, GUIConfigFile*, const char*, int, const char16_t*, int, int, bool,
                        bool) {
    return false;
}
bool inputFileNameDialog(bool, std::string&) {
    return false;
}
std::string options_terminalsUsingTemplate(const char*) {
    return {};
}
std::string options_terminalsUsingConnection(const char*) {
    return {};
}
bool DHCP_optionsDialog(uint32_t, bool) {
    return false;
}
bool DHCP_IPDialog() {
    return false;
}

// ---- The tools mode (utilities work)
std::u16string utilityPage(int) {
    return {};
}
void fillInterfacesTable() {}
void utilities_onEvent(BEHAVIOR_EVENT_PARAMS*) {}
void utilities_onKey(KEY_PARAMS*) {}

} // namespace pending
