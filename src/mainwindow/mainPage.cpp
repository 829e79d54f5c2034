/*
 * Builds the main window's page in two steps: a head with font faces, skin style sheets and the
 * edit menus, loaded once into the window, and a body rebuilt whole for the current mode.
 * Terminals mode gives the terminals list, its context menu and the settings tabs; tools mode
 * gives the tools list and one utility page. After each body rebuild findParts caches the
 * terminals widget, the tab area and the list menu. Later lookups search those parts while they
 * are still in the document and fall back to the whole page otherwise. Mode and utility choices
 * are kept in mainState and decide what the next rebuild generates.
 */
#include "mainPage.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <vector>

#include "DHCPIgnoreMACs.h"
#include "appMessage.h"
#include "bootServices.h"
#include "editMenus.h"
#include "installedVersions.h"
#include "interfacesPage.h"
#include "logsPanel.h"
#include "mainWindowState.h"
#include "networkPanel.h"
#include "programLog.h"
#include "screensEditor.h"
#include "screensPanels.h"
#include "setupWizard.h"
#include "templatesPanel.h"
#include "terminal.h"
#include "terminalActions.h"
#include "terminalRegistry.h"
#include "terminalTabs.h"
#include "terminalsList.h"
#include "textPanel.h"
#include "utf.h"
#include "utilityPages.h"
#include "versionSelect.h"

namespace {

constexpr const char* fdkModule = "ui";

// An entry of the tools list.
struct utilityEntry {
    // The page number: compared with mainState.utilityID and passed to utility_pageHtml; 0 is the
    // CD image.
    int id;
    const char16_t* entryId;
    const char16_t* caption;
};

// The tools besides the boot services' pages, which the boot-service table lists.
const utilityEntry utilityEntries[] = {
    {1, u"dexlink", u"Хранение паролей удаленного управления"},
    {2, u"setuppass", u"Пароль на Setup и HTTPS"},
    {7, u"interfaces", u"Интерфейсы"},
    {8, u"dhcpranges", u"Диапазоны адресов DHCP"},
    {9, u"ignorelist", u"Список терминалов, игнорируемых службой NVDHCP"},
    {10, u"seconddhcp", u"Поиск DHCP-серверов в сети"},
    {11, u"hiddenterminal", u"Список скрытых терминалов"},
    {12, u"speed", u"Тест скорости RDP"},
    {13, u"versions", u"Версии терминалов"},
    {15, u"groupslist", u"Список групп терминалов"},
    {16, u"httpboot", u"Загрузка по TFTP/HTTP"},
    {17, u"updateImages", u"Файлы для обновления"},
    {0, u"cdboot", u"Загрузка с CD"},
};

// The tools list: by page number, the boot services' pages among them, the CD image (page 0) last.
std::vector<utilityEntry> toolsList() {
    std::vector<utilityEntry> list(std::begin(utilityEntries), std::end(utilityEntries));
    for (const bootService& s : bootServices)
        list.push_back({s.utilityID, s.pageId, s.caption});
    // Page 0 maps to INT_MAX, so ids 1, 7, 0, 3 sort as 1, 3, 7, 0. std::sort is not stable, so
    // two entries with the same number may come out in either order.
    auto place = [](const utilityEntry& e) { return e.id == 0 ? INT_MAX : e.id; };
    std::sort(list.begin(), list.end(),
              [&](const utilityEntry& a, const utilityEntry& b) { return place(a) < place(b); });
    return list;
}

} // namespace

