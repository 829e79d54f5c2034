/*
 * Edits the DHCP ignore list held in memory by utilityIgnoreList. The page is built from a fresh
 * load. The two select widgets are rebuilt from the sorted terminal registry whenever a MAC moves,
 * and the mode radios change only the list's flag. Nothing reaches disk until the save. A restore
 * reloads both the entries and the mode, then redraws the widgets, radios and caption to match.
 * Flag 1 shows the answer-only caption; any other value shows the ignore caption.
 */
#include "ignoreListPage.h"

#include "DHCPIgnoreMACs.h"
#include "desktop.h"
#include "displayNames.h"
#include "programLog.h"
#include "saveFailedBox.h"
#include "terminalID.h"
#include "terminalRegistry.h"
#include "utilityPages.h"

namespace {

constexpr const char* fdkModule = "utilities";

constexpr char16_t ignoredCaption[] = u"Список игнорируемых терминалов:";
constexpr char16_t answeredCaption[] = u"NVDHCP отвечает терминалам:";

ignoreMacList& list() {
    return utilityIgnoreList;
}

// The options of both lists: the terminals sorted by MAC, the pseudo-terminals left out.
void buildOptions(pageText& notIgnored, pageText& ignored, const MAC* selected) {
    terminalList sorted;
    collectTerminalsSorted(sorted);
    for (uint32_t i = 0; i < sorted.count; ++i) {
        terminal* t = sorted.items[i];
        if (!t || macIsSpecial(t->mac)) continue;
        strokaW name;
        terminalDisplayName(t->mac, name);
        char mac[macTextSize];
        pageText attributes = u" mac=\"";
        appendAscii(attributes, t->mac.macToTextInto(mac, false));
        attributes += u"\"";
        pageText caption;
        appendEscaped(caption, name.text);
        // A terminal goes to the right-hand list only when its MAC is real and found in the list;
        // any other terminal lands on the left.
        bool in = macIsReal(t->mac) && list().find(t->mac);
        // With selected given, the moved terminal's option is marked, so after a move the same
        // terminal is still chosen in whichever list now holds it.
        appendOption(in ? ignored : notIgnored, attributes, selected && *selected == t->mac, caption.c_str());
    }
}

// The option rendered with the selected attribute is given the current and active state, so that
// currentMac finds it through :current on the next button press.
void markSelected(HELEMENT widget) {
    if (HELEMENT option = findElement("option[selected]", widget))
        HTMLayoutSetElementState(option, STATE_CURRENT | STATE_ACTIVE, 0, true);
}

// The current entry of a list as a MAC; the boxes when there is none or it is no terminal's MAC.
bool currentMac(HELEMENT widget, MAC& mac) {
    HELEMENT option = findElement("option:current", widget);
    if (!option) {
        utilityBox(u"Не выбран MAC в списке", u"Внимание");
        return false;
    }
    std::u16string text = elementText(option);
    // The text is tried with colons and then with dots, so either form is accepted; a MAC that is
    // not real gets the same box as unreadable text.
    if ((!mac.macFromTextW(text.c_str(), u':') && !mac.macFromTextW(text.c_str(), u'.')) || !macIsReal(mac)) {
        utilityBox(u"Проверьте правильность указанного MAC-адреса.", u"Ошибка");
        return false;
    }
    return true;
}

void showMode(HELEMENT contents) {
    // Flag 1 checks the except radio and clears the list radio; any other value does the reverse,
    // so the radios agree with the caption.
    uint32_t mode = list().flag;
    if (HELEMENT caption = findElement("div#listText", contents))
        setInnerText(caption, mode == 1 ? answeredCaption : ignoredCaption);
    if (HELEMENT radio = findElement("button#ignoreListFlag", contents))
        changeState(radio, mode == 1 ? 0 : STATE_CHECKED, mode == 1 ? STATE_CHECKED : 0);
    if (HELEMENT radio = findElement("button#ignoreExceptFlag", contents))
        changeState(radio, mode == 1 ? STATE_CHECKED : 0, mode == 1 ? 0 : STATE_CHECKED);
}

} // namespace

