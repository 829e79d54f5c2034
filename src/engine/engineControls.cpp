/*
 * Native behaviours for the engine's built-in controls (push, check and radio buttons, menu
 * buttons, edits, drop-down selects, list widgets, scrollbars, hyperlinks and menus), plus the
 * helpers they share for visibility, focus, single-choice state, popups and control text.
 * attachNative picks one behaviour object per element from its tag and type; every behaviour is a
 * single static instance serving all elements it is attached to. Controls change element state
 * only through setState, which marks the element changed when a bit really flips. Open popups form
 * a stack in the document: openPopup pushes, popupContaining gives a 1-based position, and
 * closePopups pops down to a given count, so callers pass that position minus one. Edits share one
 * process-wide clipboard string guarded by a mutex.
 */
#include "engineControls.h"

#include <algorithm>
#include <mutex>

#include "behaviors.h"
#include "engineDocument.h"
#include "engineEvents.h"
#include "engineUtf.h"

namespace engine {

namespace {

// The Windows virtual-key values used by the key switches below.
constexpr UINT VK_BACK = 8, VK_RETURN = 13, VK_SPACE = 32, VK_PRIOR = 33, VK_NEXT = 34, VK_END = 35,
               VK_HOME = 36, VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40, VK_DELETE = 46;

bool isCheckType(const std::u16string& t) {
    return t == u"checkbox";
}
bool isRadioType(const std::u16string& t) {
    return t == u"radio";
}

// Checkbox and radio inputs count as buttons so that buttonControl handles their toggling.
bool isButtonLike(const element* e) {
    if (isTag(e, "button")) return true;
    if (!isTag(e, "input")) return false;
    std::u16string t = typeAttr(e);
    return t == u"button" || t == u"submit" || t == u"reset" || t == u"checkbox" || t == u"radio";
}

bool isListWidget(const element* e) {
    return isTag(e, "widget") && typeAttr(e) == u"select";
}

// The child of `container` that is e or holds e.
element* childHolding(element* container, element* e) {
    // Walks up from e until the parent is container; null when e is null, lies outside container
    // or is container itself.
    for (; e && e->parent; e = e->parent)
        if (e->parent == container) return e;
    return nullptr;
}

// A click on text inside an option resolves to the option through childHolding; only direct
// children of the list qualify.
element* optionOf(element* list, element* target) {
    element* c = childHolding(list, target);
    return c && c->tag == "option" ? c : nullptr;
}

// Direct children only, in document order; options nested deeper are not part of the list.
std::vector<element*> optionsOf(const element* list) {
    std::vector<element*> out;
    for (element* k : list->nodes)
        if (isTag(k, "option")) out.push_back(k);
    return out;
}

// The first option carrying STATE_CURRENT, or null when none does.
element* currentOption(const element* list) {
    for (element* o : optionsOf(list))
        if (o->state & STATE_CURRENT) return o;
    return nullptr;
}

// The next option for a navigation key, skipping hidden and disabled ones.
element* stepOption(element* list, element* from, UINT key) {
    // Only visible, enabled options are candidates, so the steps below never land on a hidden or
    // disabled one.
    std::vector<element*> all;
    for (element* o : optionsOf(list))
        if (isVisible(o) && !isDisabled(o)) all.push_back(o);
    if (all.empty()) return nullptr;
    // Stays -1 when from is null or not among the candidates; Down and Up then both give the first
    // candidate.
    long i = -1;
    for (size_t k = 0; k < all.size(); ++k)
        if (all[k] == from) i = long(k);
    long n = long(all.size());
    // Steps are clamped to the ends. With 5 candidates and from at index 3, Page Down gives min(4,
    // 13) = 4 and Page Up gives max(0, -7) = 0. Any other key gives null.
    switch (key) {
    case VK_HOME:
        return all.front();
    case VK_END:
        return all.back();
    case VK_DOWN:
        return all[size_t(std::min(n - 1, i + 1))];
    case VK_UP:
        return all[size_t(std::max(0L, i < 0 ? 0 : i - 1))];
    case VK_NEXT:
        return all[size_t(std::min(n - 1, i + 10))];
    case VK_PRIOR:
        return all[size_t(std::max(0L, i - 10))];
    }
    return nullptr;
}

bool isNavigationKey(UINT k) {
    return k == VK_UP || k == VK_DOWN || k == VK_HOME || k == VK_END || k == VK_PRIOR || k == VK_NEXT;
}

void setState(element* e, UINT set, UINT clear) {
    // Set is applied before clear, so a bit named in both ends up cleared; markChanged runs only
    // when the state actually differs.
    UINT s = (e->state | set) & ~clear;
    if (s != e->state) {
        e->state = s;
        markChanged(e);
    }
}

// ---- edits ----

struct charFilter {
    std::vector<std::pair<char16_t, char16_t>> ranges;
    bool allows(char16_t c) const {
        // No ranges means no filter attribute, and every character is allowed.
        if (ranges.empty()) return true;
        for (auto& r : ranges)
            if (c >= r.first && c <= r.second) return true;
        return false;
    }
};

// "0~9a~zA~Z._-": single characters and ranges written with '~'.
charFilter parseFilter(const std::u16string& f) {
    charFilter out;
    // A '~' counts as a range only with a character on each side: "z~a" becomes a..z through
    // min/max, while a trailing "a~" yields the single characters 'a' and '~'.
    for (size_t i = 0; i < f.size();) {
        if (i + 2 < f.size() && f[i + 1] == u'~') {
            out.ranges.emplace_back(std::min(f[i], f[i + 2]), std::max(f[i], f[i + 2]));
            i += 3;
        } else {
            out.ranges.emplace_back(f[i], f[i]);
            ++i;
        }
    }
    return out;
}

// Minus one means no limit, both when the attribute is missing or empty and when it holds any
// non-digit. "0" allows no characters at all.
long maxLengthOf(const element* e) {
    const std::u16string* v = getAttr(e, "maxlength");
    if (!v || v->empty()) return -1;
    long n = 0;
    for (char16_t c : *v) {
        if (c < u'0' || c > u'9') return -1;
        n = n * 10 + (c - u'0');
        // Reading stops once the value passes a million, so "99999999" yields 9999999 after seven
        // digits and the product cannot overflow.
        if (n > 1000000) break;
    }
    return n;
}

bool isMultiLine(const element* e) {
    return isTag(e, "plaintext") || isTag(e, "textarea");
}

std::u16string editValue(const element* e) {
    // An input keeps its value in e->value; textarea and plaintext keep it as their text children.
    return isTag(e, "input") ? e->value : rawText(e);
}

void storeEditValue(element* e, const std::u16string& v) {
    if (isTag(e, "input")) {
        e->value = v;
    } else {
        // Other edits drop all children and hold the value as one text node, or no node when it is
        // empty.
        while (!e->nodes.empty())
            removeNode(e->nodes.back());
        if (!v.empty()) appendNode(e, newText(v));
    }
    markChanged(e);
}

// Keeps both ends within the value's length and start at most end, so the substr calls that follow
// stay in range.
void clampSelection(element* e) {
    size_t n = editValue(e).size();
    e->selStart = std::min(e->selStart, n);
    e->selEnd = std::min(e->selEnd, n);
    if (e->selStart > e->selEnd) std::swap(e->selStart, e->selEnd);
}

// Replaces the selection with the text as typing does; false when nothing changed.
bool editReplaceSelection(element* e, std::u16string_view typed, bool raise) {
    // Disabled and read-only edits never change, which also makes cut, paste, Backspace and Delete
    // do nothing there.
    if (isDisabled(e) || (e->state & STATE_READONLY)) return false;
    clampSelection(e);
    std::u16string v = editValue(e);
    charFilter filter = parseFilter(attrOr(e, "filter"));
    long maxLen = maxLengthOf(e);
    size_t room = maxLen < 0 ? SIZE_MAX : size_t(maxLen);
    // Length of the text outside the selection, the part that stays. For maxlength 5, value "abc"
    // and selection 1..2, kept is 2 and typing "wxyz" accepts "wxy", giving "awxyc".
    size_t kept = v.size() - (e->selEnd - e->selStart);
    std::u16string accepted;
    for (char16_t c : typed) {
        // Line breaks are dropped in single-line edits and bypass the filter in multi-line ones;
        // the length check ends the loop at the first character that would not fit.
        if ((c == u'\n' || c == u'\r') && !isMultiLine(e)) continue;
        if (c != u'\n' && c != u'\r' && !filter.allows(c)) continue;
        if (kept + accepted.size() >= room) break;
        accepted.push_back(c);
    }
    // Nothing to insert and nothing selected to delete: Backspace at position 0 ends here.
    if (accepted.empty() && e->selStart == e->selEnd) return false;
    std::u16string next = v.substr(0, e->selStart) + accepted + v.substr(e->selEnd);
    if (next == v) return false;
    // A single level of undo: the value before this change, which Ctrl+Z swaps back in.
    e->undoValue = v;
    storeEditValue(e, next);
    // The caret lands right after the inserted text, with the selection collapsed.
    e->selStart = e->selEnd = e->selStart + accepted.size();
    if (raise) sendEvent(e, EDIT_VALUE_CHANGED, e, 0);
    return true;
}

// One string shared by every edit of the process; read and written only under clipboardLock.
std::u16string& clipboard() {
    static std::u16string c;
    return c;
}
std::mutex& clipboardLock() {
    static std::mutex m;
    return m;
}

// True when the key is consumed. Letters arrive as their upper-case virtual-key codes, so 'A' is
// Ctrl+A regardless of Shift.
bool editKey(element* e, UINT key, UINT alt) {
    clampSelection(e);
    size_t n = editValue(e).size();
    bool ctrl = (alt & CONTROL_KEY_PRESSED) != 0;
    if (ctrl && key == 'A') {
        e->selStart = 0;
        e->selEnd = n;
        return true;
    }
    if (ctrl && (key == 'C' || key == 'X')) {
        // In range because clampSelection ran at the start.
        std::u16string sel = editValue(e).substr(e->selStart, e->selEnd - e->selStart);
        {
            std::lock_guard<std::mutex> g(clipboardLock());
            clipboard() = sel;
        }
        // Cut copies even in a read-only edit; only the deletion is refused there by
        // editReplaceSelection.
        if (key == 'X') editReplaceSelection(e, u"", true);
        return true;
    }
    if (ctrl && key == 'V') {
        std::u16string text;
        {
            std::lock_guard<std::mutex> g(clipboardLock());
            text = clipboard();
        }
        editReplaceSelection(e, text, true);
        return true;
    }
    if (ctrl && key == 'Z') {
        // The edit's own undo: Ctrl+Z typed into a field undoes the typing, nothing else.
        if (!isDisabled(e) && !(e->state & STATE_READONLY) && e->undoValue != editValue(e)) {
            // Storing the current value as the new undo value makes a second Ctrl+Z restore it, so
            // the pair of values toggles.
            std::u16string before = editValue(e);
            storeEditValue(e, e->undoValue);
            e->undoValue = before;
            e->selStart = e->selEnd = editValue(e).size();
            sendEvent(e, EDIT_VALUE_CHANGED, e, 0);
        }
        return true;
    }
    switch (key) {
    case VK_BACK:
        // With no selection, Backspace widens it one character to the left and deletes that; with
        // a selection it deletes only the selection.
        if (e->selStart == e->selEnd && e->selStart > 0) --e->selStart;
        editReplaceSelection(e, u"", true);
        return true;
    case VK_DELETE:
        // Delete widens an empty selection one character to the right, unless the caret is already
        // at the end.
        if (e->selStart == e->selEnd && e->selEnd < n) ++e->selEnd;
        editReplaceSelection(e, u"", true);
        return true;
    case VK_LEFT:
        // Left collapses to one before the selection's start, Right to one after its end, both
        // kept within 0..n.
        e->selStart = e->selEnd = e->selStart > 0 ? e->selStart - 1 : 0;
        return true;
    case VK_RIGHT:
        e->selStart = e->selEnd = std::min(n, e->selEnd + 1);
        return true;
    case VK_HOME:
        e->selStart = e->selEnd = 0;
        return true;
    case VK_END:
        e->selStart = e->selEnd = n;
        return true;
    case VK_RETURN:
        if (!isMultiLine(e)) return false; // Enter of a line edit belongs to the dialog
        editReplaceSelection(e, u"\n", true);
        return true;
    }
    return false;
}

// ---- native behaviours ----

// A user's choice in a select or list: the option becomes current, then SELECT_SELECTION_CHANGED.
void chooseIn(element* list, element* opt, UINT reason) {
    // Choosing the current option again raises no event.
    if (currentOption(list) == opt) return;
    makeCurrent(list, opt);
    sendEvent(opt, SELECT_SELECTION_CHANGED, list, reason);
}

// Arrows, Home, End and the page keys move the choice of a focused select or list.
bool navigationKey(element* list, KEY_PARAMS& p) {
    // Only a key-down aimed at the list itself counts; a navigation key is consumed even when no
    // option is available to move to.
    if (p.cmd != KEY_DOWN || p.target != list || isDisabled(list) || !isNavigationKey(p.key_code))
        return false;
    if (element* next = stepOption(list, currentOption(list), p.key_code)) chooseIn(list, next, BY_KEY_CLICK);
    return true;
}

class nativeBehavior : public htmlayout::behavior {
  public:
    // Every native control subscribes to all event groups under its name, the name that
    // hasBehavior compares.
    explicit nativeBehavior(const char* n) : behavior(HANDLE_ALL, n, unlisted{}) {}
};

// Plain, check and radio buttons.
class buttonControl : public nativeBehavior {
  public:
    buttonControl() : nativeBehavior("button") {}

