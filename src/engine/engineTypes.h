// The engine's types and constants: element handles, results, event groups and their parameter
// blocks, states, notifications and values. The engine's own files use these; only the entry points
// (htmlayout.h) and the program see the functions.
#pragma once

#include <cstdint>

#include "handles.h"

namespace engine {
struct element;
struct point {
    int x = 0, y = 0;
};
struct rect {
    int left = 0, top = 0, right = 0, bottom = 0;
};
} // namespace engine

using HELEMENT = engine::element*;

// Results of the element operations.
enum HLDOM_RESULT : int {
    HLDOM_OK = 0,
    HLDOM_INVALID_HWND = 1,
    HLDOM_INVALID_HANDLE = 2,
    HLDOM_PASSIVE_HANDLE = 3, // the element is not in a document
    HLDOM_INVALID_PARAMETER = 4,
    HLDOM_OPERATION_FAILED = 5,
    HLDOM_OK_NOT_HANDLED = -1,
};

// ---- event groups (subscription masks) ----
constexpr UINT HANDLE_INITIALIZATION = 0x0000; // attach and detach, always delivered to behaviours
constexpr UINT HANDLE_MOUSE = 0x0001;
constexpr UINT HANDLE_KEY = 0x0002;
constexpr UINT HANDLE_FOCUS = 0x0004;
constexpr UINT HANDLE_SCROLL = 0x0008;
constexpr UINT HANDLE_TIMER = 0x0010;
constexpr UINT HANDLE_METHOD_CALL = 0x0080;
constexpr UINT HANDLE_BEHAVIOR_EVENT = 0x0100;
constexpr UINT HANDLE_ALL = 0xFFFF;

// Phase and handled flags, or'ed into the event code: an event first sinks from the window handlers
// through the ancestors to the target (code | SINKING), then bubbles from the target up and reaches the
// window handlers last (code | HANDLED when an element's handler has handled it).
constexpr UINT SINKING = 0x8000;
constexpr UINT HANDLED = 0x10000;

// ---- mouse events (group HANDLE_MOUSE) ----
constexpr UINT MOUSE_ENTER = 0;
constexpr UINT MOUSE_LEAVE = 1;
constexpr UINT MOUSE_MOVE = 2;
constexpr UINT MOUSE_UP = 3;
constexpr UINT MOUSE_DOWN = 4;
constexpr UINT MOUSE_DCLICK = 5;
constexpr UINT MOUSE_WHEEL = 6;
constexpr UINT DRAG_ENTER = 0xA;
constexpr UINT DRAG_LEAVE = 0xB;
constexpr UINT DRAGGING = 0x100; // or'ed: MOUSE_UP | DRAGGING (0x103) is the drop

constexpr UINT MAIN_MOUSE_BUTTON = 1;
constexpr UINT PROP_MOUSE_BUTTON = 2; // the right button
constexpr UINT MIDDLE_MOUSE_BUTTON = 4;

constexpr UINT CONTROL_KEY_PRESSED = 1;
constexpr UINT SHIFT_KEY_PRESSED = 2;
constexpr UINT ALT_KEY_PRESSED = 4;

constexpr UINT DRAGGING_MOVE = 1;
constexpr UINT DRAGGING_COPY = 2;

struct MOUSE_PARAMS {
    UINT cmd = 0;
    HELEMENT target = nullptr; // the element under the cursor
    engine::point pos;
    UINT button_state = 0; // for MOUSE_WHEEL: above 0 one step up (back), else down
    UINT alt_state = 0;
    HELEMENT dragging = nullptr; // the dragged element while DRAGGING
    UINT dragging_mode = 0;
};

// ---- keyboard (group HANDLE_KEY) ----
constexpr UINT KEY_DOWN = 0;
constexpr UINT KEY_UP = 1;
constexpr UINT KEY_CHAR = 2;

struct KEY_PARAMS {
    UINT cmd = 0;
    HELEMENT target = nullptr; // the focus element, or the root
    UINT key_code = 0;         // virtual key for KEY_DOWN/KEY_UP, the UTF-16 unit for KEY_CHAR
    UINT alt_state = 0;
};

// ---- focus (group HANDLE_FOCUS) ----
constexpr UINT FOCUS_LOST = 0;
constexpr UINT FOCUS_GOT = 1;

struct FOCUS_PARAMS {
    UINT cmd = 0;
    HELEMENT target = nullptr;
    bool by_mouse_click = false;
};

// ---- scroll (group HANDLE_SCROLL) ----
constexpr UINT SCROLL_HOME = 0;
constexpr UINT SCROLL_END = 1;
constexpr UINT SCROLL_STEP_PLUS = 2;
constexpr UINT SCROLL_STEP_MINUS = 3;
constexpr UINT SCROLL_PAGE_PLUS = 4;
constexpr UINT SCROLL_PAGE_MINUS = 5;
constexpr UINT SCROLL_POS = 6;

