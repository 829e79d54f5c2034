// The HTML engine's entry points as the console calls them. Every window of the console is a
// document of this engine, keyed by its window handle. These declarations are our own; the engine
// behind them is the stand-in in this folder (documents, page parser, CSS selection, states, values,
// behaviours, events and notifications).
//
// Conventions:
// - Element handles (HELEMENT) are counted references: HTMLayout_UseElement keeps one, and
//   HTMLayout_UnuseElement gives it back. A kept handle stays valid after its element is detached,
//   deleted or its page rebuilt. A handle that is not kept is valid until the caller's window message
//   (or input action) ends.
// - Child counts and indexes count elements only, never text.
// - Text in: UTF-8 (pages, fragments) or UTF-16 (char16_t, attribute values, inner text "16").
// - Pointers handed out (attribute values, element types, inner text, style values) stay valid until
//   that value of that element changes or is asked for again.
#pragma once

#include "engineTypes.h"

// ---- values ----
UINT ValueInit(VALUE* v);
UINT ValueClear(VALUE* v);
UINT ValueCopy(VALUE* dst, const VALUE* src);
UINT ValueStringData(const VALUE* v, const char16_t** chars, UINT* num);
UINT ValueStringDataSet(VALUE* v, const char16_t* chars, UINT num, UINT units);
UINT ValueIntData(const VALUE* v, int* data);
UINT ValueIntDataSet(VALUE* v, int data, UINT type, UINT units);
// Converts the value in place to its text form (T_STRING).
UINT ValueToString(VALUE* v, UINT how);

// ---- windows and documents ----
// Called first in a window procedure of a window that shows a document. A message it reports handled
// is done. It consumes the engine's own message (which runs posted events and places the native
// windows of elements); WM_DESTROY ends the window's document (and is still reported unhandled so that
// the program sees it too).
LRESULT HTMLayoutProcND(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool* pbHandled);
void HTMLayoutSetCallback(HWND hwnd, HTMLayoutNotifyCallback cb, void* cbParam);
bool HTMLayoutLoadHtml(HWND hwnd, const uint8_t* html, UINT htmlSize);
// Inside a load-data notification: the bytes of the URL asked for.
bool HTMLayoutDataReady(HWND hwnd, const char16_t* uri, const uint8_t* data, UINT dataSize);
bool HTMLayoutSetOption(HWND hwnd, UINT option, UINT value);
HLDOM_RESULT HTMLayoutWindowAttachEventHandler(HWND hwnd, ElementEventProc pep, void* tag, UINT subscription);
HLDOM_RESULT HTMLayoutWindowDetachEventHandler(HWND hwnd, ElementEventProc pep, void* tag);

// ---- finding elements ----
HLDOM_RESULT HTMLayoutGetRootElement(HWND hwnd, HELEMENT* phe);
HLDOM_RESULT HTMLayoutGetFocusElement(HWND hwnd, HELEMENT* phe);
// The window whose document holds the element.
HLDOM_RESULT HTMLayoutGetElementHwnd(HELEMENT he, HWND* p_hwnd);
// Calls cb for every descendant of he (not he itself) matching the CSS selector, in document order,
// until cb returns true.
HLDOM_RESULT HTMLayoutSelectElements(HELEMENT he, const char* CSS_selectors, HTMLayoutElementCallback cb,
                                     void* param);
HLDOM_RESULT HTMLayoutSelectElementsW(HELEMENT he, const char16_t* CSS_selectors, HTMLayoutElementCallback cb,
                                      void* param);
// The nearest of he and its ancestors (depth levels, 0 = no limit) matching the selector; null if none.
HLDOM_RESULT HTMLayoutSelectParent(HELEMENT he, const char* selector, UINT depth, HELEMENT* heFound);
HLDOM_RESULT HTMLayoutSelectParentW(HELEMENT he, const char16_t* selector, UINT depth, HELEMENT* heFound);
HLDOM_RESULT HTMLayoutGetParentElement(HELEMENT he, HELEMENT* p_parent);
HLDOM_RESULT HTMLayoutGetChildrenCount(HELEMENT he, UINT* count);
HLDOM_RESULT HTMLayoutGetNthChild(HELEMENT he, UINT n, HELEMENT* phe);
HLDOM_RESULT HTMLayoutGetElementIndex(HELEMENT he, UINT* p_index);
// The tag name in lower case.
HLDOM_RESULT HTMLayoutGetElementType(HELEMENT he, const char** p_type);
HLDOM_RESULT HTMLayoutGetElementUID(HELEMENT he, uint64_t* p_uid);

HLDOM_RESULT HTMLayout_UseElement(HELEMENT he);
HLDOM_RESULT HTMLayout_UnuseElement(HELEMENT he);