    // A checkbox toggles, and a radio checks only when still unchecked, after unchecking its
    // group; BUTTON_CLICK follows for every enabled press, including plain buttons and
    // already-checked radios.
    static void press(element* b) {
        if (isDisabled(b)) return;
        keep k(b);
        std::u16string t = typeAttr(b);
        if (isCheckType(t)) {
            // Sets the checked bit when clear and clears it when set.
            setState(b, (b->state & STATE_CHECKED) ? 0 : STATE_CHECKED,
                     (b->state & STATE_CHECKED) ? STATE_CHECKED : 0);
            sendEvent(b, BUTTON_STATE_CHANGED, b, 0);
        } else if (isRadioType(t) && !(b->state & STATE_CHECKED)) {
            uncheckRadioGroup(b);
            setState(b, STATE_CHECKED, 0);
            sendEvent(b, BUTTON_STATE_CHANGED, b, 0);
        }
        sendEvent(b, BUTTON_CLICK, b, 0);
    }

    bool handle_mouse(HELEMENT he, MOUSE_PARAMS& p) override {
        // Mouse events of other buttons pass on unhandled.
        if (!(p.button_state & MAIN_MOUSE_BUTTON)) return false;
        if (p.cmd == MOUSE_DOWN) {
            // A disabled button never becomes active, so its mouse-up below presses nothing.
            if (isDisabled(he)) return true;
            setState(he, STATE_ACTIVE, 0);
            return true;
        }
        if (p.cmd == MOUSE_UP) {
            // A press needs the active bit from a mouse-down on this element; releasing after
            // pressing elsewhere does nothing.
            bool pressed = (he->state & STATE_ACTIVE) != 0;
            setState(he, 0, STATE_ACTIVE);
            if (pressed) press(he);
            return true;
        }
        return false;
    }

