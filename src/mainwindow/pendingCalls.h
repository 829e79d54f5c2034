// The call sites of the console's parts that are not built yet. Each function here stands where the
// main window calls that part, does nothing (or as little as its caller needs, said at the function)
// and reports nothing done. The work that builds a part deletes its functions from this file and
// calls its own instead; grep for "pending::" to find every call site.
#pragma once

#include <cstdint>
#include <string>

#include "htmlayout.h"

class terminal;
class optionList;
class GUIConfigFile;
struct specParameter;
struct versionPlugin;

namespace pending {

// ---- Dialogs (dialogs work)
terminal* addTerminalDialog();
bool copyToDialog();
// The options editor on a copy of `list`; true when changes were confirmed or applied (the list then
// holds them). kind 1 a terminal's own options, 2 a template, 3 a connection file or a placed
// connection's correcting parameters. Until the editor exists nothing is edited.
bool options_edit(optionList& list, GUIConfigFile* config, const specParameter* parameter, int kind,
                  versionPlugin* spec, const char16_t* titleSuffix, int screen, int entry, bool monitor2,
                  bool readOnly);
bool options_editManual(optionList& list, GUIConfigFile* config, const char* initialName, int kind,
                        const char16_t* titleSuffix, int screen, int entry, bool monitor2, bool readOnly);
// The name of a new template or connection file; false when cancelled.
bool inputFileNameDialog(bool isTemplate, std::string& name);
// The MACs of the terminals that use the template or connection file, each followed by "\n".
std::string options_terminalsUsingTemplate(const char* name);
std::string options_terminalsUsingConnection(const char* name);
// The DHCP options dialog at an option code (0 none) on the current terminal's own set or on the
// server-wide one; true when an option was changed or saved.
bool DHCP_optionsDialog(uint32_t code, bool terminalSet);
// The change-IP dialog for the current terminal; true when its address changed.
bool DHCP_IPDialog();

} // namespace pending
