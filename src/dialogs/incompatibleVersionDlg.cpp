/*
 * Checks either a whole configuration or, without one, the option list being edited against a
 * target version, and returns at once when nothing offends. Otherwise it opens an owned popup that
 * reports the offending parameters, templates and screen entries. In that popup the user can pick
 * another version, which is checked again and reported anew. The user can also have the offenders
 * deleted, or abandon the change. The report object lives on the heap for the call and is reached
 * through the file-level `current` pointer by the window procedure and the event handler. That
 * pointer is set just before the window is made and cleared right after the modal loop, or after a
 * failed creation. When the window is gone, the chosen version, the restored editing context and
 * the working list go back to the caller.
 */
#include "incompatibleVersionDlg.h"

#include <memory>
#include <string>
#include <vector>

#include "GUIConfigFile.h"
#include "appMessage.h"
#include "engineCallbacks.h"
#include "internalErrorBox.h"
#include "modalFrame.h"
#include "pageElements.h"
#include "programLog.h"
#include "utf.h"
#include "versionSelect.h"

namespace {

// Module name for internal-error reports from this file.
constexpr const char* fdkModule = "incompatibleVersionDlg";
constexpr char16_t className[] = u"FleetdeskIncompatibleVersion";
// Virtual-key code of the Escape key, the only key this window reacts to.
constexpr UINT VK_ESCAPE = 27;

// What one report works on, for the duration of the call.
struct report {
    HWND window = nullptr;
    // Stays abandoned unless an event ends the window with another code.
    int code = versionChangeAbandoned;
    versionPlugin* target = nullptr;
    GUIConfigFile* configuration = nullptr;
    optionList working{sectionTerminal}; // the option set being edited, as the report changes it
    // Parameters that do not fit, split into unknown, wrong-level and rejected groups.
    parameterTriple offenders{sectionTerminal};
    std::vector<GUITemplatesFile*> badTemplates;
    std::vector<incompatibleEntry> badEntries;
    // The caller's editing context, kept so the working list can be reread from the level being
    // edited, and restored when the window ends.
    editContext saved;
};
report* current = nullptr;

// True when everything fits. With a configuration, its own check fills all three offender lists.
// Without one, only the working list is checked, and the template and entry lists are emptied so
// the report shows none of them.
bool check(report& r) {
    r.offenders.clear();
    if (r.configuration)
        return r.configuration->checkVersionCompatibility(r.target, &r.offenders, &r.badTemplates,
                                                          &r.badEntries);
    r.badTemplates.clear();
    r.badEntries.clear();
    return r.working.checkVersion(r.target, &r.offenders);
}

// One escaped list item per key, in the list's own order.
void appendKeys(pageText& out, const optionList& list) {
    out += u"<ul>";
    for (uint32_t i = 0; i < list.size(); ++i) {
        out += u"<li>";
        appendEscapedNarrow(out, list.items.items[i]->key.text);
        out += u"</li>";
    }
    out += u"</ul>";
}

// A group's heading and list appear only when that group has entries, so an empty triple adds
// nothing.
void appendTriple(pageText& out, const parameterTriple& t, const pageText& version) {
    if (t.unknown.size()) {
        out += u"<p>Параметры, которых нет в версии Norvex " + version + u":</p>";
        appendKeys(out, t.unknown);
    }
    if (t.wrongLevel.size()) {
        out += u"<p>Параметры нeсоответствующего типа:</p>";
        appendKeys(out, t.wrongLevel);
    }
    if (t.rejected.size()) {
        out += u"<p>Параметры с неверным значением:</p>";
        appendKeys(out, t.rejected);
    }
}

void row(pageText& out, const pageText& content) {
    out += u"<tr><td>" + content + u"</td></tr>";
}

// Builds the table rows. The first row is always there; the other rows are one for top-level
// offenders, one for bad templates and one per bad screen entry. Entries exist only with a
// configuration, because check empties them otherwise, so r.configuration is set in that loop.
// Screens are numbered from one for the user, so screen index 0 reads as 1. An entry that cannot
// be found shows an empty name.
pageText reportHtml(const report& r) {
    pageText version;
    appendEscapedNarrow(version, r.target ? r.target->version : "");
    pageText out;
    row(out, u"Версия не может быть установлена.<br>&nbsp;");
    if (!r.offenders.empty()) {
        pageText block =
            u"<b>Ошибка:</b> в списке указаны несовместимые с версией Norvex " + version + u" параметры.";
        appendTriple(block, r.offenders, version);
        row(out, block);
    }
    if (!r.badTemplates.empty()) {
        pageText block = u"В списке шаблонов указаны шаблоны с несовместимыми параметрами:<ul>";
        for (const GUITemplatesFile* t : r.badTemplates) {
            block += u"<li>";
            appendEscapedNarrow(block, t->name);
            block += u"</li>";
        }
        row(out, block + u"</ul>");
    }
    for (const incompatibleEntry& e : r.badEntries) {
        const configScreen* screen = r.configuration->screenAt(e.screen, e.monitor2);
        const configConnection* entry = screen ? screen->connections.items[e.entry] : nullptr;
        pageText name;
        if (entry) appendEscapedNarrow(name, entry->name.text);
        pageText block = e.monitor2 ? u"Монитор 2 " : u"";
        block += u"Экран " + pageNumber(e.screen + 1) + u" Соединение " + name;
        appendTriple(block, e.offenders, version);
        if (!e.connectionFileOk)
            block += u"<p>В соединении " + name + u" указаны несовместимые параметры.</p>";
        row(out, block);
    }
    return out;
}

// Replaces the contents of the report table. It runs at creation and again after a newly chosen
// version that still does not fit.
void fillReport(report& r) {
    HELEMENT root = nullptr;
    HTMLayoutGetRootElement(r.window, &root);
    HELEMENT table = findElement("table#contents", root);
    if (!table) {
        FDK_INTERNAL_ERROR();
        return;
    }
    setElementHtml(table, reportHtml(r));
}

// The four style sheets are joined into one inline style block. The table is left empty here for
// fillReport to fill, and the delete button's label names templates and connections only when a
// configuration is being checked.
pageText pageHtml(const report& r) {
    std::string css;
    for (const char16_t* name : {u"options.css", u"command-button.css", u"common-body.css", u"dialog.css"})
        css += readUIFile(name);
    pageText out = u"<html><head><style>" + platform::utf8ToUtf16(css) +
                   u"</style></head><body>"
                   u"<table id=\"contents\" class=\"report\" style=\"height:100%%\"></table>"
                   u"<div class=\"div_h\">Изменить версию на:&nbsp;";
    std::u16string select;
    out += options_versionSelectHtml(select, r.target, "options_version");
    out += u"</div><div class=\"div_h\"><button id=\"deleteParams\" class=\"command deletebutton\">";
    out += r.configuration ? u"Удалить параметры и шаблоны\\соединения" : u"Удалить параметры";
    out += u"</button><button id=\"cancelEditor\" class=\"command cancelbutton\">Прервать "
           u"редактирование</button>"
           u"</div></body></html>";
    return out;
}

// Removes from `from` every key named in any of the three groups; a key that is absent from `from`
// is handed to erase as well.
void eraseAll(optionList& from, const parameterTriple& t) {
    for (const optionList* list : {&t.unknown, &t.wrongLevel, &t.rejected})
        for (uint32_t i = 0; i < list->size(); ++i)
            from.erase(list->items.items[i]->key.text);
}

// Without a configuration only the working list loses its offenders. With one, offenders are
// erased from the top-level options and from each bad entry's options. Bad templates are dropped
// from the configuration's list and the stored names redone. An entry whose connection file does
// not fit loses its name and file.
void deleteOffenders(report& r) {
    if (!r.configuration) {
        eraseAll(r.working, r.offenders);
        return;
    }
    GUIConfigFile& c = *r.configuration;
    eraseAll(c.options, r.offenders);
    for (GUITemplatesFile* bad : r.badTemplates)
        std::erase(c.templates, bad);
    c.storeTemplateNames();
    for (const incompatibleEntry& e : r.badEntries) {
        configScreen* screen = c.screenAt(e.screen, e.monitor2);
        configConnection* entry = screen ? screen->connections.items[e.entry] : nullptr;
        if (!entry) continue;
        eraseAll(entry->options, e.offenders);
        if (!e.connectionFileOk) {
            entry->name.clear();
            entry->file = nullptr;
        }
    }
    // The editor's list is taken again from the level it edits.
    const editContext& x = r.saved;
    // A negative screen or entry in the saved context means the configuration level itself. For
    // example, screen 2 with entry -1 finds no entry and takes the configuration's options.
    const configScreen* screen = x.screen >= 0 ? c.screenAt(x.screen, x.monitor2) : nullptr;
    const configConnection* entry = screen && x.entry >= 0 ? screen->connections.items[x.entry] : nullptr;
    r.working = entry ? entry->options : c.options;
}

void finish(report& r, int code) {
    r.code = code;
    endModalWindow(r.window);
}

// A version read that fails leaves everything as it is. Choosing no version, or one that fits,
// ends the window with the new target. A version that still does not fit keeps the window open,
// and the report is redrawn from the offenders check just gathered.
void onVersionChosen(report& r) {
    versionPlugin* chosen = nullptr;
    if (!options_readVersionChoice(r.window, &chosen)) return;
    r.target = chosen;
    if (!chosen || check(r)) {
        finish(r, versionChosenOther);
        return;
    }
    fillReport(r);
}

// Escape, the abandon button and the window's close box all end with the same code; only the
// delete button and a fitting version choice lead to anything else.
bool onEvent(void*, HELEMENT, UINT evtg, void* prms) {
    report* r = current;
    if (!r) return false;
    if (evtg == HANDLE_KEY) {
        auto* p = static_cast<KEY_PARAMS*>(prms);
        if (p->cmd != KEY_DOWN || p->key_code != VK_ESCAPE) return false;
        finish(*r, versionChangeAbandoned);
        return true;
    }
    if (evtg != HANDLE_BEHAVIOR_EVENT) return false;
    auto* p = static_cast<BEHAVIOR_EVENT_PARAMS*>(prms);
    std::u16string id = elementId(p->he);
    if (p->cmd == BUTTON_CLICK && id == u"cancelEditor") {
        finish(*r, versionChangeAbandoned);
        return true;
    }
    if (p->cmd == BUTTON_CLICK && id == u"deleteParams") {
        deleteOffenders(*r);
        finish(*r, versionOffendersDeleted);
        return true;
    }
    if (p->cmd == POPUP_DISMISSED && id == u"options_version") {
        onVersionChosen(*r);
        return true;
    }
    return false;
}

LRESULT windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    bool handled = false;
    // The layout engine sees every message first; only what it leaves unhandled reaches the
    // switch.
    LRESULT result = HTMLayoutProcND(hwnd, message, wParam, lParam, &handled);
    if (handled) return result;
    switch (message) {
    case platform::WM_CREATE: {
        HTMLayoutSetCallback(hwnd, onEngineNotify, nullptr);
        // The window is stored before the page loads, because fillReport finds the table through
        // it.
        current->window = hwnd;
        std::string html = pageUtf8(pageHtml(*current));
        HTMLayoutLoadHtml(hwnd, reinterpret_cast<const uint8_t*>(html.data()), UINT(html.size()));
        HTMLayoutWindowAttachEventHandler(hwnd, onEvent, nullptr, HANDLE_KEY | HANDLE_BEHAVIOR_EVENT);
        fillReport(*current);
        return 0;
    }
    case platform::WM_CLOSE:
        finish(*current, versionChangeAbandoned);
        return 0;
    case platform::WM_DESTROY:
        // Cleared so that nothing reaches the destroyed window through the report.
        current->window = nullptr;
        return 0;
    case platform::WM_ERASEBKGND:
        // Nonzero tells the system the background is already erased, leaving all painting to the
        // layout engine.
        return 1;
    }
    return platform::defWindowProc(hwnd, message, wParam, lParam);
}

} // namespace