    bool handle_key(HELEMENT he, KEY_PARAMS& p) override {
        if (p.cmd == KEY_DOWN && p.key_code == VK_SPACE && p.target == he) {
            press(he);
            return true;
        }
        return false;
    }

    bool handle_method_call(HELEMENT he, METHOD_PARAMS& p) override {
        if (p.methodID != DO_CLICK) return false;
        press(he);
        return true;
    }

  private:
    // Radios of one name are a group within the nearest form (or x-form), else the document.
    static void uncheckRadioGroup(element* b) {
        const std::u16string* name = getAttr(b, "name");
        // The walk leaves scope at the nearest form or x-form ancestor, else at the topmost
        // ancestor; a radio without a parent has no group.
        element* scope = b->parent;
        for (element* a = b->parent; a; a = a->parent) {
            scope = a;
            if (a->tag == "form" || hasBehavior(a, "x-form")) break;
        }
        if (!scope) return;
        forEachElement(scope, [&](element* o) {
            if (o == b || !isButtonLike(o) || !isRadioType(typeAttr(o))) return;
            const std::u16string* n = getAttr(o, "name");
            // Named radios match by equal names anywhere in scope; a named and an unnamed radio
            // never group together.
            if ((name == nullptr) != (n == nullptr) || (name && *name != *n)) return;
            if (!name && o->parent != b->parent) return; // unnamed radios group with their siblings
            setState(o, 0, STATE_CHECKED);
        });
    }
};

// A button that opens the menu inside it.
class menuButtonControl : public nativeBehavior {
  public:
    menuButtonControl() : nativeBehavior("menu-button") {}

