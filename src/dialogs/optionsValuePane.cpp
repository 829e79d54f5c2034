// The options editor's value pane: the current parameter's editor as its processor renders it, the
// value and where it comes from, the help, and the commit of a shown value under the inheritance rules.
#include "desktop.h"
#include "heapmem.h"
#include "modalDialog.h"
#include "optionsDHCPText.h"
#include "optionsEditor.h"
#include "optionsSession.h"
#include "programLog.h"
#include "specPageElement.h"
#include "textCompare.h"
#include "unstorableValue.h"

namespace {

constexpr const char* fdkModule = "optionsDialog";

optionsSession& s = optionsState;

// This reads UTF-16 units up to the first zero or size/2 units, whichever comes first. With size 7
// the limit is 3 and the odd byte is ignored, while a buffer under 2 bytes gives an empty string.
std::u16string bufferText(const heapmem& buffer) {
    if (!buffer.data || buffer.size < 2) return {};
    const char16_t* units = reinterpret_cast<const char16_t*>(buffer.data);
    size_t n = 0, limit = buffer.size / 2;
    while (n < limit && units[n])
        ++n;
    return std::u16string(units, n);
}

bool isVideo(const specParameter* p) {
    return p && strEqualNoCase(p->name, "video");
}

// The value this list would have for the key if nothing were stored at the editing position.
std::u16string inheritedValue(const specParameter* p) {
    strokaW value;
    if (s.config)
        lookupCurrentContextValue(value, p->name);
    else if (!s.edited.get(p->name, value))
        value.assignW(p->defaultValue);
    return std::u16string(value.text, value.length);
}

// Restoring the previous parameter and reselecting it undoes the row move that triggered the
// commit, so the bad value stays on screen for correction.
bool refuse(const specParameter* previous, const std::u16string& message) {
    platform::messageBox(s.window, message, u"Ошибка", platform::MB_OK);
    s.current = previous;
    _selectOption();
    return false;
}

} // namespace

// The processor fills the buffer from the rendered editor, and the text goes into the
// i#resultValue element that options_showEditor writes.
bool configOptionProcessor::showValue(specElement& editor) {
    heapmem buffer(specValueBytes, true);
    readValue(buffer, editor);
    std::u16string text = bufferText(buffer);
    if (!editor.setText("i#resultValue", text.c_str())) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    return true;
}

// The pane is emptied first, so a null current parameter leaves it blank. With a configuration,
// the value and a "source" line come from the current context. Without one, getOr reads the edited
// list with the version spec.
void options_showEditor() {
    HELEMENT pane = optionsElement("div#option_editor");
    if (!pane) {
        FDK_INTERNAL_ERROR();
        return;
    }
    setElementHtml(pane, u"");
    const specParameter* p = s.current;
    if (!p) return;
    if (!p->processor) {
        FDK_INTERNAL_ERROR();
        return;
    }
    std::u16string value, source;
    if (s.config) {
        strokaW v;
        strokaA name;
        valueSource from = lookupCurrentContextSource(p->name, v, name);
        value.assign(v.text, v.length);
        strokaW sourceText = valueSourceName(from, name.text);
        source = u"<br><div class=\"editor_source\">Источник: <i  id=\"resultSource\">";
        appendEscaped(source, sourceText.text);
        source += u"</i></div>";
    } else {
        strokaW v;
        s.edited.getOr(v, p->name, s.spec);
        value.assign(v.text, v.length);
    }
    heapmem buffer(specEditorBytes, true);
    badString shown(value.c_str());
    // The processor writes its editor's HTML into the buffer, which bufferText then reads as
    // zero-terminated UTF-16.
    p->processor->render(buffer, shown, s.readOnly);
    pageText text = u"<div .option_editor_outer>";
    text +=
        isVideo(p) ? u"<div .option_editor style=\"width:44em; height:100%%;\">" : u"<div .option_editor>";
    text += bufferText(buffer);
    text += u"</div></div><div><div class=\"editor_value\">Значение: ";
    appendEscapedNarrow(text, p->name);
    text += u"=<i id=\"resultValue\">";
    appendEscaped(text, value.c_str());
    text += u"</i></div>" + source + u"</div>";
    setElementHtml(pane, text);
    // The processor fills its inputs from the shown value only when editing is allowed.
    if (!s.readOnly) {
        specPageElement editor(pane);
        p->processor->showValue(editor);
    }
    if (isVideo(p)) options_scrollVideo();
}

// This scrolls the selected option of the video widget into view. It does nothing for any other
// parameter or when there is no selection.
void options_scrollVideo() {
    if (!isVideo(s.current)) return;
    HELEMENT widget = optionsElement("widget#editValue");
    HELEMENT chosen = widget ? findElement("option[selected]", widget) : nullptr;
    if (!chosen) return;
    HTMLayoutScrollToView(chosen, 0);
    HTMLayoutUpdateElement(widget, true);
}

void options_showHelp() {
    HELEMENT pane = optionsElement("div#option_manual");
    if (!pane) {
        FDK_INTERNAL_ERROR();
        return;
    }
    setElementHtml(pane, s.current && s.current->help ? s.current->help : u"");
}

