#include "waitBlock.h"

#include "programLog.h"

namespace {

constexpr const char* fdkModule = "USBwizard";

} // namespace

bool showWaitBlock(HELEMENT root) {
    HELEMENT tabs = findElement("div#tabs", root);
    HELEMENT buttons = findElement("div#wizard_buttons", root);
    HELEMENT wait = findElement("div#wizardwait", root);
    if (!tabs || !buttons || !wait) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    setStyle(tabs, "display", u"none");
    setStyle(buttons, "display", u"none");
    setStyle(wait, "display", u"block");
    HTMLayoutUpdateElement(wait, true);
    return true;
}

void hideWaitBlock(HELEMENT root) {
    setStyle(findElement("div#tabs", root), "display", u"block");
    setStyle(findElement("div#wizard_buttons", root), "display", u"block");
    setStyle(findElement("div#wizardwait", root), "display", u"none");
}

bool showWaitResult(HELEMENT root, const pageText& html) {
    HELEMENT wait = findElement("div#wizardwait", root);
    HELEMENT text = findElement("div#text", wait);
    HELEMENT close = findElement("button#wizard_endcancel", wait);
    if (!wait || !text || !close) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    setStyle(wait, "top", u"40%");
    setElementHtml(text, html);
    setStyle(close, "display", u"block");
    HTMLayoutUpdateElement(wait, true);
    return true;
}