    // The first direct child that is a menu or popup.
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
        // Clicks on a disabled button or one without a menu are consumed without effect.
        if (isDisabled(he) || !m) return true;
        document* d = docOf(he);
        if (!d) return true;
        // An open menu is closed together with every popup above it; a closed one opens anchored
        // to the button.
        size_t at = popupContaining(d, m);
        if (at)
            closePopups(d, at - 1);
        else
            openPopup(d, m, he);
        return true;
    }
};

class editControl : public nativeBehavior {
  public:
    editControl() : nativeBehavior("edit") {}

    bool handle_key(HELEMENT he, KEY_PARAMS& p) override {
        if (p.target != he) return false;
        if (p.cmd == KEY_CHAR) {
            char16_t c = char16_t(p.key_code);
            // Control characters other than Tab are left for the KEY_DOWN path, where editKey
            // handles Enter, Backspace and the rest; Tab is typed as a character.
            if (c < 0x20 && c != u'\t') return false;
            editReplaceSelection(he, std::u16string(1, c), true);
            return true;
        }
        if (p.cmd == KEY_DOWN) return editKey(he, p.key_code, p.alt_state);
        return false;
    }

    bool handle_method_call(HELEMENT he, METHOD_PARAMS& p) override {
        // The selection fields are read or written only for the two selection method IDs below.
        auto& s = static_cast<TEXT_SELECTION_PARAMS&>(p);
        if (p.methodID == TEXT_EDIT_SET_SELECTION) {
            // Values from the program are stored first and then clamped to the value's length.
            he->selStart = s.selection_start;
            he->selEnd = s.selection_end;
            clampSelection(he);
            return true;
        }
        if (p.methodID == TEXT_EDIT_GET_SELECTION) {
            clampSelection(he);
            s.selection_start = UINT(he->selStart);
            s.selection_end = UINT(he->selEnd);
            return true;
        }
        return false;
    }
};

// The drop-down select: its options show while it is open; a caption shows the choice.
class selectControl : public nativeBehavior {
  public:
    selectControl() : nativeBehavior("dropdown-select") {}

    // Builds or updates the caption as soon as the behaviour is attached.
    void attached(HELEMENT he) override { refreshSelect(he); }

