/*
 * Swaps the wizard's tab strip and buttons for the please-wait block and back, and puts a result
 * into that block. All three functions find their elements by id under the given root and change
 * only display and position styles, apart from the result text.
 */
#include "waitBlock.h"

#include "elementIn.h"
#include "programLog.h"

namespace {

constexpr const char* fdkModule = "USBwizard";

} // namespace

bool showWaitBlock(HELEMENT root) {
    HELEMENT tabs = elementIn(root, "div#tabs");
    HELEMENT buttons = elementIn(root, "div#wizard_buttons");
    HELEMENT wait = elementIn(root, "div#wizardwait");
    if (!tabs || !buttons || !wait) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    setStyle(tabs, "display", u"none");
    setStyle(buttons, "display", u"none");
    setStyle(wait, "display", u"block");
    // Remeasures and redraws the block at once, so the new layout applies before the caller goes
    // on.
    HTMLayoutUpdateElement(wait, true);
    return true;
}

void hideWaitBlock(HELEMENT root) {
    setStyle(elementIn(root, "div#tabs"), "display", u"block");
    setStyle(elementIn(root, "div#wizard_buttons"), "display", u"block");
    setStyle(elementIn(root, "div#wizardwait"), "display", u"none");
}

bool showWaitResult(HELEMENT root, const pageText& html) {
    HELEMENT wait = elementIn(root, "div#wizardwait");
    HELEMENT text = elementIn(wait, "div#text");
    HELEMENT close = elementIn(wait, "button#wizard_endcancel");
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