namespace {

// Read from UI files and inlined into the head's style element in this order, so at equal
// specificity a later sheet's rules win.
const char16_t* const skinStyleSheets[] = {
    u"common-body.css",        u"command-button.css", u"main-button.css",      u"main-select.css",
    u"main-tabs.css",          u"video.css",          u"main-logging.css",     u"utility-main.css",
    u"std-menu.css",           u"config-main.css",    u"config-templates.css", u"config-connections.css",
    u"terminals_list_new.css",
};

// Each entry becomes a popup whose id matches a titleid in the body: modeButton writes titleid
// "terminals-details" for the first entry.
const struct {
    const char16_t* id;
    const char16_t* text;
} tooltips[] = {
    {u"terminals-details", u"Настройка терминалов"},
    {u"tools-details", u"Утилиты"},
    {u"menu_details", u"Настройка колонок"},
    {u"BOOT_USB-details", u"Загрузочный USB диск для x86 и x64 (UEFI)"},
    {u"BOOT_pi-details", u"Загрузочная SD карта для Raspberry Pi"},
    {u"error_curr", u"Не проходит контроль текущей версией."},
    {u"error_ver", u"Не проходит контроль версией терминала."},
    {u"X86", u"x86 терминал"},
    {u"uefi", u"UEFI терминал"},
    {u"pi", u"Raspberry Pi терминал"},
    {u"win", u"Windows компьютер"},
    {u"config", u"Есть индивидуальный конфигурационный файл"},
    {u"config_broken", u"Неверный индивидуальный конфигурационный файл"},
    {u"noconfig", u"Нет индивидуального конфигурационного файла"},
    {u"cdrom", u"Загрузочный CD-ROM"},
    {u"usb", u"Загрузочный USB"},
    {u"config_error", u"Индивидуальный конфигурационный файл несовместим с версией Norvex"},
    {u"group", u"Группа терминалов подсети"},
};

// Writes one @font-face rule naming the family and the font file it loads from.
void fontFace(pageText& out, const char16_t* family, const char16_t* file) {
    out += u"@font-face\t\n { \nfont-family:\"";
    out += family;
    out += u"\"; \nsrc: url(";
    out += file;
    out += u"); \n } \n";
}

// The name gives the button id, the image file and the tooltip id: "tools" yields tools.png and
// titleid "tools-details". Only the current mode's button gets class currentmode.
void modeButton(pageText& out, const char16_t* name, bool current) {
    out += u"<div><BUTTON class=";
    out += current ? u"currentmode" : u"mainbutton";
    out += u" id=\"";
    out += name;
    out += u"\"><img src=\"";
    out += name;
    out += u".png\" titleid=\"";
    out += name;
    out += u"-details\"></BUTTON></div>\n";
}

// The list's select widget, add and find buttons, and the filter box, which starts hidden; then
// the popup context menu whose item ids the menu handler dispatches on.
void listControls(pageText& out) {
    out += u"<widget type=\"select\" class=\"terminals_widget\" id=\"terminals_widget\">\n</widget>\n"
           u"<div class=\"div_h list_buttons\">"
           u"<button id=\"add_terminal\" class=\"command addbutton\">Добавить</button>"
           u"<div id=\"div_nofilter\"><button id=\"find_terminal\" class=\"command "
           u"findbutton\">Найти</button></div>"
           u"<div id=\"div_filter\" style=\"display:none\">"
           u"<button id=\"delete_filter\" class=\"command deletebutton justimage\">&nbsp;</button>"
           u"<input type=\"text\" id=\"input_filter\" maxLength=\"64\" size=\"20\" filter=\"\"></div>"
           u"</div>\n";
    out += u"<popup><menu id=list_context>"
           u"<li id=webinterface>Открыть web-интерфейс</li>"
           u"<li id=terminal_dexlink>Удаленное управление</li>"
           u"<caption></caption>"
           u"<li id=terminal_reboot>Перегрузить терминал</li>"
           u"<li id=mac_copy>Копировать MAC в буфер обмена</li>"
           u"<caption></caption>"
           u"<li id=terminal_new>Добавить терминал</li>"
           u"<li id=terminal_find>Найти терминал</li>"
           u"<li id=terminal_copyto>Копировать конфигурацию в...</li>"
           u"<caption></caption>"
           u"<li id=terminal_remove>Удалить терминал</li>"
           u"<li id=terminal_hide>Скрыть терминал</li>"
           u"<caption></caption>"
           u"<li>NVDHCP";
    for (int i = 0; i < 23; ++i)
        out += u"&nbsp;";
    out += u"><menu><li id=ignorebyDHCP id=\"DHCPignores\">Игнорирует терминал</li>"
           u"<li id=unignorebyDHCP id=\"DHCPlistens\" >Отвечает терминалу</li></menu></li>"
           u"</menu></popup>";
}

// Each option carries its entry id and its number as the utilityID attribute, which
// onUtilitySelected parses back. The option whose number equals mainState.utilityID is the
// selected one.
void utilityList(pageText& out) {
    out += u"<widget type=\"select\" class=\"terminals_widget utility_widget\" id=utility_widget>\n";
    for (const utilityEntry& u : toolsList()) {
        pageText attributes =
            pageText(u" id=\"") + u.entryId + u"\" utilityID=\"" + pageNumber(u.id) + u"\" ";
        appendOption(out, attributes, u.id == mainState.utilityID, u.caption);
        out += u"\n";
    }
    out += u"</widget>\n";
}

// tab is compared with mainState.settingsTab; panel links a header (panel=) to its content
// (name=); hidden hides the header only; horizontal sets the content's flow; content generates the
// panel body.
struct settingsTab {
    int tab;
    const char16_t* panel;
    const char16_t* caption;
    bool hidden;
    bool horizontal;
    std::u16string (*content)();
};

// The video tab's panel has no content of its own.
std::u16string emptyPanel() {
    return {};
}

// Headers in this order; the panels follow in the order of panelOrder.
const settingsTab settingsTabs[] = {
    {7, u"panel-noConfig", u"Нет конфигурационного файла", true, true, noConfigPanelHtml},
    {0, u"panel-templates", u"Терминал", false, true, templatesPanelHtml},
    {1, u"panel-video", u"Видео", false, true, emptyPanel},
    {2, u"panel-workplace1", u"Экраны", false, false, workplace1PanelHtml},
    {3, u"panel-workplace2", u"Рабочее место 2", true, false, workplace2PanelHtml},
    {4, u"panel-text", u"Текст", false, false, textPanelHtml},
    {5, u"panel-dhcp", u"DHCP", false, false, networkPanelHtml},
    {6, u"panel-logs", u"Логи", false, false, logsPanelHtml},
};
// Indexes into settingsTabs, so the panels come out as noConfig, video, templates, workplace 1,
// workplace 2, text, DHCP, logs. Each index must stay below the table's eight entries.
const int panelOrder[] = {0, 2, 1, 3, 4, 5, 6, 7};

// Cached after each body rebuild; findIn checks they are still in the document before using them.
elementRef widgetPart, pagePart, menuPart;

// In tools mode there is no div#main_tabs, so the tab area becomes null and page lookups fall back
// to the whole document.
void findParts() {
    widgetPart.set(findElement("widget#terminals_widget"));
    HELEMENT tabs = findElement("div#main_tabs"), area = nullptr;
    if (tabs) HTMLayoutGetParentElement(tabs, &area);
    pagePart.set(area);
    menuPart.set(findElement("menu#list_context"));
}

// In the part while it is in the page, else in the whole document.
HELEMENT findIn(const elementRef& part, const char* selector) {
    // A null or detached part fails inMainDocument, so the search covers the whole document
    // instead.
    return findElement(selector, inMainDocument(part.get()) ? part.get() : nullptr);
}

} // namespace