    bool handle_mouse(HELEMENT he, MOUSE_PARAMS& p) override {
        if (!(p.button_state & MAIN_MOUSE_BUTTON) || p.cmd != MOUSE_UP) return false;
        if (isDisabled(he)) return true;
        document* d = docOf(he);
        if (!d) return true;
        keep k(he);
        size_t at = popupContaining(d, he);
        // Open only when the select itself is the popup at that position, not merely inside
        // another popup.
        bool open = at && d->popups[at - 1].popup == he;
        if (!open) {
            openPopup(d, he, he);
            return true;
        }
        // A click on an enabled option chooses it; any click while open then closes the select,
        // including one on the caption.
        element* opt = optionOf(he, p.target);
        if (opt && !isDisabled(opt)) chooseIn(he, opt, BY_MOUSE_CLICK);
        // The document is looked up again because chooseIn raises an event whose handlers may
        // change it or its popups; the select closes only if it is still the open popup.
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
        // When no option is current, the first one with a selected attribute becomes current.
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
        // A click outside every option, or on a disabled one, passes on unhandled.
        if (!opt || isDisabled(opt)) return false;
        chooseIn(he, opt, BY_MOUSE_CLICK);
        return true;
    }

    bool handle_key(HELEMENT he, KEY_PARAMS& p) override { return navigationKey(he, p); }
};

class scrollbarControl : public nativeBehavior {
  public:
    scrollbarControl() : nativeBehavior("scrollbar") {}

    void attached(HELEMENT he) override {
        // Reads an optional leading '-' and decimal digits capped at 1000000000, so the result
        // fits an int; any other character gives the fallback, and "-" alone gives 0.
        auto num = [&](const char* name, int fallback) {
            const std::u16string* v = getAttr(he, name);
            if (!v || v->empty()) return fallback;
            long n = 0;
            bool neg = (*v)[0] == u'-';
            for (size_t i = neg; i < v->size(); ++i) {
                if ((*v)[i] < u'0' || (*v)[i] > u'9') return fallback;
                n = std::min(n * 10 + ((*v)[i] - u'0'), 1000000000L);
            }
            return int(neg ? -n : n);
        };
        he->scroll.min = num("min", 0);
        he->scroll.max = num("max", 0);
        // The value defaults to min when the attribute is missing.
        he->scroll.value = num("value", he->scroll.min);
    }

    bool handle_method_call(HELEMENT he, METHOD_PARAMS& p) override {
        auto& v = static_cast<SCROLLBAR_VALUE_PARAMS&>(p);
        if (p.methodID == SCROLL_BAR_GET_VALUE) {
            v.value = he->scroll.value;
            v.min_value = he->scroll.min;
            v.max_value = he->scroll.max;
            v.page_value = he->scroll.page;
            v.step_value = he->scroll.step;
            return true;
        }
        if (p.methodID == SCROLL_BAR_SET_VALUE) {
            he->scroll.min = v.min_value;
            // A max below min is raised to min, then the value is clamped into the range: min 10,
            // max 5, value 0 becomes max 10 and value 10.
            he->scroll.max = std::max(v.min_value, v.max_value);
            he->scroll.page = v.page_value;
            he->scroll.step = v.step_value;
            he->scroll.value = std::clamp(v.value, he->scroll.min, he->scroll.max);
            markChanged(he);
            return true;
        }
        return false;
    }
};

// a[href]: HYPERLINK_CLICK, then the URL goes to the program's load-data notification.
class hyperlinkControl : public nativeBehavior {
  public:
    hyperlinkControl() : nativeBehavior("hyperlink") {}

    // HYPERLINK_CLICK goes out first; the document is looked up afterwards, and an empty href
    // requests nothing.
    static void follow(element* a) {
        if (isDisabled(a)) return;
        keep k(a);
        sendEvent(a, HYPERLINK_CLICK, a, 0);
        std::u16string href = attrOr(a, "href");
        if (document* d = docOf(a); d && !href.empty()) requestResource(d, href, a, true);
    }

    bool handle_mouse(HELEMENT he, MOUSE_PARAMS& p) override {
        if (!(p.button_state & MAIN_MOUSE_BUTTON)) return false;
        // The mouse-down is consumed without action; following happens on mouse-up.
        if (p.cmd == MOUSE_DOWN) return true;
        if (p.cmd != MOUSE_UP) return false;
        follow(he);
        return true;
    }

