/*
 * Binds the engine's own control behaviours to elements by tag and attributes, and reads and
 * writes values through whichever kind of control an element is. attachNative picks at most one
 * behaviour by a fixed order of tests. controlText and setControlText dispatch on the same
 * edit-box, select and list tests.
 */
#include "nativeControls.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "buttons.h"
#include "engineEvents.h"
#include "popupsAndMenus.h"
#include "scrollbars.h"
#include "selectsAndLists.h"
#include "textFields.h"

namespace engine {

void attachNative(element* e) {
    if (e->isText()) return;
    const std::string& t = e->tag;
    // Most of a page is none of the controls below.
    static const std::string_view controls[] = {"button", "input",  "textarea", "plaintext",
                                                "select", "widget", "a",        "menu"};
    if (std::find(std::begin(controls), std::end(controls), t) == std::end(controls)) return;
    htmlayout::behavior* b = nullptr;
    // Order matters: a button of type menu is taken before the generic button test, and an a
    // without href gets nothing.
    if (t == "button" && typeAttr(e) == u"menu")
        b = &menuButtonBehavior();
    else if (isButtonLike(e))
        b = &buttonBehavior();
    else if (isEditBox(e))
        b = &editBehavior();
    else if (t == "select")
        b = &selectBehavior();
    else if (isListWidget(e))
        b = &listBehavior();
    else if (isScrollbar(e))
        b = &scrollbarBehavior();
    else if (t == "a" && hasAttr(e, "href"))
        b = &hyperlinkBehavior();
    else if (t == "menu")
        b = &menuBehavior();
    if (b) attachHandler(e, htmlayout::behavior::element_proc, b, HANDLE_ALL);
}

bool hasBehavior(const element* e, std::string_view name) {
    // Only handlers whose proc is behavior::element_proc carry a behavior in tag, so other
    // handlers are skipped before the cast.
    for (auto& h : e->peek().handlers)
        if (h.proc == htmlayout::behavior::element_proc &&
            static_cast<htmlayout::behavior*>(h.tag)->name() == name)
            return true;
    return false;
}

bool hasGridBehavior(const element* e) {
    return hasBehavior(e, "grid") || hasBehavior(e, "sortable-grid") || hasBehavior(e, "sel-grid");
}

std::u16string controlText(const element* e) {
    if (isEditBox(e)) return editValue(e);
    if (e->tag == "select" || isListWidget(e)) return chosenValue(e);
    return innerText(e);
}

void setControlText(element* e, std::u16string_view text) {
    if (isEditBox(e)) {
        setEditText(e, text);
        return;
    }
    if (e->tag == "select" || isListWidget(e)) {
        chooseValue(e, text);
        return;
    }
    // Any other element loses all its children, last first, and gets one text node; empty text
    // leaves it empty.
    while (!e->nodes.empty())
        removeNode(e->nodes.back());
    if (!text.empty()) appendNode(e, newText(text));
}

} // namespace engine
