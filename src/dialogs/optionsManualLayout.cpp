// The options editor without a parameter table: the edited list as free rows of name = value inputs,
// each edit going straight into the list; names are checked against the layout's words and each other.
#include "desktop.h"
#include "modalDialog.h"
#include "optionsEditor.h"
#include "optionsSession.h"
#include "programLog.h"
#include "textCompare.h"
#include "unstorableValue.h"
#include "utf.h"
#include "versionSelect.h"

namespace {

constexpr const char* fdkModule = "optionsDialog";

// Every handler here reads and writes this one shared session, so the edited list, the error flag
// and the modified flag persist from one event to the next.
optionsSession& s = optionsState;

// The number after the prefix ("editName12" gives 12); -1 when there is none.
int rowNumber(const std::u16string& id, size_t prefixLength) {
    // An id no longer than the prefix has no row, so a bare "editName" gives -1. The n > 100000
    // guard runs before each multiply, so n never exceeds 1000009 and cannot overflow. For
    // example, "editDelete7" with length 10 gives 7, and "editName1a" with length 8 gives -1 at
    // 'a'.
    if (id.size() <= prefixLength) return -1;
    int n = 0;
    for (size_t i = prefixLength; i < id.size(); ++i) {
        if (id[i] < u'0' || id[i] > u'9' || n > 100000) return -1;
        n = n * 10 + (id[i] - u'0');
    }
    return n;
}

// Only the first strlen(prefix) units are compared, so "EditName3" matches "editName". A shorter
// id fails the size test before substr is reached.
bool startsWithNoCase(const std::u16string& id, const char* prefix) {
    size_t n = strlen(prefix);
    return id.size() >= n && equalNoCaseWA(id.substr(0, n).c_str(), prefix);
}

// The errorValue class is what options_checkManualErrors later searches for. Focus goes to `focus`
// when it is given, otherwise to the input itself.
void markBad(HELEMENT input, HELEMENT focus) {
    HTMLayoutSetAttributeByName(input, "class", u"errorValue");
    HTMLayoutSetElementState(focus ? focus : input, STATE_FOCUS, 0, true);
    s.manualError = true;
}

void setClass(HELEMENT input, const char16_t* value) {
    HTMLayoutSetAttributeByName(input, "class", value);
    HTMLayoutUpdateElement(input, true);
}

HELEMENT rowInput(const char* prefix, int row) {
    std::string selector = std::string("input#") + prefix + std::to_string(row);
    return optionsElement(selector.c_str());
}

// A value the configuration cannot hold stays in its input, marked, and the list keeps the last value
// that it can hold. The message comes when the value turns bad; blanks at the end only mark it, since
// typing usually goes on after them (finishing names them).
bool refuseUnstorable(HELEMENT valueInput, const char* key, const std::u16string& value) {
    // alreadyMarked is read before markBad sets the class, so the message box appears only when a
    // value turns bad, not on each further keystroke.
    unstorableValue check = checkStorableValue(key, value);
    if (check.storable) return false;
    bool alreadyMarked = elementAttribute(valueInput, "class") == u"errorValue";
    markBad(valueInput, nullptr);
    if (!alreadyMarked && !check.onlyTrailingBlank)
        platform::messageBox(s.window, check.message, u"Ошибка", platform::MB_OK);
    return true;
}

bool onNameEdit(HELEMENT input, int row) {
    std::string name = inputTextUtf8(input);
    // A row that rowNumber could not parse (-1), or one past the list's end, is ignored without
    // marking anything.
    if (row < 0 || uint32_t(row) >= s.edited.size()) return false;
    optionRecord* item = s.edited.items.items[row];
    // An empty name counts as a duplicate. The loop compares the name against every other row
    // without regard to case, so "Foo" and "FOO" clash.
    bool duplicate = name.empty();
    for (uint32_t i = 0; i < s.edited.size(); ++i)
        if (int(i) != row && strEqualNoCase(s.edited.items.items[i]->key.text, name.c_str()))
            duplicate = true;
    // The rename is attempted even for an empty or duplicate name. A refused rename or a clash
    // then marks the input.
    bool renamed = item->renameKey(name.c_str());
    if (!renamed || duplicate) {
        markBad(input, nullptr);
        return false;
    }
    setClass(input, u"");
    // This clears the session flag even if other inputs are still marked.
    // options_checkManualErrors re-derives the error from the marked inputs themselves.
    s.manualError = false;
    return true;
}

bool onValueEdit(HELEMENT input, int row) {
    // The value is stored under the name typed in the same row. An empty name marks the name
    // input, not the value input, and nothing is stored.
    HELEMENT nameInput = rowInput("editName", row);
    if (!nameInput) return true;
    std::string name = inputTextUtf8(nameInput);
    if (name.empty()) {
        markBad(nameInput, nullptr);
        return false;
    }
    std::u16string value = elementText(input);
    if (refuseUnstorable(input, name.c_str(), value)) return false;
    // When set fails, the value input is marked but focus moves to the row's name input.
    if (!s.edited.set(name.c_str(), strokaW(value.c_str()), nullptr)) {
        markBad(input, nameInput);
        return false;
    }
    setClass(input, u"");
    return true;
}

bool onNewRowEdit(HELEMENT input) {
    // n is the row count before the set, which is the index a newly appended row takes after the
    // rebuild below.
    uint32_t n = s.edited.size();
    HELEMENT nameInput = optionsElement("input#new_editName");
    HELEMENT valueInput = optionsElement("input#new_editValue");
    if (!nameInput || !valueInput) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    std::string name = inputTextUtf8(nameInput);
    std::u16string value = elementText(valueInput);
    if (refuseUnstorable(valueInput, name.c_str(), value)) return false;
    if (!s.edited.set(name.c_str(), strokaW(value.c_str()), nullptr)) {
        markBad(input, nullptr);
        return false;
    }
    options_manualRowsHtml();
    if (HELEMENT moved = rowInput("editName", int(n))) {
        HTMLayoutSetElementState(moved, STATE_FOCUS, 0, true);
        TEXT_SELECTION_PARAMS caret;
        caret.methodID = TEXT_EDIT_SET_SELECTION;
        // This puts the caret at the end of the typed name, capped at 64, the maxLength of the
        // new-name input.
        caret.selection_start = caret.selection_end = UINT(name.size() < 64 ? name.size() : 64);
        HTMLayoutCallBehaviorMethod(moved, &caret);
    }
    return true;
}

} // namespace

