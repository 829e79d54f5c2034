// When the current terminal's edits reach the disk: save and restore of its configuration, the check
// that never silently overwrites a config.fdk changed outside the console, the question asked when the
// user leaves a terminal with unsaved changes; and the terminals list's actions (web interface, copy,
// add, find, hide, remove). UI thread only.
#pragma once

class terminal;

// True when the configuration reached the disk.
bool saveTerminalConfig();
void restoreTerminalConfig();
// False only when the user cancels or a save fails: the caller then stays where it is.
bool askSaveTerminalChanges();
// True when there are unsaved changes and the user did not let them be settled.
bool leavingTerminalCancelled();
// Whether config.fdk of the current terminal may be written: it is missing, or it has not changed
// since the last load or save, or the user says to overwrite it.
bool confirmOverwriteIfChanged();
// Writes the current terminal's configuration after the check; a failed write is shown and the
// configuration is read back from the file. True when the configuration reached the disk.
bool saveCurrentConfigChecked();
// terminal::save, and config.fdk also when the configuration became empty while the file exists (so
// the file never keeps what was taken out of the configuration).
bool saveTerminalFiles(terminal& t);
void openTerminalWebInterface();
void copyConfigToTerminals();
void addTerminal();
void findTerminal();
void showListFilter(bool show);
void applyListFilter();
void hideListFilter();
void toggleTerminalHidden();
void removeTerminal();
void refreshHostColumn();
