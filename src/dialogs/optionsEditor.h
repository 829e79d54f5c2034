// The options editor: the modal window in which the administrator edits one list of parameters (a
// terminal's own, a template, a connection file, or a placed connection's correcting parameters)
// against the parameter table of an installed version, or, without one, as free name = value rows.
// It edits a copy; the caller gets the list back and stores it.
#pragma once

#include <string>

#include "GUIConfigFile.h"
#include "versionPlugins.h"

// What the list is, when there is no configuration object.
enum : int { optionsKindTerminal = 1, optionsKindTemplate = 2, optionsKindConnection = 3 };

// `config` is the configuration the list belongs to (null for a template or connection file); each
// committed change is written into it at (screen, entry, monitor2), both -1 for its own options.
// Opens on `parameter` (unless null or hidden). The title is the prefix the case gives followed by
// `titleSuffix`, which names the file when there is no configuration. A null plug-in is an internal
// error. True when the list was changed and kept, or applied; when the window never opened the result
// is false and the list untouched.
bool options_edit(optionList& list, GUIConfigFile* config, const specParameter* parameter, int kind,
                  const versionSpec* spec, const char16_t* titleSuffix, int screen, int entry, bool monitor2,
                  bool readOnly);
// The same without a parameter table: name = value rows; `initialName` (empty: the list's first key).
bool options_editManual(optionList& list, GUIConfigFile* config, const char* initialName, int kind,
                        const char16_t* titleSuffix, int screen, int entry, bool monitor2, bool readOnly);

// The MACs (colon form, each followed by "\n") of the registered terminals that name the template, or
// that place an entry of the connection file on any screen; empty when no such file exists.
std::string options_terminalsUsingTemplate(const char* name);
std::string options_terminalsUsingConnection(const char* name);

// Equal after mapping a-z onto A-Z, unit by unit; a byte above 127 never equals a unit; false when
// either is null.
bool equalNoCaseWA(const char16_t* wide, const char* narrow);
// The first entry of the list equal to the name byte for byte, or null.
strokaA* nameList_find(const nameList& names, const char* name);