HELEMENT terminalsWidgetPart() {
    return widgetPart.get();
}

HELEMENT findOnTerminalPage(const char* selector) {
    return findIn(pagePart, selector);
}

std::vector<elementRef> findAllOnTerminalPage(const char* selector) {
    // The same fallback as findIn, with the document root as the scope.
    return selectAll(inMainDocument(pagePart.get()) ? pagePart.get() : mainRoot(), selector);
}

HELEMENT findInListMenu(const char* selector) {
    return findIn(menuPart, selector);
}

// Font faces first, then every skin sheet converted from UTF-8 and appended in order. The head's
// empty menu is filled by buildMainPageHead.
pageText mainPageHeadHtml() {
    pageText out = u"<html>\n<head>\n<style>\n";
    fontFace(out, u"Source Code Pro 4 Norvex", u"SourceCodePro-Regular.ttf");
    fontFace(out, u"Source Code Pro Bold 4 Norvex", u"SourceCodePro-Bold.ttf");
    fontFace(out, u"fontello", u"fontello.ttf");
    pageText css;
    for (const char16_t* name : skinStyleSheets) {
        std::string bytes = readUIFile(name);
        css += platform::utf8ToUtf16(bytes);
    }
    out += css;
    out += u"</style>\n<menu></menu>\n</head>\n<body>\n</body>\n</html>\n";
    return out;
}

