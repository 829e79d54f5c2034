// What the engine asks of every window of the console: resources to load (skin files, fonts, the
// program's own resources), links to open, native controls, and behaviours to attach.
#pragma once

#include "htmlayout.h"

// The notification callback every window and dialog installs.
LRESULT onEngineNotify(NMHL_HDR* notification, void* param);
// 0: the engine goes on (or got its data); 1: the engine drops the request.
LRESULT onLoadData(NMHL_LOAD_DATA* nm);
LRESULT loadResourceData(HWND hwnd, const char16_t* url);
