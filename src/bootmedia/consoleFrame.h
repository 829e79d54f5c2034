// What the boot-media windows take from the console program's frame: the modal dialog loop and its
// window class, window placements, the engine callback, the skin's files, and the small operations on
// a document's elements and page text. Until the main window's own frame is in the program these are
// kept here, under the same names and with the same behaviour.
#pragma once

#include <cstdint>
#include <string>

#include "htmlayout.h"
#include "window.h"

using pageText = std::u16string;
void appendAscii(pageText& out, const char* text);
std::string pageUtf8(const pageText& text);
bool setElementHtml(HELEMENT he, const pageText& text, UINT where = SIH_REPLACE_CONTENT);
// Outside text for a page: & < > " and ' become entities.
void appendEscaped(pageText& out, const char16_t* text);

// The first element under `scope` matching the selector; null when none.
HELEMENT findElement(const char* selector, HELEMENT scope);
std::u16string elementAttribute(HELEMENT he, const char* name);
bool hasAttribute(HELEMENT he, const char* name);
std::u16string elementId(HELEMENT he);
std::u16string elementText(HELEMENT he);
UINT elementState(HELEMENT he);
void changeState(HELEMENT he, UINT set, UINT clear);
bool setStyle(HELEMENT he, const char* name, const char16_t* value);

// The two edit context menus every dialog's head `menu` receives: "input-edit" for inputs, "text-edit"
// for rich text.
pageText editContextMenusHtml();

// The skin folder's file; empty when it cannot be read.
std::string readUIFile(const char16_t* name);

bool win_registerClass(platform::WNDPROC proc, const char16_t* className);
// Shows the dialog, disables the main window and pumps messages while *dialogHandle is a window.
int runModalWindow(HWND* dialogHandle);
// Enables the main window and destroys the dialog.
void endModalWindow(HWND dialog);
void saveWindowPlacement(HWND window, const char* prefix);
void loadWindowPlacement(const char* prefix, int32_t& left, int32_t& top, int32_t& width, int32_t& height);
LRESULT onEngineNotify(NMHL_HDR* notification, void* param);