struct SCROLL_PARAMS {
    UINT cmd = 0;
    HELEMENT target = nullptr; // the scrollbar
    int pos = 0;               // SCROLL_POS: the position asked for
    bool vertical = true;
};

// ---- behaviour events (group HANDLE_BEHAVIOR_EVENT) ----
constexpr UINT BUTTON_CLICK = 0;
constexpr UINT BUTTON_PRESS = 1;
constexpr UINT BUTTON_STATE_CHANGED = 2;
constexpr UINT EDIT_VALUE_CHANGING = 3;
constexpr UINT EDIT_VALUE_CHANGED = 4;
constexpr UINT SELECT_SELECTION_CHANGED = 5;
constexpr UINT SELECT_STATE_CHANGED = 6;
constexpr UINT POPUP_REQUEST = 7;
constexpr UINT POPUP_READY = 8;
constexpr UINT POPUP_DISMISSED = 9;
constexpr UINT MENU_ITEM_ACTIVE = 0xA;
constexpr UINT MENU_ITEM_CLICK = 0xB;
constexpr UINT CONTEXT_MENU_REQUEST = 0x10;
constexpr UINT HYPERLINK_CLICK = 0x80;
constexpr UINT TABLE_HEADER_CLICK = 0x81;
constexpr UINT TABLE_ROW_CLICK = 0x82;
constexpr UINT TABLE_ROW_DBL_CLICK = 0x83;
constexpr UINT ELEMENT_COLLAPSED = 0x90;
constexpr UINT ELEMENT_EXPANDED = 0x91;
constexpr UINT ACTIVATE_CHILD = 0x92;

// Reasons of SELECT_SELECTION_CHANGED.
constexpr UINT BY_MOUSE_CLICK = 0;
constexpr UINT BY_KEY_CLICK = 1;
constexpr UINT SYNTHESIZED = 2;

// heTarget is where the event happened, he its source:
// - BUTTON_*, EDIT_*, HYPERLINK_CLICK, ELEMENT_EXPANDED: both the element itself;
// - SELECT_SELECTION_CHANGED: heTarget the option, he the list or select;
// - POPUP_READY, POPUP_DISMISSED, CONTEXT_MENU_REQUEST: heTarget the popup (menu or list), he its owner
//   (the menu button, the select, or the element a context menu belongs to);
// - MENU_ITEM_CLICK: heTarget the item (li), he the element the menu belongs to (the anchor);
// - TABLE_ROW_CLICK, TABLE_ROW_DBL_CLICK: heTarget the row, he the element holding the rows;
// - ACTIVATE_CHILD: heTarget the tab strip (or the tabs element), he the tab header to show.
struct BEHAVIOR_EVENT_PARAMS {
    UINT cmd = 0;
    HELEMENT heTarget = nullptr;
    HELEMENT he = nullptr;
    UINT reason = 0;
};

// ---- behaviour methods (HTMLayoutCallBehaviorMethod, group HANDLE_METHOD_CALL) ----
constexpr UINT DO_CLICK = 0;
constexpr UINT TEXT_EDIT_GET_SELECTION = 3;
constexpr UINT TEXT_EDIT_SET_SELECTION = 4;
constexpr UINT SCROLL_BAR_GET_VALUE = 6;
constexpr UINT SCROLL_BAR_SET_VALUE = 7;
constexpr UINT FIRST_APPLICATION_METHOD_ID = 0x100;
constexpr UINT SEL_GRID_SET_CURRENT_ROW = 0x101; // "sel-grid": make the row current, post TABLE_ROW_CLICK

struct METHOD_PARAMS {
    UINT methodID = 0;
};
struct TEXT_SELECTION_PARAMS : METHOD_PARAMS {
    UINT selection_start = 0, selection_end = 0;
};
struct SCROLLBAR_VALUE_PARAMS : METHOD_PARAMS {
    int value = 0, min_value = 0, max_value = 0, page_value = 0, step_value = 1;
};
struct ELEMENT_METHOD_PARAMS : METHOD_PARAMS {
    HELEMENT element = nullptr;
};

// ---- attach and detach (group HANDLE_INITIALIZATION) ----
constexpr UINT BEHAVIOR_DETACH = 0;
constexpr UINT BEHAVIOR_ATTACH = 1;
struct INITIALIZATION_PARAMS {
    UINT cmd = 0;
};

// The event procedure of a window handler or an element behaviour. `he` is the element the handler is
// attached to (the root for window handlers); prms points at the group's parameter block, whose first
// member is always the code. Returns true when it handled the event.
using ElementEventProc = bool (*)(void* tag, HELEMENT he, UINT evtg, void* prms);