pageText utility_ignorelistPage() {
    list().load();
    bool answerOnly = list().flag == 1;
    pageText notIgnored, ignored;
    buildOptions(notIgnored, ignored, nullptr);
    pageText out;
    appendUtilityHeader(out, u"Список терминалов, игнорируемых службой NVDHCP");
    out += u"<div .utility_contents style=\"height:100%%;\">";
    out += u"<button type=\"radio\" id=\"ignoreListFlag\" name=\"ignoreFlag\" value=\"val_ignore_list\"";
    if (!answerOnly) out += u" checked";
    out += u">Игнорировать запросы от терминалов с MAC-адресами из списка</button><br>";
    out += u"<button type=\"radio\" id=\"ignoreExceptFlag\" name=\"ignoreFlag\" "
           u"value=\"val_ignore_all_except_list\"";
    if (answerOnly) out += u" checked";
    out += u">Слушать только терминалы с MAC-адресами из списка</button><br><br>";
    out += u"<div .div_h><div><div style=\"width:21em\">Выберите из списка:</div>"
           u"<widget type=\"select\" id=\"notIgnoredList\" class=\"utilities_select\" height=8 "
           u"style=\"width:16em\">" +
           notIgnored +
           u"</widget><button id=\"addFromList\" class=\"command noimage\" "
           u"style=\"width:4em\">&gt;&gt;</button></div>"
           u"<div><div id=\"listText\" style=\"width:20em\">";
    out += answerOnly ? answeredCaption : ignoredCaption;
    out +=
        u"</div><button id=\"removeFromList\" class=\"command noimage\" style=\"width:4em\">&lt;&lt;</button>"
        u"<widget type=\"select\" id=\"ignoredList\" class=\"utilities_select\" height=8 "
        u"style=\"width:16em\">" +
        ignored + u"</widget></div></div><br>";
    out += u"<div .div_h><button id=\"saveIgnoreList\" class=\"command savebutton\">Сохранить список</button>"
           u"<button id=\"restoreIgnoreList\" class=\"command cancelbutton\">Восстановить "
           u"список</button></div></div>";
    return out;
}

void ignoreList_refresh(const MAC* selected) {
    HELEMENT left = findElement("widget#notIgnoredList"), right = findElement("widget#ignoredList");
    if (!left || !right) {
        FDK_INTERNAL_ERROR();
        return;
    }
    pageText notIgnored, ignored;
    buildOptions(notIgnored, ignored, selected);
    setElementHtml(left, notIgnored);
    setElementHtml(right, ignored);
    HTMLayoutUpdateElement(left, true);
    HTMLayoutUpdateElement(right, true);
    markSelected(left);
    markSelected(right);
}

void ignoreList_addFromList() {
    HELEMENT widget = findElement("widget#notIgnoredList");
    if (!widget) {
        FDK_INTERNAL_ERROR();
        return;
    }
    changeState(widget, STATE_FOCUS, 0);
    MAC mac;
    if (!currentMac(widget, mac)) return;
    // When add returns false the widgets are not rebuilt; on success the moved MAC is chosen again
    // in the right-hand list.
    if (list().add(mac)) ignoreList_refresh(&mac);
}

void ignoreList_removeFromList() {
    HELEMENT widget = findElement("widget#ignoredList");
    if (!widget) {
        FDK_INTERNAL_ERROR();
        return;
    }
    MAC mac;
    if (!currentMac(widget, mac)) return;
    // The same as the add: a false from remove leaves both widgets as they were.
    if (list().remove(mac)) ignoreList_refresh(&mac);
}

void ignoreList_onMode(HELEMENT radio) {
    HELEMENT contents = closestElement(radio, "div[class='utility_contents']");
    HELEMENT caption = contents ? findElement("div#listText", contents) : nullptr;
    if (!caption) {
        FDK_INTERNAL_ERROR();
        return;
    }
    bool checked = elementState(radio) & STATE_CHECKED;
    std::u16string id = elementId(radio);
    uint32_t mode = list().flag;
    // Each radio's own state decides the mode: a checked list radio gives 0 and a checked except
    // radio gives 1, while an unchecked one gives the other value. The handler therefore works
    // whichever radio reports the change; any other id keeps the current flag.
    if (id == u"ignoreListFlag") mode = checked ? 0 : 1;
    if (id == u"ignoreExceptFlag") mode = checked ? 1 : 0;
    setInnerText(caption, mode == 1 ? answeredCaption : ignoredCaption);
    // Only the flag in memory changes; nothing is written until ignoreList_save.
    list().flag = mode;
}

void ignoreList_save() {
    // A failed save shows the box and leaves the edits in memory, so the save can be tried again.
    if (!list().save()) showSaveFailed(u"ignore_macs");
}

void ignoreList_restore() {
    list().load();
    ignoreList_refresh(nullptr);
    // The radios and the caption show the mode that was read back: the next save writes that one.
    showMode(closestElement(findElement("div#listText"), "div[class='utility_contents']"));
}
