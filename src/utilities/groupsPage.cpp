/*
 * Edits the terminal groups: each subnet group is a table row with network/prefix, name, and
 * delete, up, down and config buttons, and a separate block covers "all other terminals" with a
 * checkbox. Edits stay in the page until groups_save. Meanwhile groupsPending holds the numbers
 * reserved by added rows and taken by deleted rows, and whether anything changed. groups_save
 * rebuilds groups::table from the rows, saves it, deletes the folders of removed groups and
 * reloads the group terminals. A page build and a successful save reset groupsPending;
 * groups_discardPending resets it and builds the page again.
 */
#include "groupsPage.h"

#include <string>
#include <vector>

#include "boundedText.h"
#include "desktop.h"
#include "folderTree.h"
#include "ipv4.h"
#include "loadEverything.h"
#include "mainWindowState.h"
#include "optionsDHCPText.h"
#include "pageHooks.h"
#include "programLog.h"
#include "saveFailedBox.h"
#include "smallFiles.h"
#include "terminalID.h"
#include "terminalRegistry.h"
#include "utf.h"
#include "utilityPages.h"

// Shared by every function here: added numbers keep two new rows from taking the same number
// before a save, removed numbers drive the save question and the folder deletion, and changed
// gates save and discard.
groupsPendingState groupsPending;

namespace {

constexpr const char* fdkModule = "utilities";

// The filter for the name input: digits, some punctuation, space, and Latin and Cyrillic letters.
const char16_t nameFilter[] = u"0~9.-_/\\ a~zA~Zа~яА~Я";

pageText dotted(uint32_t ip) {
    char16_t text[16];
    return ipToTextW(text, ip);
}

// The group of all other terminals: the last group with the network 0, or null.
const terminalGroup* allOthersGroup() {
    // The loop does not stop at the first match, so the last group with network 0 is the one
    // returned.
    const terminalGroup* found = nullptr;
    for (const terminalGroup& g : groups::table)
        if (g.network == 0) found = &g;
    return found;
}

bool numberTaken(uint32_t n, const std::vector<terminalGroup>& table) {
    for (const terminalGroup& g : table)
        if (g.number == n) return true;
    // Numbers reserved by rows added but not yet saved also count as taken.
    for (uint32_t i = 0; i < groupsPending.addedCount; ++i)
        if (groupsPending.added[i] == n) return true;
    return false;
}

uint32_t lowestFreeIn(const std::vector<terminalGroup>& table) {
    // Example: with groups 1, 2 and 4 in the table and 3 pending, the result is 5. It returns 0
    // when every number up to groupNumberLimit is taken.
    for (uint32_t n = 1; n <= groupNumberLimit; ++n)
        if (!numberTaken(n, table)) return n;
    return 0;
}

// A group number as the page writes it: decimal, units above 126 read as '?'.
uint32_t readNumber(const std::u16string& text) {
    std::string narrow;
    for (char16_t c : text)
        narrow += c > 126 ? '?' : char(c);
    int32_t n = 0;
    // Any non-ASCII unit turns into '?', so the parse fails; a failed parse or a negative value
    // gives 0, which callers treat as no number.
    if (parseNumber(narrow.c_str(), &n) != 2 || n < 0) return 0;
    return uint32_t(n);
}

std::string narrowText(const std::u16string& text) {
    std::string out;
    for (char16_t c : text)
        out += char(c);
    return out;
}

// The pseudo-terminal's folder of a removed group, with everything in it.
void deleteGroupFolder(uint32_t number) {
    MAC mac;
    // A number outside 1 to 255, or one groupMac cannot map, is an internal error; a missing
    // folder is not, and simply returns.
    if (number < 1 || number > 255 || !groupMac(number, mac)) {
        FDK_INTERNAL_ERROR();
        return;
    }
    terminalID id(mac);
    char16_t folder[260];
    if (!id.folderOnDisk(folder) || !fileExists(folder)) return;
    // A trailing backslash is added before the tree is deleted.
    appendBackslashIfMissing260(folder);
    deleteFolderTree(folder, false, nullptr);
}

void clearPending() {
    // Resets every pending field to its default-constructed value.
    groupsPending = groupsPendingState();
}

void pushNumber(uint8_t (&list)[256], uint32_t& count, uint32_t n) {
    // After 256 entries, further numbers are not recorded.
    if (count < 256) list[count++] = uint8_t(n);
}

bool isDisabled(HELEMENT he) {
    return elementState(he) & STATE_DISABLED;
}

// The row of a button and the table holding it.
bool rowAndTable(HELEMENT button, HELEMENT& row, HELEMENT& table) {
    row = closestElement(button, "tr");
    table = row ? closestElement(row, "table") : nullptr;
    if (!row || !table) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    return true;
}

void swapWithSibling(HELEMENT button, int step) {
    HELEMENT row = nullptr, table = nullptr;
    if (!rowAndTable(button, row, table)) return;
    UINT index = 0, count = 0;
    HTMLayoutGetElementIndex(row, &index);
    HTMLayoutGetChildrenCount(table, &count);
    UINT other = index + UINT(step);
    // Row 0 is the header, so a row at index 1 does not move up, and the last row does not move
    // down. Example: index 3 with step -1 swaps with row 2; the unsigned addition wraps to index -
    // 1.
    if (step < 0 ? index <= 1 : other >= count) return;
    HELEMENT sibling = nullptr;
    HTMLayoutGetNthChild(table, other, &sibling);
    if (!sibling) return;
    HTMLayoutSwapElements(row, sibling);
    HTMLayoutUpdateElement(table, true);
}

void enable(HELEMENT he, bool on) {
    // The state change is applied with an update, so the control redraws at once.
    HTMLayoutSetElementState(he, on ? 0 : STATE_DISABLED, on ? STATE_DISABLED : 0, true);
}

} // namespace

