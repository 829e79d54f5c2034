/*
 * Implements the single-choice lists: the drop-down select, which opens as its own popup and shows
 * its choice in a caption, and the list widget, which picks an option on a mouse press. Both use
 * stepOption and navigationKey for the keyboard. Both use chooseIn, which makes an option current
 * and raises SELECT_SELECTION_CHANGED only when the choice really changed. makeCurrent clears the
 * other items of the same container: options of a select or list, or rows of a grid table. For a
 * select it re-runs refreshSelect so the caption follows. chosenValue and chooseValue read and set
 * the choice by value attribute or text, without raising any event.
 */
#include "selectsAndLists.h"

#include <algorithm>

#include "engineEvents.h"
#include "focusAndVisibility.h"
#include "popupsAndMenus.h"
#include "virtualKeys.h"

namespace engine {

namespace {

element* optionOf(element* list, element* target) {
    element* c = childHolding(list, target);
    return c && c->tag == "option" ? c : nullptr;
}

// The next option for a navigation key, skipping hidden and disabled ones.
element* stepOption(element* list, element* from, UINT key) {
    std::vector<element*> all;
    for (element* o : optionsOf(list))
        if (isVisible(o) && !isDisabled(o)) all.push_back(o);
    if (all.empty()) return nullptr;
    // i stays -1 when from is null, hidden or disabled. With 5 options and none current, Down and
    // Up both give all[0], and PageDown gives all[min(4, 9)], which is all[4].
    long i = -1;
    for (size_t k = 0; k < all.size(); ++k)
        if (all[k] == from) i = long(k);
    long n = long(all.size());
    switch (key) {
    case VK_HOME:
        return all.front();
    case VK_END:
        return all.back();
    case VK_DOWN:
        return all[size_t(std::min(n - 1, i + 1))];
    case VK_UP:
        // On the first option, Up stays there.
        return all[size_t(std::max(0L, i < 0 ? 0 : i - 1))];
    case VK_NEXT:
        // Page keys move ten visible enabled options, stopping at the ends: i=3 with n=8 gives
        // all[7].
        return all[size_t(std::min(n - 1, i + 10))];
    case VK_PRIOR:
        return all[size_t(std::max(0L, i - 10))];
    }
    return nullptr;
}

bool isNavigationKey(UINT k) {
    return k == VK_UP || k == VK_DOWN || k == VK_HOME || k == VK_END || k == VK_PRIOR || k == VK_NEXT;
}

// A user's choice in a select or list: the option becomes current, then SELECT_SELECTION_CHANGED.
void chooseIn(element* list, element* opt, UINT reason) {
    // Choosing the already current option does nothing, so no duplicate SELECT_SELECTION_CHANGED
    // is raised.
    if (currentOption(list) == opt) return;
    makeCurrent(list, opt);
    sendEvent(opt, SELECT_SELECTION_CHANGED, list, reason);
}

// Arrows, Home, End and the page keys move the choice of a focused select or list, and the list shows
// the option they make current. Its scroll is asked before the program hears of the choice, so a
// handler that takes the choice back has its own entry shown last.
bool navigationKey(element* list, KEY_PARAMS& p) {
    // Only key presses aimed at the list itself count. A handled key is consumed even when there
    // is no option to step to.
    if (p.cmd != KEY_DOWN || p.target != list || isDisabled(list) || !isNavigationKey(p.key_code))
        return false;
    if (element* next = stepOption(list, currentOption(list), p.key_code)) {
        scrollIntoView(next);
        chooseIn(list, next, BY_KEY_CLICK);
    }
    return true;
}

// The drop-down select: its options show while it is open; a caption shows the choice.
class selectControl : public nativeBehavior {
  public:
    selectControl() : nativeBehavior("dropdown-select") {}

    void attached(HELEMENT he) override { refreshSelect(he); }

    bool handle_mouse(HELEMENT he, MOUSE_PARAMS& p) override {
        // The select acts on the release of the main button.
        if (!(p.button_state & MAIN_MOUSE_BUTTON) || p.cmd != MOUSE_UP) return false;
        // A disabled select swallows the click.
        if (isDisabled(he)) return true;
        document* d = docOf(he);
        if (!d) return true;
        keep k(he);
        size_t at = popupContaining(d, he);
        // popupContaining returns index + 1, so the select is open only when the popup containing
        // it is the select itself.
        bool open = at && d->popups[at - 1].popup == he;
        if (!open) {
            // The select is both the popup and its owner.
            openPopup(d, he, he);
            return true;
        }
        element* opt = optionOf(he, p.target);
        // A click on the caption or a disabled option chooses nothing but still closes the open
        // select.
        if (opt && !isDisabled(opt)) chooseIn(he, opt, BY_MOUSE_CLICK);
        // The document and popup index are looked up again because the selection handler may have
        // changed them. Keeping now - 1 popups closes this select's popup and every one opened
        // after it.
        if ((d = docOf(he)) != nullptr)
            if (size_t now = popupContaining(d, he); now && d->popups[now - 1].popup == he)
                closePopups(d, now - 1);
        return true;
    }

