// Loading the stored state at start: the connection files, the templates with the general policy,
// and one terminal record per terminal folder, the pseudo-terminals of the boot media and the groups
// included. A file that cannot be used is set aside as ".broken" and the rest still loads.
#pragma once

#include <cstdint>

#include "MAC.h"

class terminal;

constexpr int namedFilesTemplates = 1;
constexpr int namedFilesConnections = 2;

// Every "*.fdk" file of the kind's folder into its list: templates in folder order, connections by
// display name. Other kinds do nothing.
void loadNamedFiles(int kind);
// The templates, then the general policy; the policy load's result.
bool loadTemplates();
// The pseudo-terminal folders (created when missing), then every terminal folder into the registry.
void loadTerminals();
// The folder and empty config.fdk of every group, each when missing.
void createGroupFolders();
// createGroupFolders, then one record per group; the caller has removed the old group records.
void loadGroupTerminals();
// FF:FF:FF:FF:FF:nn for 1 <= nn <= 255; false (an internal error report) for other numbers.
bool groupMac(uint32_t number, MAC& out);
// The two bytes FF FE, when nothing exists at the path.
void createEmptyConfigFile(const char16_t* path);
// The record's configuration from its config.fdk; a missing or broken file leaves it as it is.
void loadTerminalConfig(terminal* record);

// What the start does after the versions, the plug-ins and the server-wide DHCP options: the groups,
// the connections, the templates with the general policy, the terminals. False when the groups file
// could not be read (everything else is still loaded).
bool loadAllStoredState();
