// Tools page 13: every terminal with the operating-system version recorded for it; terminals are
// selected by version, all, none or one by one, and another installed version (or none) is recorded
// for all selected terminals at once, optionally restarting them.
#pragma once

#include <string>
#include <vector>

#include "pageElements.h"

// The number of checked terminal rows.
extern int versionsCheckedCount;

pageText utility_versionsPage();
// Appends the rows of the terminals (pseudo-terminals left out) and collects their distinct version
// texts, in ascending order of their units.
void versions_rowsHtml(pageText& out, std::vector<pageText>& versions);
// Checks the rows of that version ("all": every row) and unchecks the others.
void versions_checkByVersion(const std::string& version);
void versions_selectAll();
void versions_selectNone();
void versions_selectByVersion();
void versions_changeChecked();
// The version (empty: none) recorded for the terminal of the MAC text, and its restart when asked.
void versions_setTerminalVersion(const std::u16string& macText, const std::string& version, bool restart);
// A click on a row's check box.
void versions_onRowClicked(HELEMENT checkbox);
