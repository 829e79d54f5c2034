/*
 * Builds the hidden-terminals page from the terminal registry and saves it back. Each hidden
 * terminal with a non-special MAC becomes a checked box carrying its MAC. The save clears the
 * hidden flag of every terminal whose box was cleared and writes each terminal on its own. A
 * failed write puts the flag back in memory and is reported once, after the loop. The page is
 * rendered again only when some flag was changed.
 */
#include "hiddenTerminalsPage.h"

#include "pageHooks.h"
#include "programLog.h"
#include "saveFailedBox.h"
#include "terminalRegistry.h"
#include "utilityPages.h"

namespace {
constexpr const char* fdkModule = "utilities";
} // namespace

pageText utility_hiddenterminalPage() {
    pageText out;
    appendUtilityHeader(out, u"Список скрытых терминалов");
    out += u"<div .utility_contents style=\"height:100%%;\">Для того, чтобы вернуть терминал в общий список "
           u"терминалов, уберите галку с соответствующего МАКа и сохраните список.<br>\n"
           u"<table class=\"max_table\" id=\"hidden_list\">";
    for (uint32_t i = 0; i < terminalRegistry.all.count; ++i) {
        terminal* t = terminalRegistry.all.items[i];
        // A null entry ends the listing rather than being skipped, so no terminal after it is
        // shown.
        if (!t) {
            FDK_INTERNAL_ERROR();
            break;
        }
        if (!t->hidden || macIsSpecial(t->mac)) continue;
        out += u"<tr><td>";
        appendTerminalCheckbox(out, *t, u" type=\"checkbox\" checked");
        out += u"</td></tr>\n";
    }
    out += u"</table><br>\n"
           u"<div .div_h><button id=\"saveHiddenList\" class=\"command savebutton\">Сохранить список</button>"
           u"<button id=\"restoreHiddenList\" class=\"command cancelbutton\">Восстановить "
           u"список</button></div></div>";
    return out;
}

void saveHiddenList() {
    HELEMENT table = findElement("table#hidden_list");
    if (!table) {
        FDK_INTERNAL_ERROR();
        return;
    }
    bool changed = false, failed = false;
    for (HELEMENT box : elementsMatching(table, "button[type=\"checkbox\"]")) {
        // Boxes still checked stay hidden; only the cleared ones are looked up, by their tlgID
        // attribute.
        if (elementState(box) & STATE_CHECKED) continue;
        terminal* t = findTerminalByMacText(elementAttribute(box, "tlgID").c_str());
        if (!t) continue;
        t->hidden = 0;
        changed = true;
        if (!t->saveHidden()) { // still hidden on disk: the page keeps showing it so
            FDK_INTERNAL_ERROR();
            t->hidden = 1;
            failed = true;
        }
    }
    if (failed) showSaveFailed(u"hidden");
    if (changed) pageHooks.renderUtilityPage();
}