pageText groups_ipInputHtml(const terminalGroup* group, const pageText& num) {
    uint32_t network = group ? group->network : 0;
    pageText out = u"<input id=\"ip_editValue" + num + u"\" name=\"ipedit\" groupid=\"" + num +
                   u"\" type=\"text\" maxlength=\"15\" size=\"15\" handleGroupEvent=\"1\" value=\"" +
                   dotted(network) + u"\"";
    // A network of 0 marks the input with the error_ip class.
    if (network == 0) out += u" class=\"error_ip\"";
    out += u" filter=\"0~9.\">";
    return out;
}

pageText groups_maskInputHtml(const terminalGroup* group, const pageText& num) {
    return u"<input id=\"mask_editValue" + num + u"\" name=\"maskedit\" groupid=\"" + num +
           u"\" type=\"text\" maxlength=\"15\" size=\"15\" handleGroupEvent=\"1\" value=\"" +
           pageNumber(group ? int(group->prefix) : 0) + u"\" filter=\"0~9.\">";
}

pageText groups_nameInputHtml(const terminalGroup* group, const pageText& num) {
    pageText out = u"<input id=\"name_editValue" + num + u"\" name=\"nameedit\" groupid=\"" + num +
                   u"\" type=\"text\" maxlength=\"64\" size=\"40\" handleGroupEvent=\"1\" value=\"";
    // The name is escaped because it goes into an attribute value.
    if (group) appendEscaped(out, group->displayName().text);
    out += u"\" filter=\"";
    out += nameFilter;
    out += u"\"";
    // With no group, used for the all block when no all-group exists, the name input starts
    // disabled.
    if (!group) out += u" disabled";
    out += u">";
    return out;
}

pageText groups_rowHtml(const terminalGroup& group, const pageText& num) {
    // Delete, up and down share these attributes; the config button gets groupid but not
    // handleGroupEvent.
    pageText attrs = u" groupid=\"" + num + u"\" handleGroupEvent=\"1\">";
    return u"<td>" + groups_ipInputHtml(&group, num) + u"/" + groups_maskInputHtml(&group, num) +
           u"</td><td style=\"text-align:right\">" + groups_nameInputHtml(&group, num) + u"</td><td>" +
           u"<button id=\"group_delete" + num + u"\" class=\"command deletebutton smallimage\"" + attrs +
           u"</button><button id=\"group_up" + num + u"\" class=\"command upbutton smallimage\"" + attrs +
           u"</button><button id=\"group_down" + num + u"\" class=\"command downbutton smallimage\"" + attrs +
           u"</button><button id=\"group_config" + num +
           u"\" class=\"command configbutton smallimage\" groupid=\"" + num + u"\"></button></td>";
}

