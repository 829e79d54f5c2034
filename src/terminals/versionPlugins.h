// The loaded parameter plug-ins: one per version folder under the program's bin
// folder, loaded once at start and kept until the process ends.
#pragma once

#include "versionPluginInterface.h"

// One loaded plug-in. It begins with its copy of the "spec" object, so a plug-in pointer serves
// wherever a versionSpec pointer is expected.
struct versionPlugin : versionSpec {
    videoOps* video;                             // null: no video panel
    generateUpdateImagesFn generateUpdateImages; // null: no update files
};

constexpr int maxVersionPlugins = 100;
constexpr const char* fallbackVersion = "6.2.80";
constexpr const char16_t* fallbackVersionW = u"6.2.80";

// Start-up scan of the bin folder, after loadVersions.
void loadVersionPlugins();
// Loads folder/spec.so (the folder ends in '/') and registers it; nothing when there is no such file.
void loadVersionPlugin(const char16_t* folder);
// Empties the table (program end; tests start again with it). Libraries stay loaded.
void resetVersionPlugins();

// The first plug-in in load order whose version equals the text ignoring ASCII case, or null.
versionPlugin* findVersionPlugin(const char* version);
// Out of range: internal error, null.
versionPlugin* versionPluginAt(int index);
int versionPluginCount();
// The plug-in of version 6.2.80, used for templates, connections and the general policy; null
// when it is not installed.
versionPlugin* fallbackVersionPlugin();
