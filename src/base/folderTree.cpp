/*
 * Deletes folder trees through the platform's tree walk. Its hooks spare files named on a keep
 * list and log each file or folder left undeleted. Temporary folders are made by deleting whatever
 * the name held and creating it anew.
 */
#include "folderTree.h"

#include <string>
#include <sys/stat.h>

#include "fileSystem.h"
#include "nativePath.h"
#include "platformRoot.h"
#include "programLog.h"
#include "textCompare.h"

namespace {

// The keep list decides which files stay; every failure is logged unless quiet.
class keepListHooks : public platform::treeDeleteHooks {
  public:
    keepListHooks(bool quiet, const char16_t* const* keep) : quiet_(quiet), keep_(keep) {}

    // Names are compared in UTF-16, the form of the list, which ends at its first null entry. A
    // null list keeps nothing.
    bool keepFile(const std::string& name) override {
        if (!keep_) return false;
        std::u16string wide = fromNativePath(name);
        for (const char16_t* const* k = keep_; *k; ++k)
            if (wcsEqual(*k, wide.c_str())) return true;
        return false;
    }
    void fileNotDeleted(const std::string& path, int error) override { report(309, path, error); }
    void folderNotDeleted(const std::string& path, int error) override { report(325, path, error); }

  private:
    void report(int line, const std::string& path, int error) {
        if (!quiet_) reportError("ERROR", "misc3", line, "Not deleted: '%s' err %d.", path.c_str(), error);
    }
    bool quiet_;
    const char16_t* const* keep_;
};

} // namespace

bool deleteFolderTree(const char16_t* folder, bool quiet, const char16_t* const* keep) {
    if (!folder) return false;
    keepListHooks hooks(quiet, keep);
    return platform::deleteTree(toNativePath(folder), &hooks);
}

std::u16string makeTempFolder(const char* name) {
    std::string base = platform::userTempFolder();
    if (base.empty() || !name || !*name) {
        internalError("misc3", __LINE__);
        return {};
    }
    std::string folder = base + name + "/";
    // Leftovers from an earlier use are removed first, with failures logged. The 0700 mode then
    // limits the new folder to its user.
    deleteFolderTree(fromNativePath(folder).c_str(), false, nullptr);
    if (mkdir(folder.c_str(), 0700) != 0) internalError("misc3", __LINE__);
    return fromNativePath(folder);
}