// The check runs before any window exists, so a fitting version costs no window. The report starts
// from a copy of the edited list, and its offender sets take the mask of the configuration's
// options when a configuration is present.
int incompatibleVersionDlg(versionPlugin** target, optionList& edited) {
    auto r = std::make_unique<report>();
    r->saved = editingContext;
    r->configuration = editingContext.configuration;
    r->target = *target;
    r->working = edited;
    uint32_t mask = r->configuration ? r->configuration->options.mask : edited.mask;
    r->offenders = parameterTriple(mask);
    if (check(*r)) return versionFits;

    current = r.get();
    win_registerClass(windowProc, className);
    platform::rect main;
    platform::getWindowRect(mainWindowHandle, main);
    // The 800 by 400 window is placed 375 left and 275 up from the main window's centre.
    int32_t x = main.left + main.width() / 2 - 375, y = main.top + main.height() / 2 - 275;
    pageText title = u"Невозможно установить версию Norvex ";
    appendAscii(title, r->target ? r->target->version : "");
    HWND window = platform::createWindow(0, className, title,
                                         platform::WS_POPUP | platform::WS_CAPTION | platform::WS_SYSMENU |
                                             platform::WS_THICKFRAME | platform::WS_MINIMIZEBOX,
                                         x, y, 800, 400, mainWindowHandle, nullptr);
    // On failure the pointer is cleared before the error box, and the caller is told the version
    // fits.
    if (!window) {
        current = nullptr;
        internalErrorBox("incompatibleVersionDlg", __LINE__, "incompatibleVersionDlg");
        return versionFits;
    }
    runModalWindow(&r->window);
    current = nullptr;
    *target = r->target;
    editingContext = r->saved;
    // The caller's list takes the report's working list but keeps its own mask, since the working
    // list may have been reread from another level.
    uint32_t editedMask = edited.mask;
    edited = r->working;
    edited.mask = editedMask;
    return r->code;
}
