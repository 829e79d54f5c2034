// Tools page 15: the subnet groups (default.fdk of the everyone folder) edited in a working copy on the
// page: rows added, removed and moved, the group for all other terminals switched on or off, then
// written together; the folders of removed groups are deleted after a question. A group's
// configuration button opens its pseudo-terminal in the terminals mode.
#pragma once

#include <cstdint>

#include "groups.h"
#include "pageElements.h"

// What the page changed and has not saved; cleared whenever the page is built.
struct groupsPendingState {
    bool changed = false;
    uint8_t removed[256] = {};
    uint32_t removedCount = 0;
    uint8_t added[256] = {};
    uint32_t addedCount = 0;
};
extern groupsPendingState groupsPending;

pageText utility_groupslistPage();
pageText groups_rowHtml(const terminalGroup& group, const pageText& num);
pageText groups_ipInputHtml(const terminalGroup* group, const pageText& num);
pageText groups_maskInputHtml(const terminalGroup* group, const pageText& num);
pageText groups_nameInputHtml(const terminalGroup* group, const pageText& num);
// 1 to 32 from a prefix length or a dotted mask; 0 for anything else.
uint32_t groups_readMask(HELEMENT input);
bool groups_readRow(HELEMENT row, terminalGroup& out);
// The smallest number no group and no added row has, or 0 when none is left.
uint32_t groups_lowestFreeId();

void groups_addRow();
void groups_deleteRow(HELEMENT button);
void groups_moveUp(HELEMENT button);
void groups_moveDown(HELEMENT button);
void groups_onAllChecked(HELEMENT checkbox);
void groups_save();
void groups_discardPending();
void groups_openConfig(HELEMENT button);

// The last number handed out: the group FF:FF:FF:FF:FF:FF would have a MAC that keys no terminal
// folder, so its configuration could never be kept.
constexpr uint32_t groupNumberLimit = 254;
