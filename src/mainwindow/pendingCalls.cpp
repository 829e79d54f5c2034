/*
 * Placeholders for the dialogs: every function ignores its arguments and returns false, null or an
 * empty string, which its callers take as cancelled or nothing done.
 */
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
// An empty string lists no terminals using the file.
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

} // namespace pending
