/*
 * Implements editing for text fields through an edit behaviour. It turns character and key events
 * into changes of the value and of the selection kept in the element's extra state.
 * editReplaceSelection is the single path for typed, pasted and deleted text. It applies the
 * filter and maxlength attributes, records the previous value for a one-step undo and raises
 * EDIT_VALUE_CHANGED. editKey handles clipboard, undo, deletion and caret keys. runEditCommand
 * maps menu commands onto the same Ctrl shortcuts for the focused edit box. An input keeps its
 * value in a field; other fields keep it as a text child.
 */
#include "textFields.h"

#include <algorithm>

#include "desktop.h"
#include "engineEvents.h"
#include "engineUtf.h"
#include "virtualKeys.h"

namespace engine {

namespace {

struct charFilter {
    std::vector<std::pair<char16_t, char16_t>> ranges;
    // With no ranges every character passes, so an empty filter allows anything.
    bool allows(char16_t c) const {
        if (ranges.empty()) return true;
        for (auto& r : ranges)
            if (c >= r.first && c <= r.second) return true;
        return false;
    }
};

// "0~9a~zA~Z._-": single characters and ranges written with '~'.
charFilter parseFilter(const std::u16string& f) {
    charFilter out;
    for (size_t i = 0; i < f.size();) {
        // A '~' between two characters makes an inclusive range in either order, so "z~a" equals
        // "a~z". A '~' at either end is taken literally: "0~9_" gives 0–9 and _–_, while "a~"
        // gives 'a' and '~'.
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

long maxLengthOf(const element* e) {
    const std::u16string* v = getAttr(e, "maxlength");
    // A missing, empty or non-numeric value means no limit (-1).
    if (!v || v->empty()) return -1;
    long n = 0;
    for (char16_t c : *v) {
        if (c < u'0' || c > u'9') return -1;
        n = n * 10 + (c - u'0');
        // Accumulation stops once past a million so long digit strings cannot overflow: "99999999"
        // yields 9999999.
        if (n > 1000000) break;
    }
    return n;
}

bool isMultiLine(const element* e) {
    return isTag(e, "plaintext") || isTag(e, "textarea");
}

void storeEditValue(element* e, const std::u16string& v) {
    if (isTag(e, "input")) {
        e->value = v;
    } else {
        // Other fields hold the whole value as one text child; old children are removed first.
        while (!e->nodes.empty())
            removeNode(e->nodes.back());
        if (!v.empty()) appendNode(e, newText(v));
    }
    markChanged(e);
}

void clampSelection(element* e) {
    // Positions past the end are pulled in and a reversed selection is put in order, so later
    // substr calls stay in range.
    size_t n = editValue(e).size();
    e->extra().selStart = std::min(e->extra().selStart, n);
    e->extra().selEnd = std::min(e->extra().selEnd, n);
    if (e->extra().selStart > e->extra().selEnd) std::swap(e->extra().selStart, e->extra().selEnd);
}

// Replaces the selection with the text as typing does; false when nothing changed.
bool editReplaceSelection(element* e, std::u16string_view typed, bool raise) {
    if (isDisabled(e) || (e->state & STATE_READONLY)) return false;
    clampSelection(e);
    std::u16string v = editValue(e);
    charFilter filter = parseFilter(attrOr(e, "filter"));
    long maxLen = maxLengthOf(e);
    size_t room = maxLen < 0 ? SIZE_MAX : size_t(maxLen);
    // kept counts the characters outside the selection, and room is measured against them.
    size_t kept = v.size() - (e->extra().selEnd - e->extra().selStart);
    std::u16string accepted;
    for (char16_t c : typed) {
        // Line breaks are dropped in single-line fields and bypass the filter in multi-line ones.
        if ((c == u'\n' || c == u'\r') && !isMultiLine(e)) continue;
        if (c != u'\n' && c != u'\r' && !filter.allows(c)) continue;
        // Typing stops at maxlength: with maxlength 5 and value "abc", typing "xyz" accepts "xy".
        if (kept + accepted.size() >= room) break;
        accepted.push_back(c);
    }
    // Text the field refuses whole leaves it as it was, its selection included.
    if (accepted.empty() && (e->extra().selStart == e->extra().selEnd || !typed.empty())) return false;
    std::u16string next = v.substr(0, e->extra().selStart) + accepted + v.substr(e->extra().selEnd);
    // Text typed over the same text changes nothing, but the caret still moves past it, as after any
    // typing: a selection left in place would be typed over by the next character.
    size_t caret = e->extra().selStart + accepted.size();
    if (next == v) {
        e->extra().selStart = e->extra().selEnd = caret;
        return false;
    }
    // Only the value before the last change is kept, so undo swaps between two values.
    e->extra().undoValue = v;
    storeEditValue(e, next);
    e->extra().selStart = e->extra().selEnd = caret;
    if (raise) sendEvent(e, EDIT_VALUE_CHANGED, e, 0);
    return true;
}

bool editKey(element* e, UINT key, UINT alt) {
    clampSelection(e);
    size_t n = editValue(e).size();
    bool ctrl = (alt & CONTROL_KEY_PRESSED) != 0;
    if (ctrl && key == 'A') {
        e->extra().selStart = 0;
        e->extra().selEnd = n;
        return true;
    }
    if (ctrl && (key == 'C' || key == 'X')) {
        // The desktop's clipboard, the one the program's own copies go to; its plain text is UTF-8.
        std::u16string sel =
            editValue(e).substr(e->extra().selStart, e->extra().selEnd - e->extra().selStart);
        // Cut removes the text only when the clipboard accepted it.
        if (platform::setClipboardText(utf16ToUtf8(sel)) && key == 'X') editReplaceSelection(e, u"", true);
        return true;
    }
    if (ctrl && key == 'V') {
        std::string text;
        // Pasted text passes through the filter and maxlength like typing.
        if (platform::clipboardText(text)) editReplaceSelection(e, utf8ToUtf16(text), true);
        return true;
    }
    if (ctrl && key == 'Z') {
        // The edit's own undo: Ctrl+Z typed into a field undoes the typing, nothing else.
        if (!isDisabled(e) && !(e->state & STATE_READONLY) && e->extra().undoValue != editValue(e)) {
            std::u16string before = editValue(e);
            storeEditValue(e, e->extra().undoValue);
            e->extra().undoValue = before;
            e->extra().selStart = e->extra().selEnd = editValue(e).size();
            sendEvent(e, EDIT_VALUE_CHANGED, e, 0);
        }
        return true;
    }
    switch (key) {
    case VK_BACK:
        // With no selection, Backspace first widens it one character to the left. At position 0
        // the selection stays empty and editReplaceSelection refuses the change.
        if (e->extra().selStart == e->extra().selEnd && e->extra().selStart > 0) --e->extra().selStart;
        editReplaceSelection(e, u"", true);
        return true;
    case VK_DELETE:
        if (e->extra().selStart == e->extra().selEnd && e->extra().selEnd < n) ++e->extra().selEnd;
        editReplaceSelection(e, u"", true);
        return true;
    case VK_LEFT:
        // Left and Right collapse any selection: Left to one before its start, Right to one after
        // its end.
        e->extra().selStart = e->extra().selEnd = e->extra().selStart > 0 ? e->extra().selStart - 1 : 0;
        return true;
    case VK_RIGHT:
        e->extra().selStart = e->extra().selEnd = std::min(n, e->extra().selEnd + 1);
        return true;
    case VK_HOME:
        e->extra().selStart = e->extra().selEnd = 0;
        return true;
    case VK_END:
        e->extra().selStart = e->extra().selEnd = n;
        return true;
    case VK_RETURN:
        if (!isMultiLine(e)) return false; // Enter of a line edit belongs to the dialog
        editReplaceSelection(e, u"\n", true);
        return true;
    }
    // Other keys return false so they reach other handlers.
    return false;
}

class editControl : public nativeBehavior {
  public:
    editControl() : nativeBehavior("edit") {}

    bool handle_key(HELEMENT he, KEY_PARAMS& p) override {
        // Only keys aimed at the field itself are handled.
        if (p.target != he) return false;
        if (p.cmd == KEY_CHAR) {
            char16_t c = char16_t(p.key_code);
            // Control characters other than tab are not inserted here; Backspace and Enter arrive
            // as key presses handled by editKey.
            if (c < 0x20 && c != u'\t') return false;
            editReplaceSelection(he, std::u16string(1, c), true);
            return true;
        }
        if (p.cmd == KEY_DOWN) return editKey(he, p.key_code, p.alt_state);
        return false;
    }

    bool handle_method_call(HELEMENT he, METHOD_PARAMS& p) override {
        auto& s = static_cast<TEXT_SELECTION_PARAMS&>(p);
        if (p.methodID == TEXT_EDIT_SET_SELECTION) {
            // The stored selection is clamped, so out-of-range or reversed values are corrected.
            he->extra().selStart = s.selection_start;
            he->extra().selEnd = s.selection_end;
            clampSelection(he);
            return true;
        }
        if (p.methodID == TEXT_EDIT_GET_SELECTION) {
            clampSelection(he);
            s.selection_start = UINT(he->extra().selStart);
            s.selection_end = UINT(he->extra().selEnd);
            return true;
        }
        return false;
    }
};

} // namespace

htmlayout::behavior& editBehavior() {
    static editControl b;
    return b;
}

std::u16string editValue(const element* e) {
    return isTag(e, "input") ? e->value : rawText(e);
}

void setEditText(element* e, std::u16string_view text) {
    storeEditValue(e, std::u16string(text));
    // Setting text from code raises no event. Undo is reset to the new text, so Ctrl+Z finds
    // nothing to undo.
    e->extra().undoValue = std::u16string(text);
    e->extra().selStart = e->extra().selEnd = text.size();
}

bool editType(element* e, std::u16string_view text) {
    return editReplaceSelection(e, text, true);
}

void runEditCommand(document* d, std::u16string_view command) {
    // Only the part after the last colon counts, so "edit:copy" and "copy" both copy. Unknown
    // commands do nothing.
    size_t colon = command.rfind(u':');
    std::u16string_view what = colon == std::u16string_view::npos ? command : command.substr(colon + 1);
    element* e = d->focus;
    // Acts only on a focused element that is still live and an edit box.
    if (!e || !isLive(e) || !isEditBox(e)) return;
    keep k(e);
    if (what == u"selectall") {
        e->extra().selStart = 0;
        e->extra().selEnd = editValue(e).size();
    } else if (what == u"copy") {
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
