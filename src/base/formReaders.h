// Reading HTML forms through the engine: the element collector, the text of the first element that
// matches a selector, and the readers of the boot-media wizard's fields.
#pragma once

#include <cstdint>
#include <vector>

#include "htmlayout.h"
#include "stroka.h"

// The boot-media wizard sets these: its window while it is open (null otherwise), and the drive it
// writes to. The readers below look up their fields in that window's document. UI thread only.
extern HWND usbWizardWindow;
extern strokaW usbWizardTarget;

// The engine selects elements through a plain callback; this carries it to a virtual on_element.
// on_element returns true to stop the search.
class domCallback {
  public:
    virtual ~domCallback() = default;
    virtual bool on_element(HELEMENT he) = 0;
    // Every element under `root` matching the selector, in document order, until on_element stops.
    HLDOM_RESULT selectIn(HELEMENT root, const char* selector);
};

// Every match, each element kept with one use count until the collector goes.
class find_all_to_vector : public domCallback {
  public:
    find_all_to_vector() = default;
    find_all_to_vector(const find_all_to_vector&) = delete;
    find_all_to_vector& operator=(const find_all_to_vector&) = delete;
    ~find_all_to_vector() override;
    bool on_element(HELEMENT he) override;
    std::vector<HELEMENT> elements;
};

// The text of the first element under the window's root that matches the selector (an input's value)
// into 64 units, cut to fit; no text gives an empty buffer.
bool getElementText(char16_t* out64, const char* selector, HWND hwnd);
// The wizard's "input#httpPrefix", each unit narrowed to its low byte, into 64 bytes.
bool readHttpPrefixInput(char* out64);
// The wizard's "input#httpPort" as a port number; false when it is not one (0 included).
bool readHttpPortInput(uint32_t* port);
// A dotted IPv4 address from the wizard's field; an empty field is 0.0.0.0.
bool getElementIPv4(uint32_t* ip, const char* selector);

// The element's tag; null for a stale handle.
const char* elementType(HELEMENT he);
// Initialises the engine value and sets it to the text.
void valueFromWString(VALUE* out, const char16_t* text);
inline void valueFromWString(VALUE* out, const strokaW& text) {
    valueFromWString(out, text.text);
}
// The wizard's target becomes that one drive letter.
void setWizardDriveLetter(char16_t letter);
