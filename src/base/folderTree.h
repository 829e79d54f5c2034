// Deleting a folder with everything in it.
#pragma once

// Deletes the folder's files except those named in `keep` (a null-terminated list, may be null) and
// its sub-folders, then the folder. Links are removed, never followed. Failures are logged unless
// quiet. True when the folder itself is gone.
bool deleteFolderTree(const char16_t* folder, bool quiet, const char16_t* const* keep);