// ---- states ----
constexpr UINT STATE_HOVER = 0x2;
constexpr UINT STATE_ACTIVE = 0x4;
constexpr UINT STATE_FOCUS = 0x8;
constexpr UINT STATE_CURRENT = 0x20;
constexpr UINT STATE_CHECKED = 0x40;
constexpr UINT STATE_DISABLED = 0x80; // read back also when an ancestor is disabled
constexpr UINT STATE_READONLY = 0x100;
constexpr UINT STATE_EXPANDED = 0x200;
constexpr UINT STATE_COLLAPSED = 0x400;
constexpr UINT STATE_POPUP = 0x800; // a popup, menu or drop-down list that is shown

// ---- notifications to the window's callback ----
constexpr UINT HLN_CREATE_CONTROL = 0xB00;
constexpr UINT HLN_LOAD_DATA = 0xB01;
constexpr UINT HLN_DESTROY_CONTROL = 0xB06;
constexpr UINT HLN_ATTACH_BEHAVIOR = 0xB07;

struct NMHL_HDR {
    HWND hwnd = nullptr; // the window of the document
    UINT code = 0;
};
// An element that needs a native control (a `widget` of a type the engine does not draw) entered the
// document; the callback may hand back the control's window.
struct NMHL_CREATE_CONTROL {
    NMHL_HDR hdr;
    HELEMENT element = nullptr;
    HWND parentWindow = nullptr;
    HWND outControlWindow = nullptr;
};
// The element left the document; the callback sets inoutControlWindow to null to keep its window.
struct NMHL_DESTROY_CONTROL {
    NMHL_HDR hdr;
    HELEMENT element = nullptr;
    HWND inoutControlWindow = nullptr;
};
// A resource is wanted (an image, a font or style url, an activated link). The callback answers with
// HTMLayoutDataReady (or outData/outDataSize) and returns LOAD_OK, or LOAD_DISCARD to drop it. URLs come
// as written: there is no base URL.
constexpr LRESULT LOAD_OK = 0;
constexpr LRESULT LOAD_DISCARD = 1;
struct NMHL_LOAD_DATA {
    NMHL_HDR hdr;
    const char16_t* uri = nullptr;
    const uint8_t* outData = nullptr;
    UINT outDataSize = 0;
    HELEMENT principal = nullptr; // the element that asked, or null for style sheets
};
// An element's style names a behaviour that the engine does not implement itself; the callback finds
// the named behaviour and fills the three out fields to attach it (htmlayout::attachBehaviorByName).
struct NMHL_ATTACH_BEHAVIOR {
    NMHL_HDR hdr;
    HELEMENT element = nullptr;
    const char* behaviorName = nullptr;
    ElementEventProc elementProc = nullptr;
    void* elementTag = nullptr;
    UINT elementEvents = 0;
};

using HTMLayoutNotifyCallback = LRESULT (*)(NMHL_HDR* notification, void* param);

// ---- values of controls ----
enum VALUE_TYPE : UINT { T_UNDEFINED = 0, T_NULL = 1, T_BOOL = 2, T_INT = 3, T_FLOAT = 4, T_STRING = 5 };
constexpr UINT CVT_SIMPLE = 0;
struct VALUE {
    UINT t = T_UNDEFINED;
    UINT u = 0;
    int64_t d = 0;         // bool, int
    double f = 0;          // float
    char16_t* s = nullptr; // string, owned; freed by ValueClear
    UINT n = 0;            // string length in units
};
// Results of the value functions.
constexpr UINT HV_OK = 0;
constexpr UINT HV_BAD_PARAMETER = 1;
constexpr UINT HV_INCOMPATIBLE_TYPE = 2;

// Called for each element a selection finds; true stops the selection.
using HTMLayoutElementCallback = bool (*)(HELEMENT he, void* param);

// Where HTMLayoutSetElementHtml puts the new content.
constexpr UINT SIH_REPLACE_CONTENT = 0;
constexpr UINT SIH_INSERT_AT_START = 1;
constexpr UINT SIH_APPEND_AFTER_LAST = 2;
constexpr UINT SOH_REPLACE = 3;
constexpr UINT SOH_INSERT_BEFORE = 4;
constexpr UINT SOH_INSERT_AFTER = 5;

// Receivers of the markup and text that the engine hands out.
using LPCBYTE_RECEIVER = void (*)(const uint8_t* bytes, UINT num_bytes, void* param);
using LPCWSTR_RECEIVER = void (*)(const char16_t* str, UINT str_length, void* param);

// Sorting: <0, 0, >0 as he1 goes before, with or after he2.
using ELEMENT_COMPARATOR = int (*)(HELEMENT he1, HELEMENT he2, void* param);
