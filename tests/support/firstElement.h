// The first element of a window's document that a CSS selector finds, or null (tests only).
#pragma once

#include "htmlayout.h"

inline HELEMENT firstElement(HWND hwnd, const char* css) {
    HELEMENT root = nullptr, found = nullptr;
    HTMLayoutGetRootElement(hwnd, &root);
    HTMLayoutSelectElements(
        root, css,
        [](HELEMENT he, void* out) {
            *static_cast<HELEMENT*>(out) = he;
            return true;
        },
        &found);
    return found;
}
