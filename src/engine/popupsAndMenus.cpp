/*
 * Implements menu buttons, menus and the per-document stack of open popups. openPopup pushes a
 * popup with its owner and sets STATE_POPUP. closePopups pops from the top down to a given depth,
 * raising POPUP_DISMISSED. popupContaining reports a 1-based depth, where 0 means not open. Menu
 * buttons toggle their menu on release; menus turn a release on an item into a command or a
 * MENU_ITEM_CLICK after closing popups; contextMenuFor resolves the context-menu property to an
 * element.
 */
#include "popupsAndMenus.h"

#include "cssSelector.h"
#include "engineEvents.h"
#include "textFields.h"

namespace engine {

namespace {

// A button that opens the menu inside it.
class menuButtonControl : public nativeBehavior {
  public:
    menuButtonControl() : nativeBehavior("menu-button") {}

    // Only direct children are searched; the first menu or popup wins.
    static element* menuOf(element* b) {
        for (element* k : b->nodes)
            if (isTag(k, "menu") || isTag(k, "popup")) return k;
        return nullptr;
    }

    bool handle_mouse(HELEMENT he, MOUSE_PARAMS& p) override {
        if (!(p.button_state & MAIN_MOUSE_BUTTON) || p.cmd != MOUSE_UP) return false;
        element* m = menuOf(he);
        // Clicks inside the shown menu belong to its items.
        if (m && isAncestorOrSelf(m, p.target)) return false;
        if (isDisabled(he) || !m) return true;
        document* d = docOf(he);
        if (!d) return true;
        // An open menu closes together with any popups opened after it; a closed one opens with
        // the button as owner.
        size_t at = popupContaining(d, m);
        if (at)
            closePopups(d, at - 1);
        else
            openPopup(d, m, he);
        return true;
    }
};

// A menu: a click on one of its items (an li with an id or a command) closes the menus and raises
// MENU_ITEM_CLICK with the element the menu belongs to.
class menuControl : public nativeBehavior {
  public:
    menuControl() : nativeBehavior("menu") {}

    bool handle_mouse(HELEMENT he, MOUSE_PARAMS& p) override {
        if (!(p.button_state & MAIN_MOUSE_BUTTON) || p.cmd != MOUSE_UP) return false;
        element* item = nullptr;
        for (element* a = p.target; a && a != he; a = a->parent)
            if (a->tag == "li") {
                item = a;
                break;
            }
        if (!item) return false;
        // The item must be this menu's own, not one of a submenu.
        for (element* a = item->parent; a && a != he; a = a->parent)
            if (a->tag == "menu") return false;
        if (isDisabled(item)) return true;
        for (element* k : item->nodes)
            if (isTag(k, "menu")) return true; // opens its submenu, nothing else
        const std::u16string* id = getAttr(item, "id");
        const std::u16string* command = getAttr(item, "command");
        // Items with neither id nor command pass the release on unhandled.
        if (!id && !command) return false;
        document* d = docOf(he);
        if (!d) return true;
        keep k(item);
        // anchor first comes from the innermost popup holding this menu, then from the outermost
        // one holding the item, which is also where closing starts.
        size_t at = popupContaining(d, he);
        element* anchor = at ? d->popups[at - 1].owner : nullptr;
        // The outermost open popup holding the item is where the menus close from.
        size_t outer = at;
        for (size_t i = 0; i < d->popups.size(); ++i)
            if (isAncestorOrSelf(d->popups[i].popup, item)) {
                outer = i + 1;
                anchor = d->popups[i].owner;
                break;
            }
        keep ka(anchor);
        // Copied before closing, because POPUP_DISMISSED handlers run in between and may change
        // the item's attributes.
        std::u16string cmd = command ? *command : std::u16string();
        if (outer) closePopups(d, outer - 1);
        if (!cmd.empty()) {
            // The item's document is looked up again after closing; an item outside any document
            // runs no command.
            if (document* dd = docOf(item)) runEditCommand(dd, cmd);
        } else {
            sendEvent(item, MENU_ITEM_CLICK, anchor ? anchor : item, 0);
        }
        return true;
    }
};

} // namespace

htmlayout::behavior& menuButtonBehavior() {
    static menuButtonControl b;
    return b;
}

htmlayout::behavior& menuBehavior() {
    static menuControl b;
    return b;
}

void openPopup(document* d, element* popup, element* owner) {
    for (auto& p : d->popups)
        if (p.popup == popup) return;
    // These uses are released when closePopups removes the entry.
    useElement(popup);
    useElement(owner);
    d->popups.push_back({popup, owner});
    setState(popup, STATE_POPUP, 0);
    // For a menu, STATE_POPUP also goes to its inner menus and to a popup element wrapping it;
    // closePopups clears the same set.
    if (popup->tag == "menu") {
        forEachElement(popup, [](element* m) {
            if (m->tag == "menu") setState(m, STATE_POPUP, 0);
        });
        if (popup->parent && popup->parent->tag == "popup") setState(popup->parent, STATE_POPUP, 0);
    }
    keep k(popup), ko(owner);
    sendEvent(popup, POPUP_READY, owner, 0);
}

void closePopups(document* d, size_t keepOpen) {
    HWND hwnd = d->hwnd;
    // Pops the most recent popup first until keepOpen remain, so 0 closes all; the document is
    // rechecked each round since handlers may destroy it.
    while (findDocument(hwnd) == d && d->popups.size() > keepOpen) {
        shownPopup top = d->popups.back();
        d->popups.pop_back();
        setState(top.popup, 0, STATE_POPUP);
        if (top.popup->tag == "menu") {
            forEachElement(top.popup, [](element* m) {
                if (m->tag == "menu") setState(m, 0, STATE_POPUP);
            });
            if (top.popup->parent && top.popup->parent->tag == "popup")
                setState(top.popup->parent, 0, STATE_POPUP);
        }
        sendEvent(top.popup, POPUP_DISMISSED, top.owner, 0);
        unuseElement(top.popup);
        unuseElement(top.owner);
    }
}

size_t popupContaining(const document* d, const element* e) {
    // Searches from the most recent popup, so the innermost one holding e wins; the result is its
    // index plus one.
    for (size_t i = d->popups.size(); i-- > 0;)
        if (isAncestorOrSelf(d->popups[i].popup, e)) return i + 1;
    return 0;
}

element* contextMenuFor(element* target, element** anchor) {
    document* d = docOf(target);
    if (!d) return nullptr;
    for (element* a = target; a; a = a->parent) {
        std::u16string v = computedProperty(a, "context-menu");
        if (v.empty() || v == u"none") continue;
        selectorList sel;
        if (!parseSelectors(selectorArgument(v), sel)) continue;
        element* found = nullptr;
        // The first match in document order, root excluded, is the menu. anchor gets the ancestor
        // whose property named it and stays unchanged when nothing is found.
        forEachElement(d->root, [&](element* m) {
            if (!found && m != d->root && matchesAny(m, sel)) found = m;
        });
        if (found) {
            *anchor = a;
            return found;
        }
    }
    return nullptr;
}

} // namespace engine
