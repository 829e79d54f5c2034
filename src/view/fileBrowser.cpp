/*
 * Lists a folder for the page's file dialogs as JSON and picks the folder a dialog opens on. Both
 * return absolute paths ending in '/', which the page can add names to.
 */
#include "fileBrowser.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace view {

namespace {
constexpr size_t kMostEntries = 5000; // a folder larger than that is shown in part
}

nlohmann::json folderListing(const std::string& path) {
    namespace fs = std::filesystem;
    // lexically_normal only rewrites the text, following no links: "/a/b/.." becomes "/a/", and
    // "/.." stays at the root.
    fs::path folder = path.empty() || path[0] != '/' ? fs::path("/") : fs::path(path).lexically_normal();
    std::string shown = folder.string();
    if (shown.empty() || shown.back() != '/') shown += '/';
    nlohmann::json out;
    out["path"] = shown;
    std::error_code ec;
    // Folders the process may not enter are skipped instead of failing the whole listing; a folder
    // that cannot be opened still answers with its path and two empty arrays.
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        out["error"] = ec.message();
        out["dirs"] = nlohmann::json::array();
        out["files"] = nlohmann::json::array();
        return out;
    }
    std::vector<std::string> dirs, files;
    // Collection stops at kMostEntries, so the names shown are whichever the iterator yields
    // first, sorted afterwards, not the first of the whole folder in sorted order.
    for (; it != fs::directory_iterator() && dirs.size() + files.size() < kMostEntries; it.increment(ec)) {
        if (ec) break;
        std::error_code typeError;
        // is_directory follows symbolic links, so a link to a folder is listed among the dirs; an
        // entry whose type cannot be read is listed as a file.
        bool isDir = it->is_directory(typeError);
        (isDir ? dirs : files).push_back(it->path().filename().string());
    }
    std::sort(dirs.begin(), dirs.end());
    std::sort(files.begin(), files.end());
    out["dirs"] = dirs;
    out["files"] = files;
    return out;
}

std::string startingFolder() {
    const char* home = getenv("HOME");
    std::error_code ec;
    // HOME must be an absolute path to an existing folder; otherwise the dialog starts at the
    // root.
    if (!home || home[0] != '/' || !std::filesystem::is_directory(home, ec)) return "/";
    std::string folder = std::filesystem::path(home).lexically_normal().string();
    if (folder.back() != '/') folder += '/';
    return folder;
}

} // namespace view
