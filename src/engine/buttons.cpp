/*
 * Native behaviours for buttons and hyperlinks, each a single static instance returned by its
 * accessor. A button press toggles a checkbox, or checks an unchecked radio after clearing its
 * group. It sends BUTTON_STATE_CHANGED when the state changed, then always sends BUTTON_CLICK. A
 * press comes from a main-button release after a press on the element, from the space key, or from
 * DO_CLICK. A hyperlink sends HYPERLINK_CLICK and then requests its href as a resource.
 */
#include "buttons.h"

#include "engineDocument.h"
#include "engineEvents.h"
#include "virtualKeys.h"

namespace engine {

namespace {

bool isCheckType(const std::u16string& t) {
    return t == u"checkbox";
}
bool isRadioType(const std::u16string& t) {
    return t == u"radio";
}

// Plain, check and radio buttons.
class buttonControl : public nativeBehavior {
  public:
    buttonControl() : nativeBehavior("button") {}

    static void press(element* b) {
        if (isDisabled(b)) return;
        keep k(b);
        std::u16string t = typeAttr(b);
        if (isCheckType(t)) {
            // The first mask is set and the second cleared, so a checked box loses STATE_CHECKED
            // and an unchecked one gains it.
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
        if (!(p.button_state & MAIN_MOUSE_BUTTON)) return false;
        if (p.cmd == MOUSE_DOWN) {
            // A disabled button swallows the press without becoming active.
            if (isDisabled(he)) return true;
            setState(he, STATE_ACTIVE, 0);
            return true;
        }
        if (p.cmd == MOUSE_UP) {
            // Only a release on an element that a press made active counts as a click; the active
            // state is cleared either way.
            bool pressed = (he->state & STATE_ACTIVE) != 0;
            setState(he, 0, STATE_ACTIVE);
            if (pressed) press(he);
            return true;
        }
        return false;
    }

    bool handle_key(HELEMENT he, KEY_PARAMS& p) override {
        // Only a space key aimed at the button itself presses it, not one whose target is a
        // descendant.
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
        element* scope = b->parent;
        // The climb stops at the nearest form or x-form ancestor; when there is none, the scope is
        // the topmost ancestor.
        for (element* a = b->parent; a; a = a->parent) {
            scope = a;
            if (a->tag == "form" || hasBehavior(a, "x-form")) break;
        }
        if (!scope) return;
        forEachElement(scope, [&](element* o) {
            if (o == b || !isButtonLike(o) || !isRadioType(typeAttr(o))) return;
            const std::u16string* n = getAttr(o, "name");
            // Named radios group by equal name; unnamed radios group only with other unnamed
            // radios that share the same parent.
            if ((name == nullptr) != (n == nullptr) || (name && *name != *n)) return;
            if (!name && o->parent != b->parent) return; // unnamed radios group with their siblings
            setState(o, 0, STATE_CHECKED);
        });
    }
};

// a[href]: HYPERLINK_CLICK, then the URL goes to the program's load-data notification.
class hyperlinkControl : public nativeBehavior {
  public:
    hyperlinkControl() : nativeBehavior("hyperlink") {}

    static void follow(element* a) {
        if (isDisabled(a)) return;
        keep k(a);
        sendEvent(a, HYPERLINK_CLICK, a, 0);
        std::u16string href = attrOr(a, "href");
        if (document* d = docOf(a); d && !href.empty()) requestResource(d, href, a, true);
    }

    bool handle_mouse(HELEMENT he, MOUSE_PARAMS& p) override {
        if (!(p.button_state & MAIN_MOUSE_BUTTON)) return false;
        // A press is reported as handled and does nothing. The link is followed on any main-button
        // release, with no check for an earlier press.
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

} // namespace

bool isButtonLike(const element* e) {
    if (isTag(e, "button")) return true;
    if (!isTag(e, "input")) return false;
    std::u16string t = typeAttr(e);
    return t == u"button" || t == u"submit" || t == u"reset" || t == u"checkbox" || t == u"radio";
}

htmlayout::behavior& buttonBehavior() {
    static buttonControl b;
    return b;
}

htmlayout::behavior& hyperlinkBehavior() {
    static hyperlinkControl b;
    return b;
}

} // namespace engine