// Loading the head replaces the whole document, so this runs before buildMainPageBody, which needs
// the body it leaves. The edit menus go into the head's menu once the load succeeded.
void buildMainPageHead() {
    HWND hwnd = mainWindowHandle;
    std::string html = pageUtf8(mainPageHeadHtml());
    if (!HTMLayoutLoadHtml(hwnd, reinterpret_cast<const uint8_t*>(html.data()), UINT(html.size()))) {
        FDK_INTERNAL_ERROR();
        return;
    }
    HELEMENT menu = findElement("head > menu");
    if (!menu) {
        FDK_INTERNAL_ERROR();
        return;
    }
    setElementHtml(menu, editMenusHtml());
}

pageText mainPageBodyHtml() {
    bool terminalsMode = mainState.uiMode == uiModeTerminals;
    pageText out;
    out.reserve(16384);
    out += u"<div class=\"main_frame div_h\"><div style=\"width:max-intrinsic;\">"
           u"<div id=\"col_table\" .div_h>\n<div .div_h style=\"width:min-intrinsic\">\n";
    modeButton(out, u"terminals", terminalsMode);
    modeButton(out, u"tools", !terminalsMode);
    // The boot-disk buttons appear only when versions of that kind are installed.
    if (countPcVersions() > 0) modeButton(out, u"BOOT_USB", false);
    if (countPiVersions() > 0) modeButton(out, u"BOOT_pi", false);
    out += u"</div>";
    // The columns button's checkmenu starts empty; buildColumnsMenu fills it after the body is in
    // place.
    if (terminalsMode)
        out += u"<div .menu_div><button type=\"menu\" id=\"menu_terminals\" .menu_btn align-popup=\"left\" "
               u"title=\"Настройка колонок\"><div .icon_menu>$</div>"
               u"<menu class=\"checkmenu\" style=\"text-align:left\"></menu></button></div>";
    out += u"</div>";
    out += u"<b id=\"ver_caption\" .ver_caption>";
    // The caption is escaped before it goes into the markup.
    appendEscaped(out, versionCaptionText().c_str());
    out += u"</b>";
    if (terminalsMode)
        listControls(out);
    else
        utilityList(out);
    out += u"</div>\n<div style=\"width:100%%\">";
    if (terminalsMode) {
        out += settingsTabsHtml();
    } else {
        out += u"<div id=\"utility_fill\" style=\"height:100%%;\">";
        out += utilityPageHtml();
        out += u"</div>";
    }
    out += u"</div></div>\n";
    // The tooltip popups follow the main frame, after the mode-specific content.
    for (const auto& t : tooltips) {
        out += u"<popup id=\"";
        out += t.id;
        out += u"\">\n";
        out += t.text;
        out += u"</popup>";
    }
    out += u"</body>\n</html>\n";
    return out;
}

// The ignore list is reloaded first, since the generated markup reads it; then the body is
// replaced and the parts found again.
void buildMainPageBody() {
    networkPanelIgnoreList.load();
    HELEMENT body = findElement("body");
    if (!body) {
        FDK_INTERNAL_ERROR();
        return;
    }
    setElementHtml(body, mainPageBodyHtml());
    // The previous parts refer to elements the new body replaced, so they are looked up again
    // before anything searches the page.
    findParts();
    HTMLayoutUpdateElement(body, true);
    // Tools mode needs only its utility page; the rest prepares the terminals list.
    if (mainState.uiMode != uiModeTerminals) {
        renderUtilityPage();
        return;
    }
    // The shown terminals are rebuilt from the list settings and the first one becomes current.
    // Every later step, down to the logs panel, works on that terminal.
    rebuildShownTerminals(currentListSettings);
    currentTerminal = firstShownTerminal();
    if (!currentTerminal) FDK_INTERNAL_ERROR();
    buildColumnsMenu();
    terminalsList_rebuild();
    terminalsList_selectCurrent(currentTerminal);
    fillTemplateSources();
    fillConnectionSources(false);
    fillConnectionSources(true);
    refreshLogsPanel();
    if (HELEMENT root = mainRoot()) HTMLayoutUpdateElement(root, true);
}

