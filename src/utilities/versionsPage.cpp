/*
 * Builds the terminal versions page and carries out its buttons. Building the page resets the
 * checked count and lists each registered terminal as a check-box row carrying its version text.
 * The distinct versions found become the options of the from-select, with the second installed
 * version preselected when it is among them. The selection handlers check or uncheck rows and keep
 * versionsCheckedCount in step. The change button records the version of the to-select for each
 * checked row's terminal and then rebuilds the page.
 */
#include "versionsPage.h"

#include <algorithm>

#include "desktop.h"
#include "installedVersions.h"
#include "ipv4.h"
#include "optionsDHCPText.h"
#include "pageHooks.h"
#include "programLog.h"
#include "saveFailedBox.h"
#include "smallFiles.h"
#include "terminalCommands.h"
#include "terminalRegistry.h"
#include "textFormat.h"
#include "utilityPages.h"
#include "versionSelect.h"

// Kept in step by every function here that checks or unchecks rows; versions_changeChecked refuses
// to act while it is zero.
int versionsCheckedCount = 0;

namespace {

constexpr const char* fdkModule = "utilities";

// Shown for a terminal without a version and used as the option for no version; chosenVersion
// turns it back into an empty version.
constexpr char16_t noVersionText[] = u"Без версии";

// The version a row shows: " (?)" follows a version without an installed plug-in.
pageText versionText(const terminal& t) {
    pageText out;
    appendAscii(out, t.version);
    if (!out.empty() && !findVersionPlugin(t.version)) out += u" (?)";
    return out;
}

// A caption of a version select: "Без версии" is the empty version, else one byte per unit.
std::string chosenVersion(HELEMENT select) {
    std::u16string caption = elementText(findElement("caption", select));
    if (equalNoCase(caption.c_str(), noVersionText)) return {};
    std::string out;
    for (char16_t c : caption)
        out += char(c & 0xFF);
    return out;
}

// Adds or clears only the checked bit, leaving the other state bits as they were, and updates the
// view.
void setChecked(HELEMENT box, bool checked) {
    HTMLayoutSetElementState(box, checked ? STATE_CHECKED : 0, checked ? 0 : STATE_CHECKED, true);
}

} // namespace

// Null registry entries are reported and skipped. The versions vector stays sorted and free of
// duplicates because each non-empty text is inserted at its lower bound only when it is not
// already there, so a terminal without a version adds no option.
void versions_rowsHtml(pageText& out, std::vector<pageText>& versions) {
    for (uint32_t i = 0; i < terminalRegistry.all.count; ++i) {
        terminal* t = terminalRegistry.all.items[i];
        if (!t) {
            FDK_INTERNAL_ERROR();
            continue;
        }
        if (macIsSpecial(t->mac)) continue;
        pageText version = versionText(*t);
        // The version attribute holds the same text as the Version column, " (?)" marker included,
        // and versions_checkByVersion compares against that text.
        pageText attributes = u" id=\"versionTerminal\" type=\"checkbox\" version=\"";
        appendEscaped(attributes, version.c_str());
        attributes += u"\"";
        out += u"<tr><td>";
        appendTerminalCheckbox(out, *t, attributes);
        out += u"</td><td>";
        // 16 bytes fit the longest dotted IPv4 text with its terminator; a zero address is shown
        // as "-".
        char ip[16];
        appendAscii(out, t->ip ? ipToTextA(ip, t->ip) : "-");
        out += u"</td><td>";
        appendEscaped(out, version.empty() ? noVersionText : version.c_str());
        out += u"</td></tr>";
        auto at = std::lower_bound(versions.begin(), versions.end(), version);
        if (!version.empty() && (at == versions.end() || *at != version)) versions.insert(at, version);
    }
}

pageText utility_versionsPage() {
    // Reset because the rebuilt table starts with every row unchecked.
    versionsCheckedCount = 0;
    pageText out;
    appendUtilityHeader(out, u"Версии терминалов");
    out += u"<div .utility_contents><table id=\"terminalsVersions_list\" class=\"terminalsVersions_table "
           u"table_max\" "
           u"cellspacing=\"0\" fixedrows=\"1\"><tr><th>MAC</th><th>IP</th><th>Version</th></tr>";
    std::vector<pageText> versions;
    versions_rowsHtml(out, versions);
    out += u"</table><br><br>";
    // The second newest installed version is chosen, else no version.
    pageText preferred;
    // Example: with three installed versions, the name at index 1 is taken and cut to 15 units;
    // with one version or none, nothing is preselected.
    if (getVersionsCount() > 1) {
        const char16_t* name = getVersionNameW(1);
        preferred = pageText(name ? name : u"").substr(0, 15);
    }
    bool chosen = false;
    out += u"<div .div_h><button id=\"selectVersion\" class=\"command border\">Выбрать терминалы с "
           u"версией:&nbsp;&nbsp;&nbsp;</button><select id=\"version_change_from\" style=\"width:8em\">";
    for (const pageText& v : versions) {
        pageText value;
        appendEscaped(value, v.c_str());
        // Only the first option equal to the preferred name is selected; if none matches, the
        // no-version option is selected instead.
        bool selected = !chosen && !preferred.empty() && v == preferred;
        chosen = chosen || selected;
        appendOption(out, u" value=\"" + value + u"\"", selected, value.c_str());
    }
    appendOption(out, u" value=\"noversion\"", !chosen, noVersionText);
    out += u"</select><button id=\"selectAllVersions\" class=\"command border\">Выбрать все</button>"
           u"<button id=\"selectNoneVersions\" class=\"command border\">Очистить все</button></div>";
    out += u"<div .div_h><button id=\"changeToVersion\" class=\"command border\">Изменить версию терминалов "
           u"на:</button>";
    std::u16string select;
    // The to-select comes from the shared version-select builder, with the plug-in of
    // fallbackVersion as its choice; versions_changeChecked finds it by its id.
    out += options_versionSelectHtml(select, findVersionPlugin(fallbackVersion), "version_change_to");
    out += u"&nbsp;<button id=\"restartChangedVersions\" type=\"checkbox\">Перегрузить терминалы при смене "
           u"версии</button></div></div>";
    return out;
}