    bool handle_key(HELEMENT he, KEY_PARAMS& p) override {
        if (p.cmd != KEY_DOWN || p.key_code != VK_RETURN || p.target != he) return false;
        follow(he);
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
        // The nearest li between the clicked element and this menu is the item.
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
        // An item holding a submenu does nothing on click and keeps the menus open.
        for (element* k : item->nodes)
            if (isTag(k, "menu")) return true; // opens its submenu, nothing else
        const std::u16string* id = getAttr(item, "id");
        const std::u16string* command = getAttr(item, "command");
        // An item with neither an id nor a command passes the click on.
        if (!id && !command) return false;
        document* d = docOf(he);
        if (!d) return true;
        keep k(item);
        size_t at = popupContaining(d, he);
        // Defaults to the owner of the innermost popup holding this menu. The loop then takes the
        // first stack entry that holds the item: with stack [menu M owned by button B, submenu S
        // owned by li L] and S inside M, a click in S gives outer 1 and anchor B, and everything
        // closes.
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
        // Copied before closing because the dismiss events run handlers that could change the
        // item's attributes and leave the pointer stale.
        std::u16string cmd = command ? *command : std::u16string();
        if (outer) closePopups(d, outer - 1);
        if (!cmd.empty()) {
            // An item with a command acts on the focused edit instead of raising MENU_ITEM_CLICK.
            if (document* dd = docOf(item)) runEditCommand(dd, cmd);
        } else {
            sendEvent(item, MENU_ITEM_CLICK, anchor ? anchor : item, 0);
        }
        return true;
    }
};

// The shared button behaviour, reused by attachNative.
buttonControl& buttonBehavior() {
    static buttonControl b;
    return b;
}

template <class T> void attachOne(element* e, T& b) {
    // The behaviour object is the handler's tag, the pairing hasBehavior relies on when it casts
    // the tag back.
    attachHandler(e, htmlayout::behavior::element_proc, &b, HANDLE_ALL);
}

} // namespace

void attachNative(element* e) {
    static buttonControl& button = buttonBehavior();
    static menuButtonControl menuButton;
    static editControl edit;
    static selectControl select;
    static listControl list;
    static scrollbarControl scrollbar;
    static hyperlinkControl hyperlink;
    static menuControl menu;
    // Text nodes get no behaviour; the first matching branch wins, so at most one behaviour is
    // attached per call.
    if (e->isText()) return;
    const std::string& t = e->tag;
    // Tested before isButtonLike, which also accepts every button tag.
    if (t == "button" && typeAttr(e) == u"menu")
        attachOne(e, menuButton);
    else if (isButtonLike(e))
        attachOne(e, button);
    else if (isEditBox(e))
        attachOne(e, edit);
    else if (t == "select")
        attachOne(e, select);
    else if (isListWidget(e))
        attachOne(e, list);
    else if (isScrollbar(e))
        attachOne(e, scrollbar);
    else if (t == "a" && hasAttr(e, "href"))
        attachOne(e, hyperlink);
    else if (t == "menu")
        attachOne(e, menu);
}

bool isScrollbar(const element* e) {
    if (!isTag(e, "widget")) return false;
    std::u16string t = typeAttr(e);
    return t == u"vscrollbar" || t == u"hscrollbar";
}

// Judges the element alone; isVisible applies it to each ancestor too.
bool hidesItself(const element* a) {
    if (a->tag == "head" || a->tag == "style" || a->tag == "script") return true;
    if ((a->tag == "menu" || a->tag == "popup") && !(a->state & STATE_POPUP)) return true;
    // Options of a drop-down select show only while the select is open as a popup.
    if (a->tag == "option" && a->parent && a->parent->tag == "select" && !(a->parent->state & STATE_POPUP))
        return true;
    // A collapsed tab panel hides whole; a collapsed list item keeps its caption (first child).
    if ((a->state & STATE_COLLAPSED) && a->tag != "li") return true;
    if (a->parent && a->parent->tag == "li" && (a->parent->state & STATE_COLLAPSED) &&
        nthChild(a->parent, 0) != a)
        return true;
    // After the state rules, an element hides when its computed display value is none.
    return computedProperty(a, "display") == u"none";
}

bool isVisible(const element* e) {
    if (!e || e->isText()) return false;
    for (const element* a = e; a; a = a->parent)
        if (hidesItself(a)) return false;
    return true;
}

// Updates the focus bits before raising any event; with raiseEvents false only the state changes.
void setFocus(document* d, element* e, bool byMouse, bool raiseEvents) {
    if (!d) return;
    // A list that has the focus without a current option takes its checked one.
    if (e && (isListWidget(e) || e->tag == "select") && !currentOption(e))
        for (element* o : optionsOf(e))
            if (o->state & STATE_CHECKED) {
                makeCurrent(e, o);
                break;
            }
    element* old = d->focus;
    // A focus element that is no longer live is treated as no focus and gets no FOCUS_LOST.
    if (old && !isLive(old)) old = nullptr;
    if (old == e) return;
    // Saved beforehand because FOCUS_LOST handlers may destroy the document; the check below then
    // compares against the window's current document.
    HWND hwnd = d->hwnd;
    keep ko(old), kn(e);
    if (old) setState(old, 0, STATE_FOCUS);
    d->focus = e;
    if (e) {
        setState(e, STATE_FOCUS, 0);
        // Focusing an edit puts the caret at the end of its value.
        if (isEditBox(e)) e->selStart = e->selEnd = editValue(e).size();
    }
    if (!raiseEvents) return;
    if (old) {
        FOCUS_PARAMS p;
        p.cmd = FOCUS_LOST;
        p.by_mouse_click = byMouse;
        dispatchFocus(old, p);
    }
    // FOCUS_GOT goes out only if the document still belongs to the window and no FOCUS_LOST
    // handler moved the focus elsewhere.
    if (e && findDocument(hwnd) == d && d->focus == e) {
        FOCUS_PARAMS p;
        p.cmd = FOCUS_GOT;
        p.by_mouse_click = byMouse;
        dispatchFocus(e, p);
    }
}

