/*
 * Implements scrollbar widgets as a native behaviour that reads min, max and value from attributes
 * when attached. It answers the get and set value methods from the element's scroll state and
 * turns the mouse wheel into page commands. scrollbarCommand raises a scroll notification first.
 * It moves the bar itself through scrollbarApply only when no handler took it and the element is
 * still a live scrollbar. Both the set method and each applied command keep the value within min
 * and max.
 */
#include "scrollbars.h"

#include <algorithm>

#include "engineEvents.h"

namespace engine {

namespace {

class scrollbarControl : public nativeBehavior {
  public:
    scrollbarControl() : nativeBehavior("scrollbar") {}

    void attached(HELEMENT he) override {
        // Accepts an optional leading minus and decimal digits. A missing or empty attribute, or
        // any other character, gives the fallback: "-25" gives -25, "12px" gives the fallback. The
        // magnitude is capped at 1000000000 so the result fits an int.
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
        scrollbarValue& s = he->extra().scroll;
        s.min = num("min", 0);
        s.max = num("max", 0);
        // The value defaults to min, not 0, and is not clamped here.
        s.value = num("value", s.min);
    }

    bool handle_method_call(HELEMENT he, METHOD_PARAMS& p) override {
        auto& v = static_cast<SCROLLBAR_VALUE_PARAMS&>(p);
        if (p.methodID == SCROLL_BAR_GET_VALUE) {
            const scrollbarValue& s = he->peek().scroll;
            v.value = s.value;
            v.min_value = s.min;
            v.max_value = s.max;
            v.page_value = s.page;
            v.step_value = s.step;
            return true;
        }
        if (p.methodID == SCROLL_BAR_SET_VALUE) {
            scrollbarValue& s = he->extra().scroll;
            s.min = v.min_value;
            // A max below min is raised to min so the clamp has a valid range: min 10, max 5,
            // value 7 stores max 10 and value 10.
            s.max = std::max(v.min_value, v.max_value);
            s.page = v.page_value;
            s.step = v.step_value;
            s.value = std::clamp(v.value, s.min, s.max);
            markChanged(he);
            return true;
        }
        return false;
    }

    // A wheel step over the scrollbar pages what it scrolls (back for a step up), as a click in its
    // trough does.
    bool handle_mouse(HELEMENT he, MOUSE_PARAMS& p) override {
        if (p.cmd != MOUSE_WHEEL) return false;
        // A disabled scrollbar still consumes the wheel, since true is returned either way.
        if (!isDisabled(he))
            scrollbarCommand(he, int(p.button_state) > 0 ? SCROLL_PAGE_MINUS : SCROLL_PAGE_PLUS);
        return true;
    }
};

} // namespace

htmlayout::behavior& scrollbarBehavior() {
    static scrollbarControl b;
    return b;
}

bool isScrollbar(const element* e) {
    if (!isTag(e, "widget")) return false;
    std::u16string t = typeAttr(e);
    return t == u"vscrollbar" || t == u"hscrollbar";
}

namespace {

// What a command does to the scrollbar's value.
void scrollbarApply(element* sb, UINT cmd, int pos) {
    scrollbarValue& s = sb->extra().scroll;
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
        // A page of zero or less still moves by one, so a page command always moves the value
        // unless it is already at an end.
        v += std::max(1, s.page);
        break;
    case SCROLL_PAGE_MINUS:
        v -= std::max(1, s.page);
        break;
    case SCROLL_POS:
        v = pos;
        break;
    // Unknown commands leave both the value and the change mark alone.
    default:
        return;
    }
    // A max below min is treated as min. The change mark is set only on a real move: END on a bar
    // already at max marks nothing.
    v = std::clamp(v, s.min, std::max(s.min, s.max));
    if (v != s.value) {
        s.value = v;
        markChanged(sb);
    }
}

} // namespace

void scrollbarCommand(element* sb, UINT cmd, int pos) {
    // Handlers run inside dispatchScroll, so after it the element is checked again for liveness
    // and type before the bar moves itself.
    keep k(sb);
    SCROLL_PARAMS p;
    p.cmd = cmd;
    p.pos = pos;
    // Anything not typed hscrollbar counts as vertical.
    p.vertical = typeAttr(sb) != u"hscrollbar";
    if (!dispatchScroll(sb, p) && isLive(sb) && isScrollbar(sb)) scrollbarApply(sb, cmd, pos);
}

} // namespace engine