// Each row's version attribute is compared with the version unit by unit on the low byte. An empty
// version checks the rows without a version, and "all" checks every row. The count is rebuilt from
// zero, so it equals the rows this call checked.
void versions_checkByVersion(const std::string& version) {
    versionsCheckedCount = 0;
    HELEMENT table = findElement("table#terminalsVersions_list");
    if (!table) {
        FDK_INTERNAL_ERROR();
        return;
    }
    for (HELEMENT box : elementsMatching(table, "button[type=\"checkbox\"]")) {
        std::u16string v = elementAttribute(box, "version");
        bool match =
            version == "all" || (v.size() == version.size() &&
                                 std::equal(v.begin(), v.end(), version.begin(),
                                            [](char16_t a, char b) { return uint8_t(a) == uint8_t(b); }));
        setChecked(box, match);
        if (match) ++versionsCheckedCount;
    }
}

void versions_selectAll() {
    versions_checkByVersion("all");
}

void versions_selectNone() {
    HELEMENT table = findElement("table#terminalsVersions_list");
    if (!table) {
        FDK_INTERNAL_ERROR();
        return;
    }
    for (HELEMENT box : elementsMatching(table, "button[type=\"checkbox\"]"))
        setChecked(box, false);
    versionsCheckedCount = 0;
}

void versions_selectByVersion() {
    HELEMENT select = findElement("select#version_change_from");
    if (!select) {
        FDK_INTERNAL_ERROR();
        return;
    }
    changeState(select, STATE_FOCUS, 0);
    versions_checkByVersion(chosenVersion(select));
}

void versions_changeChecked() {
    // With no row checked, the user is told so and nothing is asked or written.
    if (versionsCheckedCount == 0) {
        utilityBox(u"Не выбрано ни одного терминала.", u"Norvex");
        return;
    }
    HELEMENT select = findElement("select#version_change_to");
    HELEMENT restartBox = findElement("button#restartChangedVersions");
    if (!select || !restartBox) {
        FDK_INTERNAL_ERROR();
        return;
    }
    std::string version = chosenVersion(select);
    bool restart = elementState(restartBox) & STATE_CHECKED;
    std::u16string caption = elementText(findElement("caption", select));
    char16_t question[64];
    int n = versionsCheckedCount;
    // The singular form is used when n is 1 or ends in 1 (1, 11, 21); other counts such as 2 or 5
    // use the plural.
    swprintfN(question, 64,
              n == 1 || n % 10 == 1 ? u"Установить на %d терминале версию %s?"
                                    : u"Установить на %d терминалах версию %s?",
              n, caption.c_str());
    // Any answer but OK leaves every terminal unchanged.
    if (utilityBox(question, u"Norvex", platform::MB_OKCANCEL) != platform::IDOK) return;
    HELEMENT table = findElement("table#terminalsVersions_list");
    if (!table) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // Checked rows are handled in document order; the first checked row without a tlgID attribute
    // ends the loop, so checked rows after it are left unchanged.
    for (HELEMENT box : elementsMatching(table, "button[type=\"checkbox\"]")) {
        if (!(elementState(box) & STATE_CHECKED)) continue;
        if (!hasAttribute(box, "tlgID")) break;
        versions_setTerminalVersion(elementAttribute(box, "tlgID"), version, restart);
    }
    pageHooks.renderUtilityPage();
    versionsCheckedCount = 0;
}

// The MAC text is parsed with ':' as the separator; an unparsable text or an unknown terminal is
// reported and nothing changes.
void versions_setTerminalVersion(const std::u16string& macText, const std::string& version, bool restart) {
    MAC mac;
    terminal* t = mac.macFromTextW(macText.c_str(), u':') ? findTerminalByMac(mac) : nullptr;
    if (!t) {
        FDK_INTERNAL_ERROR();
        return;
    }
    bool stored;
    // A non-empty version is copied in and saved. An empty one clears the record and counts as
    // stored only when the terminal's version file path can be built and no file exists there.
    if (!version.empty()) {
        t->copyVersionName(version.c_str());
        stored = t->saveVersion();
    } else {
        t->clearVersion();
        char16_t path[260];
        stored = t->filePath(path, "version") && !fileExists(path);
    }
    // The record's plug-in follows its version, so that its editors use that version's parameters.
    t->plugin = version.empty() ? nullptr : findVersionPlugin(version.c_str());
    // A failed store is reported, but the record in memory keeps the new version and plug-in.
    if (!stored) showSaveFailed(u"version");
    // A restart command is sent only when asked and only to a terminal with a nonzero address.
    if (restart && t->ip != 0) sendTerminalCommand(t->ip, 0, nullptr, t);
}

// Counts one up when the box is checked now and one down when it is not.
void versions_onRowClicked(HELEMENT checkbox) {
    versionsCheckedCount += (elementState(checkbox) & STATE_CHECKED) ? 1 : -1;
}
