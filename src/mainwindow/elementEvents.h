// The main window's element event handler: clicks dispatched by element id, context-menu items, keys,
// behaviour events, double clicks, popups, the splitter and the drops, whose page rebuilds are posted
// as application messages and run after the drop.
#pragma once

#include <string>

#include "pageElements.h"

// The event groups the main window subscribes to: mouse, keyboard, scroll, timer and behaviour.
constexpr UINT mainWindowEventGroups = 0x11B;

bool onElementEvent(void* tag, HELEMENT he, UINT evtg, void* prms);

// 0 when the id equals the name as the current monitor context spells it ("M2_" + name while the
// monitor-2 context is set).
int idMatchesContext(const std::u16string& id, const char16_t* name);
// "connectionVsCorrection", with "M2_" in the monitor-2 context.
std::u16string connectionEntryId();

bool onButtonClick(HELEMENT button);
bool onMenuItemClick(HELEMENT item, HELEMENT anchor);
bool onKeyEvent(KEY_PARAMS* params);
bool onMouseEvent(MOUSE_PARAMS* params);
bool onBehaviorEvent(BEHAVIOR_EVENT_PARAMS* params);
bool onRowDoubleClick(HELEMENT rows);
bool onTabExpanded(HELEMENT header);
bool onPopupReady(HELEMENT owner);
bool onPopupDismissed(HELEMENT owner);
bool onEditValueChanged(HELEMENT source);

// The element a confirmed deletion of a dropped template or connection file waits on.
extern elementRef deferredDeletion;
// The right-click context of the screens editor.
extern int rightClickScreen;
extern std::u16string rightClickConnection;
