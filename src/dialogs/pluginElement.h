// A page element as a version plug-in sees it (the value editors of the options editor): values, texts,
// HTML and attributes of the element or of what a selector finds inside it.
#pragma once

#include <memory>

#include "pageElements.h"
#include "versionPluginInterface.h"

class pluginElement final : public specElement {
  public:
    explicit pluginElement(HELEMENT he) : element_(he) {}

    bool getValue(const char* selector, char16_t* out, uint32_t capacity) override;
    bool setText(const char* selector, const char16_t* text) override;
    bool setHtml(const char* selector, const char16_t* html) override;
    bool getAttribute(const char* selector, const char* name, char16_t* out, uint32_t capacity) override;
    bool setAttribute(const char* selector, const char* name, const char16_t* value) override;
    specElement& root() override;

  private:
    // The element itself for a null or empty selector, else the first match inside it.
    HELEMENT find(const char* selector) const;

    elementRef element_;
    std::unique_ptr<pluginElement> root_;
};