    bool handle_key(HELEMENT he, KEY_PARAMS& p) override { return navigationKey(he, p); }
};

// The list widget (widget type=select): a click or a navigation key makes an option current.
class listControl : public nativeBehavior {
  public:
    listControl() : nativeBehavior("select-list") {}

    void attached(HELEMENT he) override {
        // An option that is already current wins over the selected attribute; otherwise the first
        // option carrying selected becomes current, with no event.
        if (currentOption(he)) return;
        for (element* o : optionsOf(he))
            if (hasAttr(o, "selected")) {
                makeCurrent(he, o);
                return;
            }
    }

    bool handle_mouse(HELEMENT he, MOUSE_PARAMS& p) override {
        // Either button selects, so that a context menu acts on the entry under the cursor.
        if (p.cmd != MOUSE_DOWN || !(p.button_state & (MAIN_MOUSE_BUTTON | PROP_MOUSE_BUTTON))) return false;
        if (isDisabled(he)) return true;
        element* opt = optionOf(he, p.target);
        // False for presses off an option, so other handlers can see them.
        if (!opt || isDisabled(opt)) return false;
        chooseIn(he, opt, BY_MOUSE_CLICK);
        return true;
    }

    bool handle_key(HELEMENT he, KEY_PARAMS& p) override { return navigationKey(he, p); }
};

} // namespace

htmlayout::behavior& selectBehavior() {
    static selectControl b;
    return b;
}

htmlayout::behavior& listBehavior() {
    static listControl b;
    return b;
}

bool isListWidget(const element* e) {
    return isTag(e, "widget") && typeAttr(e) == u"select";
}

std::vector<element*> optionsOf(const element* list) {
    std::vector<element*> out;
    // Only direct children count as options.
    for (element* k : list->nodes)
        if (isTag(k, "option")) out.push_back(k);
    return out;
}

element* currentOption(const element* list) {
    for (element* o : optionsOf(list))
        if (o->state & STATE_CURRENT) return o;
    return nullptr;
}

element* singleChoiceContainer(const element* item) {
    element* p = item ? item->parent : nullptr;
    if (!p) return nullptr;
    // Options count only directly under a select or list widget. Rows count directly under a grid
    // table or under its tbody or thead.
    if (item->tag == "option" && (p->tag == "select" || isListWidget(p))) return p;
    if (item->tag == "tr") {
        if (p->tag == "table" && hasGridBehavior(p)) return p;
        if ((p->tag == "tbody" || p->tag == "thead") && p->parent && p->parent->tag == "table" &&
            hasGridBehavior(p->parent))
            return p->parent;
    }
    return nullptr;
}

void makeCurrent(element* container, element* item) {
    bool rows = item->tag == "tr";
    // Rows take only the current state; options also become checked.
    UINT bits = rows ? STATE_CURRENT : (STATE_CURRENT | STATE_CHECKED);
    forEachElement(container, [&](element* o) {
        // The container test leaves items of nested lists untouched, since their container is the
        // nested list.
        if (o != item && o->tag == item->tag && singleChoiceContainer(o) == container) setState(o, 0, bits);
    });
    setState(item, bits, 0);
    if (container->tag == "select") refreshSelect(container);
}

void refreshSelect(element* select) {
    element* caption = nullptr;
    for (element* k : select->nodes)
        if (isTag(k, "caption")) {
            caption = k;
            break;
        }
    // A missing caption is inserted as the first child and given the select's owner.
    if (!caption) {
        caption = newElement("caption");
        insertNode(select, 0, caption);
        caption->owner = select->owner;
    }
    element* cur = currentOption(select);
    // With no current option, the first option with a selected attribute becomes current and
    // checked and the others are cleared, without any event.
    if (!cur)
        for (element* o : optionsOf(select))
            if (hasAttr(o, "selected")) {
                cur = o;
                for (element* x : optionsOf(select))
                    setState(x, 0, STATE_CURRENT | STATE_CHECKED);
                setState(o, STATE_CURRENT | STATE_CHECKED, 0);
                break;
            }
    std::u16string text = cur ? innerText(cur) : std::u16string();
    // When the text is unchanged, the caption's nodes are left as they are.
    if (rawText(caption) == text) return;
    while (!caption->nodes.empty())
        removeNode(caption->nodes.back());
    // Empty text leaves the caption with no children.
    if (!text.empty()) appendNode(caption, newText(text));
}

void contentChanged(element* e) {
    // Starts at e itself and stops at the nearest select.
    for (element* a = e; a; a = a->parent)
        if (a->tag == "select") {
            refreshSelect(a);
            return;
        }
}

std::u16string chosenValue(const element* list) {
    element* cur = currentOption(list);
    if (!cur) return std::u16string();
    // A list widget's value is always the text; a select uses the value attribute and falls back
    // to the text.
    if (list->tag != "select") return innerText(cur);
    const std::u16string* v = getAttr(cur, "value");
    return v ? *v : innerText(cur);
}

void chooseValue(element* list, std::u16string_view value) {
    for (element* o : optionsOf(list)) {
        const std::u16string* v = getAttr(o, "value");
        // An option with a value attribute matches only by that attribute, even when its text
        // equals the value. The first match wins.
        if ((v && *v == value) || (!v && innerText(o) == value)) {
            makeCurrent(list, o);
            return;
        }
    }
}

} // namespace engine
