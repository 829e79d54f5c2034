/*
 * Turns engine calls into strings the tests can compare, with fixed sentinel strings standing in
 * for failed calls, and dumps element trees as compact text. The page fixture creates a window
 * whose procedure lets the engine see each message first. It then registers the static callback
 * and handler with the fixture itself as their context, so both write into the fixture's event and
 * notification lists. Tests read those lists through events() and notifications(), which join them
 * and then empty them, so each read sees only what arrived since the previous one.
 */
#include "enginetest.h"

#include <algorithm>

#include "utf.h"
#include "window.h"

namespace enginetest {

namespace {

std::string utf8of(const std::u16string& s) {
    return platform::utf16ToUtf8(s);
}

} // namespace

// A null pointer becomes the text "<null>", so a notification line for a missing URI still prints.
std::string utf8(const char16_t* s) {
    return s ? utf8of(s) : std::string("<null>");
}

std::string attr(HELEMENT he, const char* name) {
    const char16_t* v = nullptr;
    if (HTMLayoutGetAttributeByName(he, name, &v) != HLDOM_OK || !v) return "<none>";
    return utf8of(v);
}

// Returns the engine's inner text as it is, or "<invalid>" when the call fails or yields null.
std::string text(HELEMENT he) {
    const char* t = nullptr;
    if (HTMLayoutGetElementInnerText(he, &t) != HLDOM_OK || !t) return "<invalid>";
    return t;
}

std::string idOf(HELEMENT he) {
    if (!he) return "null";
    std::string id = attr(he, "id");
    if (id != "<none>") return id;
    const char* type = nullptr;
    HTMLayoutGetElementType(he, &type);
    return type ? type : "?";
}

// The return code is not checked, so callers see the zero start value if the engine writes
// nothing.
UINT state(HELEMENT he) {
    UINT s = 0;
    HTMLayoutGetElementState(he, &s);
    return s;
}

namespace {

// Appends the tag, then the attributes in brackets in the engine's order, then the children in
// parentheses, recursing once per child. Text is shown only for an element with no children and
// non-empty inner markup. So mixed content loses its text runs: <p>a<br/>b</p> dumps as p(br), and
// an empty <p/> dumps as plain p.
void dumpInto(std::string& out, HELEMENT he) {
    const char* type = nullptr;
    HTMLayoutGetElementType(he, &type);
    out += type;
    UINT n = 0;
    HTMLayoutGetAttributeCount(he, &n);
    if (n) {
        out += '[';
        for (UINT i = 0; i < n; ++i) {
            const char* name = nullptr;
            const char16_t* value = nullptr;
            HTMLayoutGetNthAttribute(he, i, &name, &value);
            if (i) out += ' ';
            out += name;
            out += '=';
            out += utf8of(value);
        }
        out += ']';
    }
    // Element children; a leaf shows its text.
    UINT count = 0;
    HTMLayoutGetChildrenCount(he, &count);
    // Each child is dumped into its own buffer first, so spaces go only between children and never
    // before the first.
    std::string kids;
    for (UINT i = 0; i < count; ++i) {
        HELEMENT c = nullptr;
        HTMLayoutGetNthChild(he, i, &c);
        std::string sub;
        dumpInto(sub, c);
        if (!kids.empty()) kids += ' ';
        kids += sub;
    }
    // Text is read only for leaves; the markup check below then decides whether it is shown, so an
    // empty element prints no empty quotes.
    std::string t = count ? std::string() : text(he);
    if (count == 0 && !engine::elementHtml(he, false).empty()) kids = "\"" + t + "\"";
    if (!kids.empty()) out += "(" + kids + ")";
}

} // namespace

std::string dump(HELEMENT he) {
    std::string out;
    dumpInto(out, he);
    return out;
}

// Parses into a temporary div in replace mode, so the holder itself never appears in the result;
// its top children are dumped and joined by spaces. With no element children, as for bare text,
// the holder's text is returned quoted: "abc" gives "\"abc\"". The holder is released before
// returning.
std::string parseDump(const std::string& html) {
    HELEMENT holder = nullptr;
    HTMLayoutCreateElement("div", nullptr, &holder);
    HTMLayoutSetElementHtml(holder, reinterpret_cast<const uint8_t*>(html.data()), UINT(html.size()),
                            SIH_REPLACE_CONTENT);
    UINT count = 0;
    HTMLayoutGetChildrenCount(holder, &count);
    std::string out;
    for (UINT i = 0; i < count; ++i) {
        HELEMENT c = nullptr;
        HTMLayoutGetNthChild(holder, i, &c);
        if (!out.empty()) out += ' ';
        out += dump(c);
    }
    if (count == 0) out = "\"" + text(holder) + "\"";
    HTMLayout_UnuseElement(holder);
    return out;
}

// Maps a behaviour code, already stripped of the phase and handled flags, to its name. Every
// unknown code becomes "EVENT", and the handler matches that name against handles_ too.
const char* behaviorEventName(UINT code) {
    switch (code) {
    case BUTTON_CLICK:
        return "BUTTON_CLICK";
    case BUTTON_PRESS:
        return "BUTTON_PRESS";
    case BUTTON_STATE_CHANGED:
        return "BUTTON_STATE_CHANGED";
    case EDIT_VALUE_CHANGED:
        return "EDIT_VALUE_CHANGED";
    case SELECT_SELECTION_CHANGED:
        return "SELECT_SELECTION_CHANGED";
    case POPUP_READY:
        return "POPUP_READY";
    case POPUP_DISMISSED:
        return "POPUP_DISMISSED";
    case MENU_ITEM_CLICK:
        return "MENU_ITEM_CLICK";
    case CONTEXT_MENU_REQUEST:
        return "CONTEXT_MENU_REQUEST";
    case HYPERLINK_CLICK:
        return "HYPERLINK_CLICK";
    case TABLE_HEADER_CLICK:
        return "TABLE_HEADER_CLICK";
    case TABLE_ROW_CLICK:
        return "TABLE_ROW_CLICK";
    case TABLE_ROW_DBL_CLICK:
        return "TABLE_ROW_DBL_CLICK";
    case ELEMENT_COLLAPSED:
        return "ELEMENT_COLLAPSED";
    case ELEMENT_EXPANDED:
        return "ELEMENT_EXPANDED";
    case ACTIVATE_CHILD:
        return "ACTIVATE_CHILD";
    }
    return "EVENT";
}

namespace {

// Each message goes to the engine first; the platform's default procedure runs only when the
// engine reports it unhandled.
LRESULT pageProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    bool handled = false;
    LRESULT r = HTMLayoutProcND(h, m, w, l, &handled);
    return handled ? r : platform::defWindowProc(h, m, w, l);
}

} // namespace