pageText utility_groupslistPage() {
    // Building the page drops any pending edits.
    clearPending();
    pageText out;
    appendUtilityHeader(out, u"Список групп терминалов");
    out +=
        u"<div .utility_contents>"
        u"<p>Если терминал загружается по сети и не находит индивидуальный конфигурационный файл на сервере, "
        u"то он останавливает работу, сообщает, что терминал не настроен, и требует создать "
        u"конфигурационный файл для этого терминала.</p>"
        u"<p>Это поведение можно изменить. Для группы терминалов в выбранной подсети либо вообще для всех "
        u"терминалов можно создать конфигурационный файл по умолчанию. Создайте группу интересующих вас "
        u"терминалов, а затем в списке терминалов найдите соответствующую строку и создайте конфигурацию "
        u"по умолчанию.</p>"
        u"<p>После этого новый терминал из этой группы будет считаться автоматически настроенным: не будет "
        u"показывать предупреждений, а скачает созданную вами конфигурацию.</p>"
        u"<table id=\"groups_editor\" class=\"selectable_grid\" cellspacing=\"3\">"
        u"<tr style=\"text-align:center\"><td><b>Подсеть</b></td><td><b>Наименование</b></td><td></td></tr>";
    const terminalGroup* all = allOthersGroup();
    for (const terminalGroup& g : groups::table) {
        // Groups with network 0 are left out of the table; the all block below shows them.
        if (g.network == 0) continue;
        pageText num = pageNumber(g.number);
        out += u"<tr groupid=\"" + num + u"\">" + groups_rowHtml(g, num) + u"</tr>";
    }
    // Without an all-group, the block uses the id "all", and save then picks a number for it.
    pageText allId = all ? pageNumber(all->number) : pageText(u"all");
    out +=
        u"</table><br><b style=\"text-align:left\">Для всех остальных терминалов, которые не попали в группы "
        u"подсетей:</b>";
    out += u"<div id=\"groupAll\" class=\"div_h\" groupid=\"" + allId + u"\">";
    out += u"<button type=\"checkbox\" id=\"groupAll_check\" all=\"1\" groupid=\"" + allId +
           u"\" handleGroupEvent=\"1\"";
    if (all) out += u" checked";
    out += u">&nbsp;</button>";
    out += groups_nameInputHtml(all, allId);
    out += u"<button id=\"group_config" + allId +
           u"\" class=\"command configbutton smallimage\" all=\"1\" groupid=\"" + allId + u"\"";
    // The config button starts disabled without an all-group; groups_onAllChecked enables it.
    if (!all) out += u" disabled";
    out += u"></button></div><br>";
    out += u"<button id=\"addGroup\" class=\"command addbutton\">Добавить группу</button>"
           u"<button id=\"saveGroupsList\" class=\"command savebutton\">Сохранить</button>"
           u"<button id=\"restoreGroupsList\" class=\"command cancelbutton\">Восстановить</button></div>";
    return out;
}

uint32_t groups_lowestFreeId() {
    return lowestFreeIn(groups::table);
}

void groups_addRow() {
    HELEMENT table = findElement("table#groups_editor");
    if (!table) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // The lowest number free in both the table and the pending added list.
    uint32_t n = groups_lowestFreeId();
    if (n == 0) {
        utilityBox(u"Вы создали максимально допустимое количество групп. Более 255 групп создать невозможно.",
                   u"Ошибка");
        return;
    }
    pushNumber(groupsPending.added, groupsPending.addedCount, n);
    HELEMENT row = nullptr;
    if (HTMLayoutCreateElement("tr", nullptr, &row) != HLDOM_OK ||
        HTMLayoutInsertElement(row, table, 1) != HLDOM_OK) {
        FDK_INTERNAL_ERROR();
        return;
    }
    terminalGroup group;
    group.number = uint8_t(n);
    pageText num = pageNumber(int(n));
    HTMLayoutSetAttributeByName(row, "groupid", num.c_str());
    setElementHtml(row, groups_rowHtml(group, num));
    changeState(row, STATE_CURRENT, 0);
    // groups_save and groups_discardPending act only once this flag is set.
    groupsPending.changed = true;
}

void groups_deleteRow(HELEMENT button) {
    HELEMENT row = closestElement(button, "tr");
    // The button must sit in a group row that holds a name input.
    if (!row || !findElement("input[name=nameedit]", row)) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // The row's number is recorded before the row leaves the page; an unreadable id records 0.
    pushNumber(groupsPending.removed, groupsPending.removedCount,
               readNumber(elementAttribute(row, "groupid")));
    HTMLayoutDeleteElement(row);
}

