/*
 * Backs the plug-in's element interface with a counted engine element. Each call resolves its
 * selector against that element, then reads or writes the result, copying strings into the
 * plug-in's buffers. root() builds a second wrapper for the window's root once and keeps it.
 */
#include "specPageElement.h"

#include <string>

namespace {

// Copies at most capacity-1 units and always ends them with a NUL, so a capacity of 4 with
// "abcdef" yields "abc" and still returns true.
bool copyOut(const std::u16string& text, char16_t* out, uint32_t capacity) {
    if (!out || !capacity) return false;
    size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    text.copy(out, n);
    out[n] = 0;
    return true;
}

} // namespace

HELEMENT specPageElement::target(const char* selector) const {
    if (!selector || !*selector) return element.get();
    // Without an element this returns null, rather than letting findElement fall back to the main
    // root.
    return element ? findElement(selector, element.get()) : nullptr;
}

bool specPageElement::getValue(const char* selector, char16_t* out, uint32_t capacity) {
    HELEMENT he = target(selector);
    if (!he) return false;
    VALUE value;
    ValueInit(&value);
    if (HTMLayoutControlGetValue(he, &value) != HLDOM_OK) return false;
    ValueToString(&value, CVT_SIMPLE);
    const char16_t* units = nullptr;
    UINT n = 0;
    ValueStringData(&value, &units, &n);
    std::u16string text(units ? units : u"", units ? n : 0);
    ValueClear(&value);
    return copyOut(text, out, capacity);
}

bool specPageElement::setText(const char* selector, const char16_t* text) {
    HELEMENT he = target(selector);
    if (!he || !text) return false;
    return HTMLayoutSetElementInnerText16(he, text, UINT(std::char_traits<char16_t>::length(text))) ==
           HLDOM_OK;
}

bool specPageElement::setHtml(const char* selector, const char16_t* html) {
    HELEMENT he = target(selector);
    return he && html && setElementHtml(he, html);
}

bool specPageElement::getAttribute(const char* selector, const char* name, char16_t* out, uint32_t capacity) {
    HELEMENT he = target(selector);
    // A missing attribute gives false, while an attribute that is present but empty succeeds with
    // an empty string.
    if (!he || !hasAttribute(he, name)) return false;
    return copyOut(elementAttribute(he, name), out, capacity);
}

bool specPageElement::setAttribute(const char* selector, const char* name, const char16_t* value) {
    HELEMENT he = target(selector);
    return he && value && HTMLayoutSetAttributeByName(he, name, value) == HLDOM_OK;
}

// Built on first use and reused afterwards; with no window or root, the wrapper holds this element
// itself.
specElement& specPageElement::root() {
    if (!rootElement) {
        HWND hwnd = nullptr;
        HELEMENT top = nullptr;
        if (element && HTMLayoutGetElementHwnd(element.get(), &hwnd) == HLDOM_OK && hwnd)
            HTMLayoutGetRootElement(hwnd, &top);
        rootElement = std::make_unique<specPageElement>(top ? top : element.get());
    }
    return *rootElement;
}
