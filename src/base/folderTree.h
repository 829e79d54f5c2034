// Deleting a folder with everything in it.
#pragma once

#include <string>

// Deletes the folder's files except those named in `keep` (a null-terminated list, may be null) and
// its sub-folders, then the folder. Links are removed, never followed. Failures are logged unless
// quiet. True when the folder itself is gone.
bool deleteFolderTree(const char16_t* folder, bool quiet, const char16_t* const* keep);

// A new, empty folder of that name in the user's temporary folder (private to the user): whatever the
// name held before is deleted first, which is reported. The path ends in '/'; empty when the user's
// temporary folder cannot be had. A folder that cannot be made is an internal error; the path is
// returned all the same.
std::u16string makeTempFolder(const char* name);

// A folder of makeTempFolder for the length of a scope, deleted again however the scope ends: a medium
// staged in it is of no use once it is written or the writing is given up.
class scopedTempFolder {
  public:
    explicit scopedTempFolder(const char* name) : path_(makeTempFolder(name)) {}
    ~scopedTempFolder() {
        if (!path_.empty()) deleteFolderTree(path_.c_str(), true, nullptr);
    }
    scopedTempFolder(const scopedTempFolder&) = delete;
    scopedTempFolder& operator=(const scopedTempFolder&) = delete;
    const std::u16string& path() const { return path_; }

  private:
    std::u16string path_;
};