// Headers follow settingsTabs order and panels follow panelOrder. The header and panel whose tab
// equals mainState.settingsTab both get "selected". The version select after the tabs uses the
// current terminal's plugin, or null with no current terminal.
pageText settingsTabsHtml() {
    pageText out = u"<div id=\"main_tabs\" class=tabs tlgID=\"0\">\n\t<div class=strip>\n";
    for (const settingsTab& t : settingsTabs) {
        out += u"\t\t<div panel=";
        out += t.panel;
        out += u" ";
        if (t.tab == mainState.settingsTab) out += u"selected";
        if (t.hidden) out += u" style=\"display:none\"";
        out += u">";
        out += t.caption;
        out += u"</div>\n";
    }
    for (int i : panelOrder) {
        const settingsTab& t = settingsTabs[i];
        out += u"\t\t<div name=";
        out += t.panel;
        out += u" ";
        if (t.tab == mainState.settingsTab) out += u"selected";
        if (t.horizontal) out += u" style=\"flow:horizontal\"";
        out += u">";
        out += t.content();
        out += u"</div>\n";
    }
    out += u"</div>\n</div>\n<div class=\"version div_h\">Версия:&nbsp;";
    std::u16string select;
    out += options_versionSelectHtml(select, currentTerminal ? currentTerminal->plugin : nullptr,
                                     "options_version");
    out += u"</div>";
    return out;
}

// Only numbers in the tools list yield a page; any other utilityID gives the text "Error".
pageText utilityPageHtml() {
    for (const utilityEntry& u : toolsList())
        if (u.id == mainState.utilityID) return utility_pageHtml(u.id);
    return u"Error";
}

void renderUtilityPage() {
    HELEMENT fill = findElement("div#utility_fill");
    if (!fill) {
        FDK_INTERNAL_ERROR();
        return;
    }
    pageText page = utilityPageHtml();
    // An empty page clears the fill area's text rather than setting empty markup.
    if (page.empty())
        HTMLayoutSetElementInnerText16(fill, u"", 0);
    else
        setElementHtml(fill, page);
    // Page 7 (interfaces) fills its table only once its markup is in place.
    if (mainState.utilityID == 7) fillInterfacesTable();
}

// Reads the leading digits of the utilityID attribute: "12" gives 12, "7x" gives 7, and an empty
// or non-numeric value gives 0, the CD image. The page is rebuilt only when the number changes.
void onUtilitySelected(HELEMENT entry) {
    std::u16string text = elementAttribute(entry, "utilityID");
    int id = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') break;
        id = id * 10 + (c - u'0');
    }
    if (id == mainState.utilityID) return;
    mainState.utilityID = id;
    renderUtilityPage();
}

void openUtilityFromButton() {
    // A cancelled leave keeps the mode unchanged and skips the rebuild.
    if (leavingTerminalCancelled()) return;
    mainState.uiMode = uiModeTools;
    buildMainPageBody();
}

void showTerminalInList(terminal* record) {
    // The mode is set before the rebuild, so the terminals body is generated whatever mode was
    // shown.
    mainState.uiMode = uiModeTerminals;
    buildMainPageBody();
    // The rebuilt page makes its first terminal current; the record's entry is chosen instead.
    if (HELEMENT widget = terminalsWidget())
        if (HELEMENT first = childWithState(widget, STATE_CURRENT))
            changeState(first, 0, STATE_CURRENT | STATE_CHECKED);
    terminalsList_selectCurrent(record);
}

void buildColumnsMenu() {
    HELEMENT menu = findElement("menu[class=\"checkmenu\"]");
    if (!menu) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // The checkmenu's content is replaced with the UTF-8 markup of the list menu. The filter
    // select found inside the new menu is then handed to onFilterChanged.
    std::string html = buildListMenuUtf8();
    HTMLayoutSetElementHtml(menu, reinterpret_cast<const uint8_t*>(html.data()), UINT(html.size()),
                            SIH_REPLACE_CONTENT);
    HTMLayoutUpdateElement(menu, true);
    onFilterChanged(findElement("select#filter_terminals", menu));
}

pageText versionCaptionText() {
    // No version from the setup wizard means no caption. Otherwise it reads "Norvex v." with the
    // version, then " on " and the wizard's MAC written with dots as separators.
    if (!setupWizard.version[0]) return {};
    pageText out = u"Norvex v.";
    appendAscii(out, setupWizard.version);
    out += u" on ";
    char16_t text[macTextSize];
    out += macToText(text, u'.', setupWizard.mac.bytes);
    return out;
}