// Finds a behaviour by name among the handlers registered through element_proc.
bool hasBehavior(const element* e, std::string_view name) {
    for (auto& h : e->handlers)
        if (h.proc == htmlayout::behavior::element_proc &&
            static_cast<htmlayout::behavior*>(h.tag)->name() == name)
            return true;
    return false;
}

static bool hasGridBehavior(const element* e) {
    return hasBehavior(e, "grid") || hasBehavior(e, "sortable-grid") || hasBehavior(e, "sel-grid");
}

// The nearest ancestor-or-self that takes the focus. A tabindex decides first: a negative one ends
// the search with null even when an ancestor could take the focus, and any other value, even
// empty, makes the element focusable.
element* focusableAt(element* e) {
    for (element* a = e; a; a = a->parent) {
        if (a->isText()) continue;
        if (const std::u16string* ti = getAttr(a, "tabindex")) {
            if (!ti->empty() && (*ti)[0] == u'-') return nullptr; // never takes the focus
            return a;
        }
        const std::string& t = a->tag;
        if (t == "input" || t == "textarea" || t == "plaintext" || t == "select" || isListWidget(a) ||
            t == "button" || (t == "a" && hasAttr(a, "href")) || (t == "table" && hasGridBehavior(a)))
            return a;
    }
    return nullptr;
}

// Options belong to a select or list widget; rows belong to a grid table directly or through its
// tbody or thead; anything else has no container.
element* singleChoiceContainer(const element* item) {
    element* p = item ? item->parent : nullptr;
    if (!p) return nullptr;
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
    // Rows get only the current bit, options both current and checked.
    bool rows = item->tag == "tr";
    UINT bits = rows ? STATE_CURRENT : (STATE_CURRENT | STATE_CHECKED);
    forEachElement(container, [&](element* o) {
        // Items of nested containers are skipped by the container check, so a choice in an inner
        // list leaves the outer one's state intact.
        if (o != item && o->tag == item->tag && singleChoiceContainer(o) == container) setState(o, 0, bits);
    });
    setState(item, bits, 0);
    if (container->tag == "select") refreshSelect(container);
}

// Mirrors the current option's text into a caption child, creating one as the first child when
// absent and giving it the select's owner.
void refreshSelect(element* select) {
    element* caption = nullptr;
    for (element* k : select->nodes)
        if (isTag(k, "caption")) {
            caption = k;
            break;
        }
    if (!caption) {
        caption = newElement("caption");
        insertNode(select, 0, caption);
        caption->owner = select->owner;
    }
    element* cur = currentOption(select);
    // Without a current option, the first one with a selected attribute becomes current and
    // checked, and every other option is cleared.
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
    // The caption is rebuilt only when its text differs.
    if (rawText(caption) == text) return;
    while (!caption->nodes.empty())
        removeNode(caption->nodes.back());
    if (!text.empty()) appendNode(caption, newText(text));
}

// A change anywhere inside a select, such as an option's text, refreshes the nearest enclosing
// select's caption.
void contentChanged(element* e) {
    for (element* a = e; a; a = a->parent)
        if (a->tag == "select") {
            refreshSelect(a);
            return;
        }
}

void openPopup(document* d, element* popup, element* owner) {
    // Opening a popup already on the stack does nothing.
    for (auto& p : d->popups)
        if (p.popup == popup) return;
    // Both elements are marked used while on the stack; closePopups releases them with
    // unuseElement.
    useElement(popup);
    useElement(owner);
    d->popups.push_back({popup, owner});
    setState(popup, STATE_POPUP, 0);
    // A menu's nested menus, and a popup element directly around it, are marked as shown together
    // with it.
    if (popup->tag == "menu") {
        forEachElement(popup, [](element* m) {
            if (m->tag == "menu") setState(m, STATE_POPUP, 0);
        });
        if (popup->parent && popup->parent->tag == "popup") setState(popup->parent, STATE_POPUP, 0);
    }
    keep k(popup), ko(owner);
    // POPUP_READY goes out after the state is set and the entry pushed.
    sendEvent(popup, POPUP_READY, owner, 0);
}