void groups_moveUp(HELEMENT button) {
    swapWithSibling(button, -1);
}

void groups_moveDown(HELEMENT button) {
    swapWithSibling(button, 1);
}

void groups_onAllChecked(HELEMENT checkbox) {
    HELEMENT parent = nullptr;
    UINT index = 0, count = 0;
    HTMLayoutGetParentElement(checkbox, &parent);
    if (parent) {
        HTMLayoutGetElementIndex(checkbox, &index);
        HTMLayoutGetChildrenCount(parent, &count);
    }
    HELEMENT name = nullptr, config = nullptr;
    // The name input and the config button must be the checkbox's next two siblings, in the order
    // the page writes them.
    if (parent && index + 1 < count) HTMLayoutGetNthChild(parent, index + 1, &name);
    if (parent && index + 2 < count) HTMLayoutGetNthChild(parent, index + 2, &config);
    if (!name || !config) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // The name input follows the checkbox, while the config button is enabled in both cases.
    enable(name, elementState(checkbox) & STATE_CHECKED);
    enable(config, true);
}

uint32_t groups_readMask(HELEMENT input) {
    std::u16string text = elementText(input);
    uint32_t mask = 0;
    if (ipFromTextW(text.c_str(), &mask)) return uint32_t(prefixLengthOfMask(mask));
    int32_t n = 0;
    if (parseNumber(narrowText(text).c_str(), &n) != 2 || n == 0) return 0;
    if (n < 1 || n > 32) {
        FDK_INTERNAL_ERROR();
        return 0;
    }
    return uint32_t(n);
}

bool groups_readRow(HELEMENT row, terminalGroup& out) {
    std::u16string id = elementAttribute(row, "groupid");
    uint32_t number = readNumber(id);
    HELEMENT ip = findElement("input[name='ipedit']", row);
    std::string idText = narrowText(id);
    // The mask and name inputs are found by id with the group number appended; the ip input is
    // found by its name.
    HELEMENT mask = findElement(("input#mask_editValue" + idText).c_str(), row);
    HELEMENT name = findElement(("input#name_editValue" + idText).c_str(), row);
    terminalGroup group;
    group.number = uint8_t(number);
    if (number == 0 || number > 255 || !ip || !mask || !name ||
        !ipFromTextW(elementText(ip).c_str(), &group.network) ||
        (group.prefix = groups_readMask(mask)) == 0) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    group.name = strokaW(elementText(name).c_str());
    out.assign(group);
    return true;
}