// Save and Restore start disabled until the session is modified, and they and the version selector
// appear only when editing is allowed. Any failure to load or set the page simply leaves the
// function.
void options_buildManualPage() {
    if (!loadDialogDocument(s.window, {u"common-body.css", u"options.css", u"options-grid.css",
                                       u"options-details.css", u"command-button.css"}))
        return;
    pageText body =
        u"<div .option_top>\n<div id=option_editor .option_editor_outer cellspacing=\"3\"></div></div>\n"
        u"<div .option_bottom>\n";
    if (!s.readOnly) {
        body += u"<button id=\"options_apply\" ";
        if (!s.modified) body += u" disabled";
        body += u" class=\"command savebutton\">Сохранить</button>\n<button id=\"options_restore\" ";
        if (!s.modified) body += u" disabled";
        body += u" class=\"command cancelbutton\">Восстановить</button>\n";
    }
    body += u"<button id=\"options_cancel\" class=\"command closebutton\">Закрыть</button>\n";
    if (!s.readOnly) {
        std::u16string select;
        body += options_versionSelectHtml(select, nullptr, "options_version");
    }
    body += u"</div>\n</body>\n</html>\n";
    if (!setDialogBody(s.window, body)) return;
    options_manualRowsHtml();
    HTMLayoutUpdateElement(dialogRoot(s.window), true);
}

