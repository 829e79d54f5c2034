/*
 * Turns one page message into a pageAction. The text is parsed without exceptions, the number "n"
 * is read first, "a" is looked up in kActions, and readFields then reads just the fields that
 * action takes through a fields reader over the parsed object. A reader leaves its default when
 * the key is absent and refuses when the value has another type or lies out of range. The first
 * refusal ends the read, and parsePageAction puts the action's name in front of the reason.
 */
#include "pageAction.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "viewMessages.h"

namespace view {

namespace {

using json = nlohmann::json;

// Wire name and kind of each action; the lookup checks every entry and keeps the last match, so a
// repeated name would resolve to its later entry.
struct actionName {
    const char* name;
    pageAction::kind what;
};
const actionName kActions[] = {
    {"ping", pageAction::ping},
    {"answer", pageAction::answer},
    {"file", pageAction::file},
    {"cancelFile", pageAction::cancelFile},
    {"ls", pageAction::ls},
    {"click", pageAction::click},
    {"dblclick", pageAction::dblclick},
    {"rclick", pageAction::rclick},
    {"key", pageAction::key},
    {"type", pageAction::type},
    {"choose", pageAction::choose},
    {"toggle", pageAction::toggle},
    {"drag", pageAction::drag},
    {"scroll", pageAction::scroll},
    {"wheel", pageAction::wheel},
    {"focus", pageAction::focus},
    {"box", pageAction::box},
    {"move", pageAction::move},
    {"close", pageAction::close},
    {"activate", pageAction::activate},
};

// The fields of one message; each reader leaves the default when the field is absent and fails when it
// is there with another type or out of the range its action takes.
class fields {
  public:
    fields(const json& m, std::string* why) : m_(m), why_(why) {}

    // An unsigned JSON value is compared with hi as uint64_t, so one above INT64_MAX is not
    // wrapped negative; the hi >= 0 test keeps a negative hi out of that cast. Fractions match
    // neither branch, so 3.0 is refused even where 3 would pass.
    bool whole(const char* key, int64_t lo, int64_t hi, int64_t& out) {
        auto it = m_.find(key);
        if (it == m_.end()) return true;
        if (it->is_number_unsigned()) {
            uint64_t v = it->get<uint64_t>();
            if (hi >= 0 && v <= uint64_t(hi)) {
                out = int64_t(v);
                return true;
            }
        } else if (it->is_number_integer()) {
            int64_t v = it->get<int64_t>();
            if (v >= lo && v <= hi) {
                out = v;
                return true;
            }
        }
        return refuse(key, "is not a whole number in its range");
    }
    // The bounds come from T, and v starts as out, so an absent key keeps the default: for
    // uint32_t k, lo is 0 and -1 is refused; for int32_t pos, 3000000000 is above hi.
    template <class T> bool number(const char* key, T& out) {
        int64_t v = out;
        if (!whole(key, int64_t(std::numeric_limits<T>::min()), int64_t(std::numeric_limits<T>::max()), v))
            return false;
        out = T(v);
        return true;
    }
    // Only values nlohmann keeps as unsigned pass, so -1 or 2.5 is refused.
    bool id(const char* key, uint64_t& out) {
        auto it = m_.find(key);
        if (it == m_.end()) return true;
        if (!it->is_number_unsigned()) return refuse(key, "is not an id");
        out = it->get<uint64_t>();
        return true;
    }
    bool text(const char* key, std::string& out) {
        auto it = m_.find(key);
        if (it == m_.end()) return true;
        if (!it->is_string()) return refuse(key, "is not text");
        out = it->get<std::string>();
        return true;
    }
    bool flag(const char* key, bool& out) {
        auto it = m_.find(key);
        if (it == m_.end()) return true;
        if (!it->is_boolean()) return refuse(key, "is not true or false");
        out = it->get<bool>();
        return true;
    }
    // Unlike the other keys, "w" must be present, and a value hwndFrom maps to a null handle is
    // refused.
    bool window(HWND& out) {
        auto it = m_.find("w");
        if (it == m_.end()) return refuse("w", "is missing");
        out = hwndFrom(*it);
        return out ? true : refuse("w", "is not a window");
    }
    // Four numbers; the page measures them, so fractions are taken and rounded.
    bool box(int32_t (&out)[4]) {
        auto it = m_.find("r");
        if (it == m_.end() || !it->is_array() || it->size() != 4) return refuse("r", "is not four numbers");
        for (size_t i = 0; i < 4; ++i) {
            const json& v = (*it)[i];
            if (!v.is_number()) return refuse("r", "is not four numbers");
            double d = v.get<double>();
            // The 1e6 bound keeps lround's result inside int32_t; 12.5 becomes 13 and -12.5
            // becomes -13.
            if (!std::isfinite(d) || std::fabs(d) > 1e6) return refuse("r", "is out of range");
            out[i] = int32_t(std::lround(d));
        }
        return true;
    }
    // Returning false lets each reader end with return refuse(...).
    bool refuse(const char* key, const char* what) {
        if (why_) *why_ = std::string("its field \"") + key + "\" " + what;
        return false;
    }

  private:
    const json& m_;
    std::string* why_;
};

// The fields the action takes.
bool readFields(fields& f, pageAction& out) {
    // out.what must already be set. This switch returns for the actions that name no window; every
    // other action needs "w", and may carry "e", before its own fields. The && chains stop at the
    // first refusal, so why names that field.
    switch (out.what) {
    case pageAction::ping:
        return true;
    case pageAction::answer:
        return f.id("id", out.id) && f.number("b", out.b);
    case pageAction::file:
        return f.id("id", out.id) && f.text("path", out.text) && f.flag("confirmed", out.confirmed);
    case pageAction::cancelFile:
        return f.id("id", out.id);
    case pageAction::ls:
        return f.id("id", out.id) && f.text("path", out.text);
    default:
        break;
    }
    if (!f.window(out.w) || !f.id("e", out.e)) return false;
    switch (out.what) {
    case pageAction::key:
        return f.number("k", out.k) && f.number("m", out.m);
    case pageAction::type:
        return f.text("v", out.text);
    case pageAction::drag:
        return f.id("to", out.to);
    case pageAction::scroll:
        return f.number("cmd", out.cmd) && f.number("pos", out.pos);
    case pageAction::wheel:
        return f.number("d", out.d);
    case pageAction::box:
        return f.box(out.r);
    case pageAction::move:
        return f.number("x", out.x) && f.number("y", out.y) && f.number("cx", out.cx) &&
               f.number("cy", out.cy);
    default:
        return true;
    }
}

} // namespace

bool parsePageAction(std::string_view text, pageAction& out, std::string* why) {
    // Resetting keeps a reused pageAction from carrying fields of an earlier message.
    out = pageAction();
    json m = json::parse(text, nullptr, false);
    if (m.is_discarded() || !m.is_object()) {
        if (why) *why = "it is not a JSON object";
        return false;
    }
    fields f(m, why);
    // The number first: a message refused for another field is still acknowledged.
    if (!f.id("n", out.n)) return false;
    auto a = m.find("a");
    if (a == m.end() || !a->is_string()) return f.refuse("a", "names no action");
    const std::string& name = a->get_ref<const std::string&>();
    const actionName* known = nullptr;
    for (const actionName& k : kActions)
        if (name == k.name) known = &k;
    if (!known) return f.refuse("a", "names no known action");
    out.what = known->what;
    if (readFields(f, out)) return true;
    // For example, a key action whose "k" is text ends with why set to key: its field "k" is not a
    // whole number in its range.
    if (why) *why = name + ": " + *why;
    return false;
}

} // namespace view
