// Terminal configurations exported onto a boot medium, made self-contained: the default one as
// configs/config.fdk, each ticked individual one as configs/AA.BB.CC.DD.EE.FF.fdk.
#pragma once

#include <string>

#include "MAC.h"
#include "htmlayout.h"

// The general policy, the templates and the terminal's own options merged, each connection entry merged
// with its file, saved at `path`. A terminal that is not registered is a failure; a save that fails
// shows its box (owner `owner`) and still counts as done.
bool exportTerminalConfig(const MAC& mac, const std::string& path, HWND owner);
// The exports the page of `root` asks for (select#configSelect, table#individualConfigSelect), into
// `target`configs/.
bool copyConfigs(HELEMENT root, const std::string& target);
// The wizard exports only when the configuration is kept on the medium.
bool USBwizard_copyConfigs(HELEMENT root, const std::string& target);
bool cdboot_copyConfigs(HELEMENT root, const std::string& staging);