// The table rows are matched on their text without regard to case. The first match's first cell
// gets or loses the checked class and image, and the loop stops there.
void options_setRowChecked(const char* name, bool on) {
    HELEMENT table = optionsElement("table#terminal_options");
    if (!table) {
        FDK_INTERNAL_ERROR();
        return;
    }
    UINT count = 0;
    HTMLayoutGetChildrenCount(table, &count);
    for (UINT i = 0; i < count; ++i) {
        HELEMENT row = nullptr, cell = nullptr;
        HTMLayoutGetNthChild(table, i, &row);
        if (!strEqualNoCase(inputTextUtf8(row).c_str(), name)) continue;
        HTMLayoutGetNthChild(row, 0, &cell);
        if (!cell) return;
        HTMLayoutSetAttributeByName(cell, "class", on ? u"checked" : u"");
        HTMLayoutSetAttributeByName(cell, "titleid", on ? u"check-image" : u"");
        HTMLayoutUpdateElement(cell, true);
        return;
    }
}

// A null row commits the current parameter without switching. A row naming the same parameter
// returns before anything is read. Otherwise the value is read from the previous parameter's
// editor, still in the pane, before switching.
bool options_commitValue(HELEMENT row) {
    const specParameter* previous = s.current;
    if (row) {
        std::string name = inputTextUtf8(row);
        s.current = s.spec ? s.spec->find(name.c_str()) : nullptr;
        if (!s.current) return false;
        if (s.current == previous) return true;
    }
    HELEMENT pane = optionsElement("div#option_editor");
    if (!pane || !previous || !previous->processor) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    const specParameter* p = previous;
    heapmem buffer(specValueBytes, true);
    specPageElement editor(pane);
    p->processor->readValue(buffer, editor);
    std::u16string typed = bufferText(buffer);
    // A value differs from the inherited one, or from the default, in any unit: letter case counts, as
    // it does in texts and paths.
    if (!s.readOnly && typed != inheritedValue(p)) {
        if (!p->processor->validate(badString(typed.c_str())))
            return refuse(previous, u"Указано неверное значение");
        unstorableValue check = checkStorableValue(p->name, typed);
        if (!check.storable) return refuse(previous, check.message);
        s.modified = true;
        strokaW value(typed.c_str());
        // Typing the default erases the stored entry unless something above would then supply
        // another value. For example, with default "auto" and a template giving "60", erasing
        // would yield 60, so "auto" is stored explicitly. Without a configuration the key is
        // always erased.
        if (typed == (p->defaultValue ? p->defaultValue : u"")) {
            bool stillInherited = false;
            if (s.config) {
                eraseCurrentContextOption(p->name);
                strokaW effective;
                strokaA from;
                stillInherited = lookupCurrentContextSource(p->name, effective, from) != sourceDefault;
            }
            if (stillInherited) {
                // Something above would give another value: the default is stored explicitly.
                s.edited.set(p->name, value, s.spec);
                options_writeToConfig();
                options_setRowChecked(p->name, true);
            } else {
                s.edited.erase(p->name);
                options_setRowChecked(p->name, false);
            }
        } else {
            s.edited.set(p->name, value, s.spec);
            options_writeToConfig();
            options_setRowChecked(p->name, true);
        }
    }
    // The help and editor are redrawn for s.current, which is the newly chosen parameter when a
    // row was given.
    options_setModified(s.modified);
    options_showHelp();
    options_showEditor();
    return true;
}

// This handles only events from the parameter table. The commit's result is ignored and the event
// counts as handled.
bool options_onRowActivate(HELEMENT element, HELEMENT target) {
    if (elementId(element) != u"terminal_options") return false;
    options_commitValue(target);
    return true;
}

// Nothing is passed in the manual layout. The event goes to the element marked handleEvent,
// falling back from he to its target, and is dropped when neither is marked.
void options_passToProcessor(BEHAVIOR_EVENT_PARAMS& event) {
    if (!s.current || !s.current->processor || s.manual) return;
    if (!hasAttribute(event.he, "handleEvent")) {
        if (!hasAttribute(event.heTarget, "handleEvent")) return;
        event.he = event.heTarget;
    }
    specPageElement target(event.heTarget), element(event.he);
    specEvent record{event.cmd, &target, &element, event.reason};
    s.current->processor->handleEvent(record);
    // Plug-ins do not call into the console: what the editor now reads is shown here.
    if (!s.readOnly) {
        if (HELEMENT pane = optionsElement("div#option_editor")) {
            specPageElement editor(pane);
            s.current->processor->showValue(editor);
        }
    }
    options_setModified(true); // shown only: the flag changes when a value is committed
}

// This runs only for the parameter currently shown, and not in read-only mode. For example,
// resolution=1920x1080, refresh=60 and connector=HDMI-1 give "1920x1080,60 Hz,HDMI-1", with the
// trailing comma dropped. The line is stored under `name`, and applied is cleared.
void options_copyDisplayParameters(const char* name) {
    if (s.readOnly || !name || !s.current || !strEqualNoCase(name, s.current->name)) return;
    std::u16string line;
    auto item = [&](const char* key) -> const char16_t* {
        optionRecord* r = s.edited.find(key);
        return r ? r->value.text : nullptr;
    };
    if (const char16_t* v = item("resolution")) line += std::u16string(v) + u",";
    if (const char16_t* v = item("refresh")) {
        line += v;
        if (!equalNoCase(v, u"auto")) line += u" Hz";
        line += u",";
    }
    if (const char16_t* v = item("noddc"); v && equalNoCase(v, u"on")) line += u"noddc,";
    if (const char16_t* v = item("connector")) line += std::u16string(v) + u",";
    if (const char16_t* v = item("modeline")) line += u"\"" + std::u16string(v) + u"\"";
    if (!line.empty() && line.back() == u',') line.pop_back();
    s.edited.set(name, strokaW(line.c_str()), s.spec);
    options_writeToConfig();
    options_showEditor();
    s.modified = true;
    options_setModified(true);
    s.applied = false;
}
