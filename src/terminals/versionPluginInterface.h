// The interface between the console and the parameter plug-in of an installed
// operating-system version. A plug-in is a shared object, bin/<version>/spec.so, that exports:
//   "spec"                  a versionSpec object (required; the console copies it),
//   "video"                 a videoOps table (optional; the console keeps its address),
//   "generateUpdateImages"  a generateUpdateImagesFn (optional).
// Plug-ins are built against this header only. They never call into the console: pages are reached
// through the specElement objects the console passes in, and text goes out through the caller's
// buffers (heapmem) whose size the plug-in must respect. Values come in as badString, which a
// plug-in only reads (c_str, length): building one needs the console's allocator.
#pragma once

#include <cstdint>

#include "badString.h"
#include "heapmem.h"

// Level flags of a parameter; the first two are the section-mask bits of option lists.
constexpr uint32_t specTerminalLevel = 0x1;
constexpr uint32_t specConnectionLevel = 0x2;
constexpr uint32_t specHidden = 0x10; // not offered by the options editor

// Buffer sizes the console passes, in bytes.
constexpr uint32_t specEditorBytes = 81920; // render output, video panel output
constexpr uint32_t specValueBytes = 4096;   // readValue output, each video value

// An element of a console page, as a plug-in may use it. `selector` is a CSS selector searched
// inside this element; null or empty means the element itself. Values are NUL-terminated UTF-16.
class specElement {
  public:
    // The value of an input or select, else the element's text; false when nothing matches.
    virtual bool getValue(const char* selector, char16_t* out, uint32_t capacity) = 0;
    virtual bool setText(const char* selector, const char16_t* text) = 0;
    // Replaces the content with HTML that the plug-in wrote itself.
    virtual bool setHtml(const char* selector, const char16_t* html) = 0;
    virtual bool getAttribute(const char* selector, const char* name, char16_t* out, uint32_t capacity) = 0;
    virtual bool setAttribute(const char* selector, const char* name, const char16_t* value) = 0;
    // The root element of the same page (valid as long as this element is).
    virtual specElement& root() = 0;

  protected:
    ~specElement() = default;
};

// A behaviour event of an element that carries "handleEvent" or "videoEvent".
struct specEvent {
    uint32_t cmd;
    specElement* target;  // the element the event started at
    specElement* element; // the element whose handler runs
    uint32_t reason;
};

// Editing and checking of one parameter's value. The plug-in owns its processors.
class configOptionProcessor {
  public:
    // Writes the editor's HTML as NUL-terminated UTF-16 into out (at most out.size bytes).
    virtual void render(heapmem& out, const badString& value, bool readOnly) = 0;
    // Writes the value the editor shows as NUL-terminated UTF-16 into out (at most out.size bytes).
    virtual void readValue(heapmem& out, specElement& editor) = 0;
    // False refuses the value.
    virtual bool validate(const badString& value) = 0;
    virtual void handleEvent(specEvent& event) = 0;

    // Shows what readValue reads in "i#resultValue" of the editor; belongs to the options editor.
    bool showValue(specElement& editor);

  protected:
    ~configOptionProcessor() = default;
};

struct specParameter {
    const char* name; // key in configuration files
    const char16_t* defaultValue;
    const char16_t* help; // HTML
    configOptionProcessor* processor;
    uint32_t flags;
};

// The "spec" export.
struct versionSpec {
    const char* version; // "major.minor.build"
    int (*count)();
    specParameter* (*at)(int index);          // null outside 0 .. count-1
    specParameter* (*find)(const char* name); // null for a parameter the version does not know
};

// The "video" export: the video panel. values[6] and out[6] are bpp, video, display, M2_display,
// M2_position and one the console leaves empty. Workplace mode: 0 one monitor, 1 a second monitor
// without screens of its own, 2 a second monitor with its own screens.
struct videoOps {
    void (*render)(heapmem& out, const badString* values, int workplaceMode);
    bool (*read)(heapmem* out, int* workplaceMode, specElement& params);
    bool (*handleEvent)(specEvent& event);
    void (*takeAnswer)(specElement& clicked, const char* reply);
};

// The "generateUpdateImages" export: boot-files folder and output folder, each ending in '/';
// nonzero on success.
using generateUpdateImagesFn = uint8_t (*)(const char16_t* bootFolder, const char16_t* outputFolder);

// Plug-ins define their exports inside extern "C" { } with this mark, so the names stay unmangled
// and visible when everything else is hidden.
#define FDK_SPEC_EXPORT __attribute__((visibility("default")))