// ---- content ----
HLDOM_RESULT HTMLayoutSetElementHtml(HELEMENT he, const uint8_t* html, UINT htmlLength, UINT where);
HLDOM_RESULT HTMLayoutGetElementHtmlCB(HELEMENT he, bool outer, LPCBYTE_RECEIVER rcv, void* rcv_param);
// Plain text of the element and its descendants; for inputs and plaintext the control's value.
HLDOM_RESULT HTMLayoutGetElementInnerText(HELEMENT he, const char** utf8bytes);
HLDOM_RESULT HTMLayoutGetElementInnerTextCB(HELEMENT he, LPCWSTR_RECEIVER rcv, void* rcv_param);
// Replaces the content with the text (the value of an input or plaintext). Raises no edit event.
HLDOM_RESULT HTMLayoutSetElementInnerText(HELEMENT he, const uint8_t* utf8bytes, UINT length);
HLDOM_RESULT HTMLayoutSetElementInnerText16(HELEMENT he, const char16_t* utf16words, UINT length);
// Redraw: counted, nothing else (the front-end redraws from the changed-windows report).
HLDOM_RESULT HTMLayoutUpdateElement(HELEMENT he, bool remeasure);
// A new element outside any document; the caller holds one reference to it.
HLDOM_RESULT HTMLayoutCreateElement(const char* tagname, const char16_t* textOrNull, HELEMENT* phe);
// Inserts he (moving it from where it is) as the index-th element child; past the end appends.
HLDOM_RESULT HTMLayoutInsertElement(HELEMENT he, HELEMENT hparent, UINT index);
HLDOM_RESULT HTMLayoutDetachElement(HELEMENT he);
HLDOM_RESULT HTMLayoutDeleteElement(HELEMENT he);
HLDOM_RESULT HTMLayoutSwapElements(HELEMENT he1, HELEMENT he2);
// Sorts the element children [firstIndex, lastIndex) of he, stably, by the comparator (<0, 0, >0).
HLDOM_RESULT HTMLayoutSortElements(HELEMENT he, UINT firstIndex, UINT lastIndex, ELEMENT_COMPARATOR cmpFunc,
                                   void* cmpFuncParam);
// Recorded for the front-end, which takes it with engine::scrolledIntoView; the window counts as changed.
HLDOM_RESULT HTMLayoutScrollToView(HELEMENT he, UINT flags);
// The element's box as a front-end reported it (engine::setElementBox), else from inline px sizes.
HLDOM_RESULT HTMLayoutGetElementLocation(HELEMENT he, engine::rect* p_location, UINT areas);

// ---- attributes, styles, states ----
// Attribute names ignore case; values do not. A missing attribute gives a null value and HLDOM_OK.
HLDOM_RESULT HTMLayoutGetAttributeCount(HELEMENT he, UINT* p_count);
HLDOM_RESULT HTMLayoutGetNthAttribute(HELEMENT he, UINT n, const char** p_name, const char16_t** p_value);
HLDOM_RESULT HTMLayoutGetAttributeByName(HELEMENT he, const char* name, const char16_t** p_value);
// A null value removes the attribute; an empty one keeps it empty.
HLDOM_RESULT HTMLayoutSetAttributeByName(HELEMENT he, const char* name, const char16_t* value);
// The value of a style property: the one set with HTMLayoutSetStyleAttribute, else the inline style,
// else the style sheets'; null when none sets it.
HLDOM_RESULT HTMLayoutGetStyleAttribute(HELEMENT he, const char* name, const char16_t** p_value);
// Sets one style property of the element (null clears it).
HLDOM_RESULT HTMLayoutSetStyleAttribute(HELEMENT he, const char* name, const char16_t* value);
HLDOM_RESULT HTMLayoutGetElementState(HELEMENT he, UINT* pstateBits);
// Setting STATE_FOCUS moves the window's focus there; setting STATE_CURRENT on an option of a select or
// list, or a row of a grid, makes it the only current (and checked) one and updates a select's caption.
HLDOM_RESULT HTMLayoutSetElementState(HELEMENT he, UINT stateBitsToSet, UINT stateBitsToClear,
                                      bool updateView);
// False when the element or one of its ancestors is disabled.
HLDOM_RESULT HTMLayoutIsElementEnabled(HELEMENT he, bool* pVal);

// ---- events and behaviours ----
HLDOM_RESULT HTMLayoutAttachEventHandler(HELEMENT he, ElementEventProc pep, void* tag);
HLDOM_RESULT HTMLayoutAttachEventHandlerEx(HELEMENT he, ElementEventProc pep, void* tag, UINT subscription);
HLDOM_RESULT HTMLayoutDetachEventHandler(HELEMENT he, ElementEventProc pep, void* tag);
// Dispatches a behaviour event at once (sinking and bubbling, window handlers included).
HLDOM_RESULT HTMLayoutSendEvent(HELEMENT he, UINT appEventCode, HELEMENT heSource, UINT reason,
                                bool* handled);
// Queues a behaviour event; it is dispatched when the input action or engine message being handled
// ends, or sooner by a loop that the handler runs (a modal dialog's), and otherwise on the next turn of
// the window's message loop.
HLDOM_RESULT HTMLayoutPostEvent(HELEMENT he, UINT appEventCode, HELEMENT heSource, UINT reason);
HLDOM_RESULT HTMLayoutCallBehaviorMethod(HELEMENT he, METHOD_PARAMS* params);
HLDOM_RESULT HTMLayoutControlGetValue(HELEMENT he, VALUE* pVal);
// Sets the value of an input, plaintext, select or check button. Raises no edit event.
HLDOM_RESULT HTMLayoutControlSetValue(HELEMENT he, const VALUE* pVal);
