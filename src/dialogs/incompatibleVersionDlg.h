// The check of a configuration against another operating-system version, and the report window that
// lists what does not fit: the user picks another version, has the offenders deleted, or abandons the
// change. The options editor calls it when its version select changes.
#pragma once

#include "optionList.h"
#include "versionPlugins.h"

enum : int {
    versionFits = 0,        // nothing shown (also when the window cannot be made)
    versionChosenOther = 1, // another version that fits, or none; *target holds it
    versionOffendersDeleted = 2,
    versionChangeAbandoned = 3,
};

// Checks what the editing context names (the whole configuration, or without one the option set being
// edited) against *target. The option set being edited is the options editor's list; after a deletion
// it holds what is left.
int incompatibleVersionDlg(versionPlugin** target, optionList& edited);
