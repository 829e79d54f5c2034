// The templates of a terminal's page: the terminal's own template list with its version marks, the bar
// of template files with the general policy, attaching and detaching templates (marked modified), and
// creating, copying, editing and deleting template files (written at once; a deleted template leaves
// every configuration that named it). Also the version select and the tabs a configuration's state
// shows. UI thread only.
#pragma once

class terminal;

#include <string>

#include "CLSI.h"
#include "optionList.h"
#include "pageElements.h"

void markTemplatesListErrors();
void fillTemplateSources();
void addTemplateToTerminal(const char* name);
void addTemplateFromMenu(HELEMENT item);
void addSourceTemplateToTerminal(HELEMENT anchor);
void removeTerminalTemplate(HELEMENT anchor);
void editTemplate(HELEMENT anchor, bool readOnly);
void newTemplateSource();
void copyTemplateSource(HELEMENT anchor);
bool confirmDeleteTemplateSource(HELEMENT anchor);
void deleteTemplateSource(HELEMENT anchor);
void removeTemplateSource(HELEMENT anchor);
void fillVersionSelect();
void onVersionChanged();
// state: 0 no file, 1 a file, 2 only the broken copy.
void showSettingsPanels(int state, bool noVersion, bool videoAvailable);
// The same for the current terminal: its file's state, whether it has no version, and whether its
// platform shows video (not a Raspberry Pi).
void showSettingsPanelsOfCurrent();
bool isRaspberryPi(const terminal& t);

// Shared by the template and connection file editors: the options editor on a file's own list,
// with the parameter table of the built-in version when it is installed. kind 2 template, 3 connection.
bool editPolicyFile(optionList& list, int kind, const char* name, bool readOnly);
// A name the file-name dialog could have given: 1 to 63 of 0-9, a-z, A-Z, '_' and '-'.
bool isPlainFileName(const std::string& name);
// The file-name dialog for a new template or connection file (the text of `name` offered first); a
// name that is no plain file name is refused (reported).
bool askNewFileName(bool isTemplate, std::string& name);
// Writes a new template file and lists it in order; a failed write is shown and lists nothing.
bool storeNewTemplate(GUITemplatesFile& file);
// The attribute's units narrowed to their low bytes.
std::string narrowAttribute(HELEMENT he, const char* name);
