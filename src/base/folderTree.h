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
