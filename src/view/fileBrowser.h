// The server's folders as a file dialog of the page browses them.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace view {

// {"path": the folder (absolute, ending in '/'), "dirs": [names], "files": [names]} sorted by name, or
// with "error" when it cannot be read. A path that is empty or not absolute lists the root.
nlohmann::json folderListing(const std::string& path);

// Where a file dialog that names no folder starts: the home folder of whoever started the console, where
// an administrator keeps files (the root of the machine when it has none).
std::string startingFolder();

} // namespace view
