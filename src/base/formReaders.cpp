/*
 * Bridges the engine's plain-callback element selection to virtual callbacks, and reads the
 * wizard's fields from the document of usbWizardWindow. Each reader finds the first matching
 * element, copies its inner text into 64 units, then converts it to a prefix, a port or an IPv4
 * address. Elements kept after a callback hold a use count from HTMLayout_UseElement, which the
 * keeper's destructor releases.
 */
#include "formReaders.h"

#include "programLog.h"
#include "ipv4.h"
#include "boundedText.h"
#include "textNumbers.h"

HWND usbWizardWindow = nullptr;
strokaW usbWizardTarget;

namespace {

// param is the domCallback that selectIn passed as this. Its answer goes straight back to the
// engine.
bool forward(HELEMENT he, void* param) {
    return static_cast<domCallback*>(param)->on_element(he);
}

// The first match, kept until the finder goes.
class findFirst : public domCallback {
  public:
    ~findFirst() override {
        if (found) HTMLayout_UnuseElement(found);
    }
    bool on_element(HELEMENT he) override {
        // A failed use returns false so the search goes on. Otherwise true stops the search at
        // this first kept element.
        if (HTMLayout_UseElement(he) != HLDOM_OK) return false;
        found = he;
        return true;
    }
    HELEMENT found = nullptr;
};

void copyText64(const char16_t* text, UINT, void* param) {
    wcsCopy64(static_cast<char16_t*>(param), text);
}

} // namespace

HLDOM_RESULT domCallback::selectIn(HELEMENT root, const char* selector) {
    return HTMLayoutSelectElements(root, selector, forward, this);
}

find_all_to_vector::~find_all_to_vector() {
    for (HELEMENT he : elements)
        HTMLayout_UnuseElement(he);
}

bool find_all_to_vector::on_element(HELEMENT he) {
    if (HTMLayout_UseElement(he) == HLDOM_OK) elements.push_back(he);
    // Always false, so the engine visits every match.
    return false;
}

bool getElementText(char16_t* out64, const char* selector, HWND hwnd) {
    HELEMENT root = nullptr;
    if (HTMLayoutGetRootElement(hwnd, &root) != HLDOM_OK || !root) {
        internalError("win32", 122);
        return false;
    }
    findFirst first;
    first.selectIn(root, selector);
    if (!first.found) {
        internalError("win32", 125);
        return false;
    }
    out64[0] = 0;
    HTMLayoutGetElementInnerTextCB(first.found, copyText64, out64);
    return true;
}

bool readHttpPrefixInput(char* out64) {
    char16_t text[64];
    if (!getElementText(text, "input#httpPrefix", usbWizardWindow)) return false;
    wideToNarrow64(out64, text);
    return true;
}

bool readHttpPortInput(uint32_t* port) {
    char16_t text[64];
    if (!getElementText(text, "input#httpPort", usbWizardWindow)) {
        internalError("win32", 142);
        return false;
    }
    // Text that is no port (0, negative, above 65535) is refused rather than written as one.
    int32_t n = wideToInt(text);
    *port = n >= 1 && n <= 65535 ? uint32_t(n) : 0;
    return *port != 0;
}

bool getElementIPv4(uint32_t* ip, const char* selector) {
    char16_t text[64];
    if (!getElementText(text, selector, usbWizardWindow)) {
        internalError("win32", 150);
        return false;
    }
    if (!ipFromTextW(text[0] ? text : u"0.0.0.0", ip)) {
        internalError("win32", 155);
        return false;
    }
    return true;
}

const char* elementType(HELEMENT he) {
    const char* type = nullptr;
    HTMLayoutGetElementType(he, &type);
    return type;
}

void valueFromWString(VALUE* out, const char16_t* text) {
    ValueInit(out);
    ValueStringDataSet(out, text, strokaW::lengthOf(text), 0);
}

void setWizardDriveLetter(char16_t letter) {
    // Clearing first leaves exactly the one unit in the target.
    usbWizardTarget.clear();
    usbWizardTarget.assign(&letter, 1);
}
