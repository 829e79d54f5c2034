// The version select shared by the options editor, the terminal page and the version report: the
// installed versions that have a plug-in, newest first, and "Без версии".
#pragma once

#include <string>

#include "handles.h"
#include "versionPlugins.h"

// A select element with the id and the style "width:8em"; the plug-in's version (or, without one,
// "noversion") is selected. Returns `out`.
std::u16string& options_versionSelectHtml(std::u16string& out, const versionPlugin* plugin, const char* id);
// The caption of "select#options_version" in the window's page: "Без версии" gives null, a version
// with a plug-in that plug-in; a version without one is refused with a box and false.
bool options_readVersionChoice(HWND window, versionPlugin** out);