void groups_save() {
    // Without a recorded change, the save does nothing at all.
    if (!groupsPending.changed) return;
    // The groups to remove, and the question about their configurations.
    std::vector<uint32_t> toRemove(groupsPending.removed, groupsPending.removed + groupsPending.removedCount);
    HELEMENT allBox = findElement("div#groupAll button#groupAll_check");
    const terminalGroup* oldAll = allOthersGroup();
    uint32_t oldAllNumber = oldAll ? oldAll->number : 0;
    // Unchecking the box while an all-group exists adds that group to the removals.
    if (oldAll && allBox && !(elementState(allBox) & STATE_CHECKED)) toRemove.push_back(oldAllNumber);
    if (!toRemove.empty()) {
        pageText question = u"При сохранении будут удалены следующие конфигурации групп:\n";
        for (uint32_t n : toRemove)
            question += pageText(groupNameById(n).text) + u"\n";
        question += u"Продолжить?";
        // Any answer other than OK cancels before anything changes.
        if (utilityBox(question.c_str(), u"Norvex", platform::MB_OKCANCEL) != platform::IDOK) return;
    }
    HELEMENT table = findElement("table#groups_editor");
    if (!table) {
        FDK_INTERNAL_ERROR();
        return;
    }
    for (HELEMENT input : elementsMatching(table, "input[name='maskedit']")) {
        // Disabled inputs are skipped; the first bad mask stops the save with a box.
        if (isDisabled(input) || groups_readMask(input) != 0) continue;
        pageText text = u"Ошибочно задана маска группы " + elementText(input) +
                        u".Маска должна быть задана либо числом от 1 до 32, либо IP вида 255.255.255.0";
        utilityBox(text.c_str(), u"Ошибка");
        return;
    }
    for (HELEMENT input : elementsMatching(table, "input[name='ipedit']")) {
        uint32_t ip = 0;
        // The address must parse and be non-zero.
        if (isDisabled(input) || (ipFromTextW(elementText(input).c_str(), &ip) && ip != 0)) continue;
        pageText text = u"Ошибочно задан IP группы " + elementText(input);
        utilityBox(text.c_str(), u"Ошибка");
        return;
    }
    // Every row is read before the table changes, so a row that cannot be read changes nothing.
    std::vector<terminalGroup> rebuilt;
    bool first = true;
    for (HELEMENT row : elementsMatching(table, "tr")) {
        // The first tr is the header, and rows without a groupid are skipped.
        if (first) {
            first = false;
            continue;
        }
        if (!hasAttribute(row, "groupid")) continue;
        terminalGroup g;
        if (!groups_readRow(row, g)) return;
        rebuilt.push_back(g);
    }
    HELEMENT division = findElement("div#groupAll");
    HELEMENT box = division ? findElement("button#groupAll_check", division) : nullptr;
    if (!box) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // The all-group is appended last, so allOthersGroup finds it as the last group with network 0.
    if (elementState(box) & STATE_CHECKED) {
        std::u16string id = elementAttribute(division, "groupid");
        // The id "all" reads as 0.
        uint32_t number = equalNoCase(id.c_str(), u"all") ? 0 : readNumber(id);
        // The page keeps "all" until it is built again: a group made by an earlier save keeps its number.
        if (number == 0) number = oldAllNumber ? oldAllNumber : lowestFreeIn(rebuilt);
        // The name input is searched for in the whole document, since it lies outside the table.
        HELEMENT name = findElement(("input#name_editValue" + narrowText(id)).c_str());
        if (!name || number == 0) {
            FDK_INTERNAL_ERROR();
            return;
        }
        terminalGroup all;
        all.number = uint8_t(number);
        all.name = strokaW(elementText(name).c_str());
        rebuilt.push_back(all);
    }
    // The order is: detach the terminals of the old groups, refill the table, save, delete folders
    // only after a successful save, then reload the terminals from the new table whether or not
    // the save succeeded.
    removeGroupTerminals();
    groups::clear();
    for (const terminalGroup& g : rebuilt)
        groups::append(g);
    // A file that was not written still lists the removed groups: their folders stay.
    bool saved = groups::save();
    if (saved)
        for (uint32_t n : toRemove)
            deleteGroupFolder(n);
    loadGroupTerminals();
    if (!saved) { // the page stays pending: the user can try again
        showSaveFailed(u"default.fdk");
        return;
    }
    // Success resets pending but does not rebuild the page.
    clearPending();
}

void groups_discardPending() {
    if (!groupsPending.changed) return;
    // The rebuild reloads the rows from groups::table, discarding the page's edits.
    clearPending();
    pageHooks.renderUtilityPage();
}

void groups_openConfig(HELEMENT button) {
    if (groupsPending.changed) {
        // Yes saves first, No opens without saving, and Cancel stops here.
        int answer = utilityBox(u"Сохранить изменения в списке групп?", u"Norvex", platform::MB_YESNOCANCEL);
        if (answer == platform::IDCANCEL) return;
        if (answer == platform::IDYES) groups_save();
    }
    std::u16string id = elementAttribute(button, "groupid");
    uint32_t number = 0;
    if (equalNoCase(id.c_str(), u"all")) {
        // "all" resolves to the last table entry only when that entry has network 0; otherwise the
        // number stays 0 and the box below is shown.
        if (!groups::table.empty() && groups::table.back().network == 0) number = groups::table.back().number;
    } else {
        number = readNumber(id);
    }
    MAC mac;
    terminal* record = nullptr;
    if (number >= 1 && number <= 255) {
        // A group's configuration belongs to the terminal whose MAC groupMac derives from the
        // number; a number outside 1 to 255, or no such terminal, leads to the "not found" box.
        groupMac(number, mac);
        record = findTerminalByMac(mac);
    }
    if (!record) {
        utilityBox(u"Группа не найдена.", u"Norvex");
        return;
    }
    pageHooks.showTerminalInList(record);
}
