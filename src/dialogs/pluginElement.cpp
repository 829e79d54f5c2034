/*
 * Gives a version plug-in access to one layout-engine element. Each call first resolves its
 * selector to an element with find, then reads or writes through the engine's value, text, HTML
 * and attribute calls. Results are copied into caller buffers by copyOut. root wraps the top
 * element of the element's window once and returns that same wrapper on later calls.
 */
#include "pluginElement.h"

#include <string>

#include "modalDialog.h"

namespace {

// Copies at most capacity-1 units and always adds a terminator, so "hello" into a buffer of
// capacity 4 gives "hel". It fails only for a null or zero-size buffer.
bool copyOut(const std::u16string& text, char16_t* out, uint32_t capacity) {
    if (!out || capacity == 0) return false;
    size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    text.copy(out, n);
    out[n] = 0;
    return true;
}

} // namespace

HELEMENT pluginElement::find(const char* selector) const {
    HELEMENT he = element_.get();
    if (!he || !selector || !*selector) return he;
    return findElement(selector, he);
}

bool pluginElement::getValue(const char* selector, char16_t* out, uint32_t capacity) {
    HELEMENT he = find(selector);
    return he && copyOut(controlValueText(he), out, capacity);
}

bool pluginElement::setText(const char* selector, const char16_t* text) {
    HELEMENT he = find(selector);
    if (!he) return false;
    // A null text clears the element's text.
    std::u16string t = text ? text : u"";
    HTMLayoutSetElementInnerText16(he, t.data(), UINT(t.size()));
    HTMLayoutUpdateElement(he, false);
    return true;
}

bool pluginElement::setHtml(const char* selector, const char16_t* html) {
    HELEMENT he = find(selector);
    return he && setElementHtml(he, html ? html : u"");
}

bool pluginElement::getAttribute(const char* selector, const char* name, char16_t* out, uint32_t capacity) {
    HELEMENT he = find(selector);
    const char16_t* value = nullptr;
    if (!he || HTMLayoutGetAttributeByName(he, name, &value) != HLDOM_OK || !value) return false;
    return copyOut(value, out, capacity);
}

bool pluginElement::setAttribute(const char* selector, const char* name, const char16_t* value) {
    HELEMENT he = find(selector);
    return he && HTMLayoutSetAttributeByName(he, name, value ? value : u"") == HLDOM_OK;
}

specElement& pluginElement::root() {
    // If the window or its root cannot be found, the wrapper holds a null element, and every
    // selector call through it returns false.
    if (!root_) {
        HWND hwnd = nullptr;
        HELEMENT top = nullptr;
        if (element_.get() && HTMLayoutGetElementHwnd(element_.get(), &hwnd) == HLDOM_OK)
            HTMLayoutGetRootElement(hwnd, &top);
        root_ = std::make_unique<pluginElement>(top);
    }
    return *root_;
}
