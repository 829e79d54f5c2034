// An element of a console page as a version plug-in sees it (specElement): the plug-in reads and
// changes the page through it, never through the engine.
#pragma once

#include <memory>

#include "pageElements.h"
#include "versionPluginInterface.h"

class specPageElement : public specElement {
  public:
    explicit specPageElement(HELEMENT he) : element(he) {}
    specPageElement(const specPageElement&) = delete;
    specPageElement& operator=(const specPageElement&) = delete;
    virtual ~specPageElement() = default;

    bool getValue(const char* selector, char16_t* out, uint32_t capacity) override;
    bool setText(const char* selector, const char16_t* text) override;
    bool setHtml(const char* selector, const char16_t* html) override;
    bool getAttribute(const char* selector, const char* name, char16_t* out, uint32_t capacity) override;
    bool setAttribute(const char* selector, const char* name, const char16_t* value) override;
    specElement& root() override;

  private:
    // The element itself for a null or empty selector, else the first match inside it.
    HELEMENT target(const char* selector) const;

    elementRef element;
    std::unique_ptr<specPageElement> rootElement;
};
