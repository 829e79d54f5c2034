// The modified state of the terminal page's sections: each section's flag with its Save and Restore
// buttons (disabled while nothing is modified, the Save button glowing while something is), and
// whether anything is unsaved.
#pragma once

#include <cstdint>

void setSectionDirty(bool on, const char* saveId, const char* restoreId);
void markConfigModified(bool on);
void markScreensModified(bool on);
void markScreensM2Modified(bool on);
void markTextModified(bool on);
void markDhcpModified(bool on);
// The screens of the monitor being edited.
void markCurrentScreensModified();
bool hasUnsavedChanges();