// The fixture pointer is the context of both the callback and the handler, so the fixture must
// outlive the window. ASSERT_NE ends SetUp early when the window cannot be created.
void page::SetUp() {
    platform::registerClass(platform::windowClass{u"EngineTestPage", 0, pageProc, 0, 0});
    window_ = platform::createWindow(0, u"EngineTestPage", u"page", platform::WS_POPUP | platform::WS_VISIBLE,
                                     0, 0, 800, 600, nullptr, nullptr);
    ASSERT_NE(nullptr, window_);
    HTMLayoutSetCallback(hwnd(), &page::callback, this);
    HTMLayoutWindowAttachEventHandler(hwnd(), &page::handler, this, HANDLE_ALL);
}

// The document is closed while its window still exists, and only then is the window destroyed.
void page::TearDown() {
    engine::closeDocument(hwnd());
    platform::destroyWindow(window_);
}

// A fatal assertion here returns only from load, so the calling test carries on after a failed
// load, with the failure recorded.
void page::load(const std::string& html) {
    ASSERT_TRUE(HTMLayoutLoadHtml(hwnd(), reinterpret_cast<const uint8_t*>(html.data()), UINT(html.size())));
}

HELEMENT page::root() {
    HELEMENT r = nullptr;
    HTMLayoutGetRootElement(hwnd(), &r);
    return r;
}

// Returning false keeps the selection walk going, so every match is appended to the vector passed
// as param.
static bool collect(HELEMENT he, void* param) {
    static_cast<std::vector<HELEMENT>*>(param)->push_back(he);
    return false;
}

std::vector<HELEMENT> page::findAll(const std::string& css) {
    std::vector<HELEMENT> out;
    HTMLayoutSelectElements(root(), css.c_str(), collect, &out);
    return out;
}

// Returns the first match the selection reported, or null when nothing matches.
HELEMENT page::find(const std::string& css) {
    auto all = findAll(css);
    return all.empty() ? nullptr : all.front();
}

// Joins and then clears: {"A", "B"} gives "A; B", and an immediate second call gives an empty
// string.
std::string page::events() {
    std::string out;
    for (auto& e : events_)
        out += (out.empty() ? "" : "; ") + e;
    events_.clear();
    return out;
}

// Follows the same join-and-clear rule as events(), over the callback's notes.
std::string page::notifications() {
    std::string out;
    for (auto& e : notes_)
        out += (out.empty() ? "" : "; ") + e;
    notes_.clear();
    return out;
}