void closePopups(document* d, size_t keepOpen) {
    HWND hwnd = d->hwnd;
    // Pops until keepOpen entries remain; the loop also stops when a POPUP_DISMISSED handler has
    // destroyed the document or replaced the window's document.
    while (findDocument(hwnd) == d && d->popups.size() > keepOpen) {
        // Copied before pop_back so the entry outlives its removal from the stack.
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

// 1-based position of the innermost popup holding e, searched from the top of the stack; 0 when
// none holds it.
size_t popupContaining(const document* d, const element* e) {
    for (size_t i = d->popups.size(); i-- > 0;)
        if (isAncestorOrSelf(d->popups[i].popup, e)) return i + 1;
    return 0;
}

// Walks from the target upward; the first element whose context-menu value is a parseable selector
// matching some element other than the root wins, and the first match in document order becomes
// the menu.
element* contextMenuFor(element* target, element** anchor) {
    document* d = docOf(target);
    if (!d) return nullptr;
    for (element* a = target; a; a = a->parent) {
        std::u16string v = computedProperty(a, "context-menu");
        if (v.empty() || v == u"none") continue;
        selectorList sel;
        if (!parseSelectors(selectorArgument(v), sel)) continue;
        element* found = nullptr;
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

std::u16string controlText(const element* e) {
    if (isEditBox(e)) return editValue(e);
    if (e->tag == "select") {
        element* cur = currentOption(e);
        if (!cur) return std::u16string();
        const std::u16string* v = getAttr(cur, "value");
        // A select reports the current option's value attribute, or its text when it has none; a
        // list widget below always reports the text.
        return v ? *v : innerText(cur);
    }
    if (isListWidget(e)) {
        element* cur = currentOption(e);
        return cur ? innerText(cur) : std::u16string();
    }
    return innerText(e);
}

void setControlText(element* e, std::u16string_view text) {
    if (isEditBox(e)) {
        storeEditValue(e, std::u16string(text));
        // Setting the undo value to the new text leaves Ctrl+Z nothing to undo.
        e->undoValue = std::u16string(text);
        e->selStart = e->selEnd = text.size();
        return;
    }
    if (e->tag == "select" || isListWidget(e)) {
        for (element* o : optionsOf(e)) {
            const std::u16string* v = getAttr(o, "value");
            // An option matches by its value attribute, or by its text when it has no value; with
            // no match the choice stays as it was.
            if ((v && *v == text) || (!v && innerText(o) == text)) {
                makeCurrent(e, o);
                return;
            }
        }
        return;
    }
    // Any other element has its children replaced by the text.
    while (!e->nodes.empty())
        removeNode(e->nodes.back());
    if (!text.empty()) appendNode(e, newText(text));
}

bool editType(element* e, std::u16string_view text) {
    return editReplaceSelection(e, text, true);
}

void scrollbarApply(element* sb, UINT cmd, int pos) {
    scrollbarValue& s = sb->scroll;
    int v = s.value;
    switch (cmd) {
    case SCROLL_HOME:
        v = s.min;
        break;
    case SCROLL_END:
        v = s.max;
        break;
    case SCROLL_STEP_PLUS:
        v += s.step;
        break;
    case SCROLL_STEP_MINUS:
        v -= s.step;
        break;
    case SCROLL_PAGE_PLUS:
        // A page step is at least 1 even when the page size is 0; the line steps above add step as
        // it is.
        v += std::max(1, s.page);
        break;
    case SCROLL_PAGE_MINUS:
        v -= std::max(1, s.page);
        break;
    case SCROLL_POS:
        v = pos;
        break;
    default:
        return;
    }
    // Clamped to min..max, with a max below min treated as min. With min 0, max 100 and value 100,
    // a page step gives 101, clamped back to 100, so nothing is marked.
    v = std::clamp(v, s.min, std::max(s.min, s.max));
    if (v != s.value) {
        s.value = v;
        markChanged(sb);
    }
}

void runEditCommand(document* d, std::u16string_view command) {
    // Only the part after the last colon names the command, so "edit:copy" runs copy; a command
    // without a colon is used whole.
    size_t colon = command.rfind(u':');
    std::u16string_view what = colon == std::u16string_view::npos ? command : command.substr(colon + 1);
    element* e = d->focus;
    // Acts only on a live, focused edit box; unknown names do nothing.
    if (!e || !isLive(e) || !isEditBox(e)) return;
    keep k(e);
    if (what == u"selectall") {
        e->selStart = 0;
        e->selEnd = editValue(e).size();
    } else if (what == u"copy") {
        // Routed through editKey so menu commands follow the same clipboard and read-only rules as
        // the keys.
        editKey(e, 'C', CONTROL_KEY_PRESSED);
    } else if (what == u"cut") {
        editKey(e, 'X', CONTROL_KEY_PRESSED);
    } else if (what == u"paste") {
        editKey(e, 'V', CONTROL_KEY_PRESSED);
    } else if (what == u"undo") {
        editKey(e, 'Z', CONTROL_KEY_PRESSED);
    }
}

} // namespace engine