void options_manualRowsHtml() {
    HELEMENT pane = optionsElement("div#option_editor");
    if (!pane) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // This attribute text is spliced into every name and value input, so a read-only session
    // renders all rows uneditable.
    const char16_t* readOnly = s.readOnly ? u" readonly " : u"";
    pageText out = u"<div align=\"center\">";
    for (uint32_t i = 0; i < s.edited.size(); ++i) {
        const optionRecord* item = s.edited.items.items[i];
        pageText n = pageNumber(int(i));
        // The ids carry the list index: editName<i>, editValue<i> and editDelete<i>. rowNumber
        // recovers it using prefix lengths 8, 9 and 10.
        out += u"<input maxLength=128 size=20 filter=\"a~zA~Z0~9_\" id=\"editName" + n + u"\" ";
        // Of the marks, only an empty key is restored when the rows are rebuilt, and it raises
        // manualError again.
        if (item->key.empty()) {
            out += u" class=\"errorValue\" ";
            s.manualError = true;
        }
        out += readOnly;
        out += u" type=\"text\"  novalue=\" \" value=\"";
        appendEscapedNarrow(out, item->key.text);
        out += u"\"> = <input maxLength=1024 size=60 id=\"editValue" + n + u"\" ";
        out += readOnly;
        out += u" type=\"text\"  novalue=\" \" value='";
        appendEscaped(out, item->value.text);
        out += u"'> ";
        if (!s.readOnly) out += u"<button id=\"editDelete" + n + u"\" class=\"command border\">-</button>";
        out += u"<br/>";
    }
    // Beyond the list there is a blank row with new_ ids. Its hidden button keeps the inputs'
    // positions aligned with the rows above.
    if (!s.readOnly)
        out +=
            u"<br><input maxLength=64 size=20 filter=\"a~zA~Z0~9_\" id=\"new_editName\" type=\"text\"  "
            u"novalue=\" \" value=\"\"> = <input maxLength=1024 size=60 id=\"new_editValue\" type=\"text\"  "
            u"novalue=\" \" value=\"\"> <button class=\"command border\" "
            u"style=\"visibility:hidden\">-</button>";
    out += u"</div>\n";
    setElementHtml(pane, out);
    HTMLayoutUpdateElement(pane, true);
}

// The session is flagged as modified before validation, so even a refused edit enables Save and
// Restore. Any new_ id, whether name or value, goes to onNewRowEdit.
bool options_onManualEdit(HELEMENT element) {
    std::u16string id = elementId(element);
    bool name = startsWithNoCase(id, "editName"), value = startsWithNoCase(id, "editValue"),
         added = startsWithNoCase(id, "new_");
    if (!name && !value && !added) return false;
    s.modified = true;
    options_setModified(true);
    if (name) return onNameEdit(element, rowNumber(id, 8));
    if (value) return onValueEdit(element, rowNumber(id, 9));
    return onNewRowEdit(element);
}

bool options_onManualDelete(const std::u16string& id) {
    // The rebuild renumbers the ids, so rows after the deleted one shift down by one. An
    // unparsable id erases nothing but still rebuilds the rows and sets modified.
    int row = rowNumber(id, 10);
    if (row >= 0) s.edited.eraseAt(uint32_t(row));
    options_manualRowsHtml();
    s.modified = true;
    options_setModified(true);
    return true;
}

// This returns true only when no input carries errorValue. Only the first marked input is
// examined, and a bad value gets the storage check's own message.
bool options_checkManualErrors() {
    HELEMENT marked = optionsElement("input[class=errorValue]");
    if (!marked) return true;
    s.manualError = true;
    // A value the configuration cannot hold is named; anything else gets the general message.
    std::u16string text = u"Указаны некорректные названия параметров и\\или значения параметров. ";
    std::u16string id = elementId(marked);
    if (startsWithNoCase(id, "editValue") || id == u"new_editValue") {
        HELEMENT nameInput = startsWithNoCase(id, "editValue") ? rowInput("editName", rowNumber(id, 9))
                                                               : optionsElement("input#new_editName");
        unstorableValue check = checkStorableValue(inputTextUtf8(nameInput).c_str(), elementText(marked));
        if (!check.storable) text = check.message;
    }
    platform::messageBox(s.window, text, u"Ошибка", platform::MB_OK);
    return false;
}