// Reads the command word before the group is known, then splits it into a phase mark, a handled
// mark and the bare code. Sinking calls are dropped unless recordSinking_ is set, and they return
// false so dispatch goes on. Only bubbling behaviour events whose name is in handles_ report
// handled; mouse, key and scroll records never stop dispatch.
bool page::handler(void* tag, HELEMENT, UINT evtg, void* prms) {
    auto* self = static_cast<page*>(tag);
    UINT cmd = *static_cast<UINT*>(prms);
    bool sinking = (cmd & SINKING) != 0;
    if (sinking && !self->recordSinking_) return false;
    std::string phase = sinking ? "v" : "";
    std::string handled = (cmd & HANDLED) ? "+" : "";
    UINT code = cmd & ~(SINKING | HANDLED);
    if (evtg == HANDLE_BEHAVIOR_EVENT) {
        auto* p = static_cast<BEHAVIOR_EVENT_PARAMS*>(prms);
        std::string name = behaviorEventName(code);
        // A line reads phase mark, name, handled mark, then target/source ids, e.g. "BUTTON_CLICK+
        // btn/btn".
        std::string line = phase + name + handled + " " + idOf(p->heTarget) + "/" + idOf(p->he);
        if (code == SELECT_SELECTION_CHANGED) line += " r" + std::to_string(p->reason);
        self->events_.push_back(line);
        return !sinking &&
               std::find(self->handles_.begin(), self->handles_.end(), name) != self->handles_.end();
    }
    if (evtg == HANDLE_MOUSE && self->recordMouse_) {
        auto* p = static_cast<MOUSE_PARAMS*>(prms);
        std::string name;
        // The drag bit is masked before matching, so a mouse-up during a drag is named DROP.
        // Unlisted codes print as MOUSE plus the full number, drag bit included.
        switch (code & ~DRAGGING) {
        case MOUSE_DOWN:
            name = "MOUSE_DOWN";
            break;
        case MOUSE_UP:
            name = (code & DRAGGING) ? "DROP" : "MOUSE_UP";
            break;
        case MOUSE_DCLICK:
            name = "MOUSE_DCLICK";
            break;
        case MOUSE_WHEEL:
            name = "MOUSE_WHEEL";
            break;
        case DRAG_ENTER:
            name = "DRAG_ENTER";
            break;
        case DRAG_LEAVE:
            name = "DRAG_LEAVE";
            break;
        default:
            name = "MOUSE" + std::to_string(code);
        }
        std::string line = phase + name + handled + " " + idOf(p->target);
        if (p->dragging) line += " dragging " + idOf(p->dragging);
        if (p->button_state & PROP_MOUSE_BUTTON) line += " right";
        self->events_.push_back(line);
    }
    if (evtg == HANDLE_KEY && self->recordKeys_) {
        auto* p = static_cast<KEY_PARAMS*>(prms);
        // Any key code other than down or up is named KEY_CHAR.
        const char* name = code == KEY_DOWN ? "KEY_DOWN" : code == KEY_UP ? "KEY_UP" : "KEY_CHAR";
        self->events_.push_back(phase + name + handled + " " + std::to_string(p->key_code) + " " +
                                idOf(p->target));
    }
    // Scroll events are always recorded, since no flag switches them off, as "SCROLL <code>
    // <target> <pos>".
    if (evtg == HANDLE_SCROLL) {
        auto* p = static_cast<SCROLL_PARAMS*>(prms);
        self->events_.push_back(phase + "SCROLL" + handled + " " + std::to_string(code) + " " +
                                idOf(p->target) + " " + std::to_string(p->pos));
    }
    return false;
}

// Records each notification as a short line for notifications(). An attach line ends in " unknown"
// when no behaviour has the requested name. Unlisted codes return 0 and record nothing.
LRESULT page::callback(NMHL_HDR* nm, void* param) {
    auto* self = static_cast<page*>(param);
    switch (nm->code) {
    case HLN_ATTACH_BEHAVIOR: {
        auto* a = reinterpret_cast<NMHL_ATTACH_BEHAVIOR*>(nm);
        bool found = htmlayout::attachBehaviorByName(a);
        self->notes_.push_back(std::string("attach ") + a->behaviorName + " " + idOf(a->element) +
                               (found ? "" : " unknown"));
        return 0;
    }
    case HLN_CREATE_CONTROL: {
        auto* c = reinterpret_cast<NMHL_CREATE_CONTROL*>(nm);
        self->notes_.push_back("create " + idOf(c->element));
        return 0;
    }
    case HLN_DESTROY_CONTROL: {
        auto* c = reinterpret_cast<NMHL_DESTROY_CONTROL*>(nm);
        self->notes_.push_back("destroy " + idOf(c->element));
        return 0;
    }
    // Every load request is recorded, but data is delivered only for URIs found in resources_.
    // Each matching entry is delivered, so a duplicate entry delivers twice. LOAD_OK is returned
    // whether or not anything matched.
    case HLN_LOAD_DATA: {
        auto* l = reinterpret_cast<NMHL_LOAD_DATA*>(nm);
        self->notes_.push_back("load " + utf8(l->uri));
        for (auto& r : self->resources_)
            if (r.first == l->uri)
                HTMLayoutDataReady(nm->hwnd, l->uri, reinterpret_cast<const uint8_t*>(r.second.data()),
                                   UINT(r.second.size()));
        return LOAD_OK;
    }
    }
    return 0;
}

} // namespace enginetest
