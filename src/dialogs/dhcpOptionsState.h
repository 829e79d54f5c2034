// The DHCP options editor's state, shared by its window and its value editors. One dialog at a time,
// UI thread only.
#pragma once

#include <string>

#include "dhcpOptionFiles.h"
#include "pageElements.h"

struct dhcpOptionsDialogState {
    bool terminalMode = true;
    dhcpOptionSet working; // every edit lands here
    dhcpOptionSet initial; // the set as it was when the dialog opened
    uint32_t current = 0;  // 0 none, 1..255 an option, 999 the option being created
    bool modified = false;
    bool saved = false;
    bool closing = false; // row switches are ignored while the window goes
    HWND window = nullptr;
    // What the pane showed for the current option, so that leaving it unchanged stores nothing.
    dhcpOption shown;
    int shownOrigin = 0;
    bool shownEnabled = false;
};
extern dhcpOptionsDialogState dhcpOptionsState;

HELEMENT dhcpOptionsElement(const char* selector);
void dhcpOptions_setModified(bool on);
void dhcpOptions_selectCurrentRow();

// The value editors (dhcpValueEditors.cpp).
// The pane's editor for the current option; `valueHtml` is the value as page text (for an address
// list the addresses joined by "</option><option>").
pageText dhcpOptions_valueEditorHtml(const pageText& valueHtml, uint32_t type, bool automatic);
// The value as the pane's editors take it.
pageText dhcpOptions_valueHtml(const dhcpOption& option, uint32_t type);
void dhcpOptions_setEditorEnabled(bool enable);

// What reading the pane gives: the value bytes, or the option switched off.
struct dhcpCollected {
    uint8_t bytes[dhcpValueSize] = {};
    uint32_t length = 0;
    bool off = false;
    uint32_t type = 0;
    bool automatic = false;
};
// `out.type` comes in as the type resolved for the code. False when the pane holds a value that
// cannot be stored.
bool dhcpOptions_collectValue(uint32_t code, dhcpCollected& out);

bool dhcpOptions_onValueChange(HELEMENT element);
bool dhcpOptions_onStateChange(HELEMENT element);
bool dhcpOptions_onTypeChange(HELEMENT element);
// The pane's buttons (add_ip, remove_ip, up_ip, down_ip, view, binarySelect); false for other ids.
bool dhcpOptions_onPaneClick(HELEMENT element, const std::u16string& id);
