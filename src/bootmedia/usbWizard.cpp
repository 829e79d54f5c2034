/*
 * Runs the boot-medium wizard as a modal window around one shared record, usbWizardState.
 * USBwizard_open resets that record, picks the mode and medium, builds the page sequence and
 * creates the window. WM_CREATE then loads the document, attaches the event handler and starts a
 * one-second disk-scan timer. Navigation goes through USBwizard_goToIndex, which checks the
 * current page and posts a tab switch; the engine's later ELEMENT_EXPANDED reaches
 * USBwizard_onTabActivated, which also covers tabs clicked directly. Clicks are dispatched by
 * element id, and the create buttons write the medium.
 */
#include "usbWizard.h"

#include <algorithm>

#include "appMessage.h"
#include "desktop.h"
#include "editMenus.h"
#include "elementIn.h"
#include "engineCallbacks.h"
#include "formReaders.h"
#include "internalErrorBox.h"
#include "makeIsoImage.h"
#include "modalFrame.h"
#include "pageElements.h"
#include "programLog.h"
#include "usbWizardState.h"
#include "wizardChecks.h"
#include "wizardDiskScan.h"
#include "wizardPages.h"
#include "writeDisk.h"

namespace {

constexpr const char* fdkModule = "USBwizard";
constexpr UINT wizardStyle = 0x80CE0000; // popup, caption, system menu, sizing frame, minimise box
// Backspace, Enter and Escape virtual-key codes.
constexpr UINT VK_BACK = 8, VK_RETURN = 13, VK_ESCAPE = 27;

bool pi() {
    return usbWizardState.mode == wizardModePi;
}

// The saved window placement is kept apart for the Raspberry Pi and PC wizards; open and
// WM_DESTROY both read the mode from the shared record.
const char* placementPrefix() {
    return pi() ? "wizard" : "usb_wizard";
}

HELEMENT root() {
    HELEMENT r = nullptr;
    // Null when the window has no document yet.
    if (HTMLayoutGetRootElement(usbWizardWindow, &r) != HLDOM_OK) return nullptr;
    return r;
}

HELEMENT tabOf(HELEMENT r, int page) {
    // Page 3 gives the selector div[panel='panel-wizard3'].
    std::string selector = "div[panel='panel-wizard" + std::to_string(page) + "']";
    return elementIn(r, selector.c_str());
}

void closeWizard() {
    endModalWindow(usbWizardWindow);
}

// Asks the engine to show the tab of `page`; the switch arrives later as ELEMENT_EXPANDED.
bool postTabSwitch(HELEMENT r, int fromPage, int toPage) {
    // The strip is the parent of the tab being left. ACTIVATE_CHILD is posted to it with the
    // target tab.
    HELEMENT from = tabOf(r, fromPage), to = tabOf(r, toPage), strip = nullptr;
    if (from) HTMLayoutGetParentElement(from, &strip);
    if (!from || !to || !strip) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    HTMLayoutPostEvent(strip, ACTIVATE_CHILD, to, 0);
    return true;
}

pageText tabCaption(int page) {
    switch (page) {
    case 1:
        return u"Диск";
    case 2:
        return u"Тип USB";
    case 3:
        return u"Сеть";
    case 4:
        return pi() ? u"Конфигурация" : u"Источник конфигурации";
    case 5:
        return u"Файлы конфигурации";
    case 6:
        return u"Дополнительные параметры";
    default:
        // The default caption serves page 7.
        return u"Версия";
    }
}

pageText pageHtml(int page) {
    switch (page) {
    case 1:
        return USBwizard_pageDisk();
    case 2:
        return USBwizard_pageMediaType();
    case 3:
        return USBwizard_pageNetwork();
    case 4:
        return USBwizard_pageConfigSource();
    case 5:
        return USBwizard_pageConfigFiles();
    case 6:
        return USBwizard_pagePiDisplay();
    default:
        return USBwizard_pageVersion();
    }
}

pageText bodyHtml() {
    const usbWizardRecord& s = usbWizardState;
    bool iso = s.media == wizardMediaIso;
    pageText out =
        u"<div class=\"pleasewait\" id=\"wizardwait\" style=\"display:none\"><div id=\"text\">Пожалуй"
        u"c" // a Latin c, as the stored text has it
        u"та, ждите...</div><br/><br/><button id=\"wizard_endcancel\" class=\"command closebutton\" "
        u"style=\"width:3em;display:none\">Закрыть</button></div>";
    // Media type comes first, then disk, network, config source and config files. The display page
    // 6 is added only for Raspberry Pi, and version 7 is always last. Each page number is one
    // digit, so '0' + page yields its label.
    std::vector<int> pages = {2, 1, 3, 4, 5};
    if (pi()) pages.push_back(6);
    pages.push_back(7);
    out += u"<div id=\"tabs\" class=\"tabs\"><div class=\"strip\">";
    for (int page : pages) {
        std::u16string n = std::u16string(1, char16_t(u'0' + page));
        out += u"<div panel=\"panel-wizard" + n + u"\" num=\"" + n + u"\"";
        // Raspberry Pi hides the media-type tab and starts on the disk tab; PC starts on media
        // type.
        if (page == 2) out += pi() ? u" style=\"display:none\"" : u" selected";
        if (page == 1) {
            if (pi()) out += u" selected";
            if (!pi() && iso) out += u" disabled";
        }
        // Network, config source and version start enabled only for an ISO image; config files and
        // the display page always start disabled.
        if ((page == 3 || page == 4 || page == 7) && !iso) out += u" disabled";
        if (page == 5 || page == 6) out += u" disabled";
        out += u">" + tabCaption(page) + u"</div>";
    }
    out += u"</div>";
    for (int page : pages) {
        std::u16string n = std::u16string(1, char16_t(u'0' + page));
        out += u"<div name=\"panel-wizard" + n + u"\"";
        // The selected panel matches the tab selected in the strip above.
        if ((page == 2 && !pi()) || (page == 1 && pi())) out += u" selected";
        out += u">" + pageHtml(page) + u"</div>";
    }
    out += u"</div>";
    out += pageText(u"<div id=\"wizard_buttons\" class=\"div_h\" style=\"horizontal-align:right\">"
                    u"<button id=\"wizard_back\" class=\"command backbutton\" disabled>Назад</button>"
                    u"<button id=\"wizard_next\" class=\"command nextbutton\"") +
           (pi() ? u" disabled" : u"") +
           u">Далее</button><button id=\"wizard_done\" class=\"command savebutton\" "
           u"style=\"display:none\">Создать"
           u"</button><button id=\"wizard_cancel\" class=\"command closebutton\">Закрыть</button></div>";
    return out;
}

bool onElementEvent(void*, HELEMENT, UINT group, void* params) {
    // Mouse and timer events come through here too but are left unhandled.
    if (group == HANDLE_KEY) return USBwizard_onKey(*static_cast<KEY_PARAMS*>(params));
    if (group == HANDLE_BEHAVIOR_EVENT)
        return USBwizard_onBehaviorEvent(*static_cast<BEHAVIOR_EVENT_PARAMS*>(params));
    return false;
}

bool writeMedium() {
    // On success the wizard stays open. On failure a message box is shown and the wizard is
    // closed.
    bool ok = usbWizardState.media == wizardMediaIso ? USBwizard_makeIsoImage() : USBwizard_writeDisk();
    if (ok) return true;
    platform::messageBox(usbWizardWindow, u"Произошла ошибка при записи диска", u"Ошибка", platform::MB_OK);
    closeWizard();
    return false;
}

} // namespace

HWND USBwizard_open(bool raspberryPi) {
    usbWizardRecord& s = usbWizardState;
    // Only the opening counter survives the reset, raised by one. Every other field returns to its
    // default.
    uint32_t opening = s.opening + 1;
    s = usbWizardRecord();
    s.opening = opening;
    if (raspberryPi) {
        s.mode = wizardModePi;
        s.media = wizardMediaSd;
    } else {
        s.mode = wizardModePc;
        // Without administrator rights the PC wizard starts on an ISO image rather than a USB
        // disk.
        s.media = wizardAdministrator() ? wizardMediaUsb : wizardMediaIso;
    }
    win_registerClass(USBwizard_wndProc, u"NVUSBwizard");
    platform::rect main;
    platform::getWindowRect(mainWindowHandle, main);
    int32_t width = 900, height = 800;
    // The default is 900×800 centred on the main window. A saved placement may replace it, and
    // createWindow clamps the size to at least 900×800.
    int32_t left = main.left + main.width() / 2 - 450, top = main.top + main.height() / 2 - 400;
    loadWindowPlacement(placementPrefix(), left, top, width, height);
    const char16_t* title =
        raspberryPi ? u"Загрузочная SD карта для Raspberry Pi" : u"Загрузочный USB диск для x86 и x64 (UEFI)";
    s.pageIndex = 0;
    s.pageCount = 1;
    USBwizard_buildPageSequence();
    HWND window =
        platform::createWindow(0, u"NVUSBwizard", title, wizardStyle, left, top, std::max(width, 900),
                               std::max(height, 800), mainWindowHandle, nullptr);
    if (!window) internalErrorBox(fdkModule, __LINE__, "USBwizardDialog");
    return window;
}

void USBwizardDialog(bool raspberryPi) {
    // The modal loop runs only when the window was created.
    if (USBwizard_open(raspberryPi)) runModalWindow(&usbWizardWindow);
}

LRESULT USBwizard_wndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    bool handled = false;
    // The layout engine sees each message first; only messages it leaves unhandled reach the
    // switch.
    LRESULT result = HTMLayoutProcND(hwnd, message, wParam, lParam, &handled);
    if (handled) return result;
    switch (message) {
    case platform::WM_CREATE:
        HTMLayoutSetCallback(hwnd, onEngineNotify, nullptr);
        // Set before the document is built, because root() and everything after it look the window
        // up through this handle.
        usbWizardWindow = hwnd;
        USBwizard_buildDocument();
        HTMLayoutWindowAttachEventHandler(hwnd, onElementEvent, nullptr,
                                          HANDLE_MOUSE | HANDLE_KEY | HANDLE_TIMER | HANDLE_BEHAVIOR_EVENT);
        // Disks are rescanned every second for as long as the window exists.
        platform::setTimer(hwnd, wizardDiskTimer, 1000);
        return platform::defWindowProc(hwnd, message, wParam, lParam);
    case platform::WM_DESTROY:
        saveWindowPlacement(hwnd, placementPrefix());
        // Cleared once the window is gone; the next WM_CREATE sets it again.
        usbWizardWindow = nullptr;
        return 0;
    case platform::WM_CLOSE:
        // A close request ends the modal loop instead of being passed on.
        endModalWindow(hwnd);
        return 0;
    case platform::WM_ERASEBKGND:
        // Returning 1 reports the background as erased.
        return 1;
    case platform::WM_TIMER:
        if (wParam == wizardDiskTimer) USBwizard_scanDisks();
        return 0;
    default:
        return platform::defWindowProc(hwnd, message, wParam, lParam);
    }
}

void USBwizard_buildDocument() {
    pageText head = u"<html>\n<head>\n<style>\n@font-face\t\n { \nfont-family:fontello; \nsrc: "
                    u"url(fontello.ttf); \n } \n";
    std::string css;
    // The style sheets are read in this order into one style block after the font face, so later
    // sheets override earlier ones.
    for (const char16_t* name : {u"common-body.css", u"command-button.css", u"main-body.css",
                                 u"main-button.css", u"main-select.css", u"main-tabs.css", u"USB_wizard.css"})
        css += readUIFile(name);
    std::string html = pageUtf8(head) + css + "</style>\n<menu></menu>\n</head>\n<body>\n</body>\n</html>\n";
    if (!HTMLayoutLoadHtml(usbWizardWindow, reinterpret_cast<const uint8_t*>(html.data()),
                           UINT(html.size()))) {
        FDK_INTERNAL_ERROR();
        return;
    }
    HELEMENT r = root();
    HELEMENT menu = elementIn(r, "head > menu");
    HELEMENT body = elementIn(r, "body");
    if (!menu || !body) {
        FDK_INTERNAL_ERROR();
        return;
    }
    setElementHtml(menu, editMenusHtml());
    setElementHtml(body, bodyHtml());
    HTMLayoutUpdateElement(body, true);
    // For Raspberry Pi the version list is filled only when page 7 is reached, in
    // USBwizard_updateButtons.
    if (!pi()) {
        USBwizard_fillVersionSelect(r);
        USBwizard_applyMediaType();
    }
}

void USBwizard_goToIndex(int target) {
    usbWizardRecord& s = usbWizardState;
    // The current index and the target must both lie inside the page sequence.
    if (s.pageIndex < 0 || s.pageIndex > 9 || s.pageIndex >= s.pageCount || target < 0 ||
        target >= s.pageCount) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // Stepping from index 1 back to 0 skips the page check. Every other move needs the current
    // page to pass it.
    if (!(target == 0 && s.pageIndex == 1) && !USBwizard_checkCurrentPage()) return;
    if (!postTabSwitch(root(), s.pages[s.pageIndex], s.pages[target])) return;
    // The index moves as soon as the switch is posted, before ELEMENT_EXPANDED arrives.
    s.pageIndex = target;
    USBwizard_updateButtons();
}

bool USBwizard_onTabActivated(HELEMENT tab) {
    usbWizardRecord& s = usbWizardState;
    std::u16string num = elementAttribute(tab, "num");
    // Reads the num attribute as decimal. A non-digit makes it 0, which is then refused. Parsing
    // stops past 1000 so the value cannot overflow: "3" gives 3, and "12345" stops at 1234.
    int n = 0;
    for (char16_t c : num) {
        if (c < u'0' || c > u'9') {
            n = 0;
            break;
        }
        n = n * 10 + (c - u'0');
        if (n > 1000) break;
    }
    // The page must be positive and no higher than the last page number of the sequence.
    if (n < 1 || s.pageCount == 0 || n > s.pages[s.pageCount - 1]) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    int shown = wizardShownPage();
    // When the shown page fails its check, the engine is sent back to that page's tab.
    if (n != shown && !USBwizard_checkCurrentPage()) return postTabSwitch(root(), n, shown);
    int index = wizardPageIndexOf(n);
    // A tab outside the sequence leaves the index unchanged.
    if (index >= 0) s.pageIndex = index;
    USBwizard_updateButtons();
    return true;
}

void USBwizard_updateButtons() {
    HELEMENT r = root();
    HELEMENT row = elementIn(r, "div#wizard_buttons");
    HELEMENT next = elementIn(row, "button#wizard_next");
    HELEMENT back = elementIn(row, "button#wizard_back");
    HELEMENT done = elementIn(row, "button#wizard_done");
    if (!row || !next || !back || !done) {
        FDK_INTERNAL_ERROR();
        return;
    }
    setEnabled(next, true);
    setEnabled(back, true);
    bool last = wizardShownPage() == 7;
    if (usbWizardState.pageIndex == 0) setEnabled(back, false);
    // On page 7, Next gives way to Create, except when page 7 is at index 0.
    setStyle(next, "display", last && usbWizardState.pageIndex != 0 ? u"none" : u"inline-block");
    setStyle(done, "display", last && usbWizardState.pageIndex != 0 ? u"inline-block" : u"none");
    if (last && pi()) USBwizard_fillVersionSelect(r);
}

bool USBwizard_onKey(KEY_PARAMS& p) {
    if (p.cmd != KEY_DOWN) return false;
    usbWizardRecord& s = usbWizardState;
    HELEMENT r = root();
    switch (p.key_code) {
    case VK_BACK: {
        HELEMENT focus = nullptr;
        HTMLayoutGetFocusElement(usbWizardWindow, &focus);
        // Backspace without focus is swallowed. In a text input it is not turned into Back.
        if (!focus) return true;
        const char* type = nullptr;
        HTMLayoutGetElementType(focus, &type);
        if (type && std::string(type) == "input" &&
            sameIgnoringCase(elementAttribute(focus, "type"), u"text"))
            return true;
        HELEMENT back = elementIn(r, "button#wizard_back");
        if (!back) {
            FDK_INTERNAL_ERROR();
            return false;
        }
        // Back is followed only when its button is enabled and there is a page before.
        if (!(elementState(back) & STATE_DISABLED) && s.pageIndex >= 1) USBwizard_goToIndex(s.pageIndex - 1);
        return true;
    }
    case VK_RETURN: {
        HELEMENT next = elementIn(r, "button#wizard_next");
        if (!next) {
            FDK_INTERNAL_ERROR();
            return false;
        }
        // Enter moves on only when Next is enabled and the current page is not the last.
        if (!(elementState(next) & STATE_DISABLED) && s.pageIndex < s.pageCount - 1)
            USBwizard_goToIndex(s.pageIndex + 1);
        return true;
    }
    case VK_ESCAPE:
        closeWizard();
        return true;
    default:
        return false;
    }
}

bool USBwizard_onBehaviorEvent(BEHAVIOR_EVENT_PARAMS& p) {
    // Only the bubbling phase is handled. The HANDLED bit is masked so that events already handled
    // still dispatch.
    if (p.cmd & SINKING) return false;
    switch (p.cmd & ~HANDLED) {
    case BUTTON_CLICK:
        return USBwizard_onClick(p.he);
    case EDIT_VALUE_CHANGED:
        // The hash display follows each edit of the password; returning false lets the event go
        // on.
        if (sameIgnoringCase(elementId(p.he), u"pass_editValue")) USBwizard_showPasswordHash(root());
        return false;
    case ELEMENT_EXPANDED:
        // Only tabs of the strip carry a panel attribute.
        return hasAttribute(p.he, "panel") && USBwizard_onTabActivated(p.he);
    default:
        return false;
    }
}

bool USBwizard_onClick(HELEMENT he) {
    if (!hasAttribute(he, "id")) return false;
    std::u16string id = elementId(he);
    usbWizardRecord& s = usbWizardState;
    HELEMENT r = root();
    if (id == u"wizard_back") {
        USBwizard_goToIndex(s.pageIndex - 1);
    } else if (id == u"wizard_next") {
        USBwizard_goToIndex(s.pageIndex + 1);
    } else if (id == u"show_alldisks") {
        return USBwizard_onShowAllDisksClick(he);
    } else if (id == u"setup_type_default" || id == u"setup_type_hidesetup" || id == u"setup_type_nosetup") {
        // The three buttons map to setup types 0, 1 and 2.
        s.setupType = id == u"setup_type_default" ? 0 : id == u"setup_type_hidesetup" ? 1 : 2;
    } else if (id == u"wizard_cancel" || id == u"wizard_endcancel") {
        closeWizard();
    } else if (id == u"usbboot" || id == u"usbiso") {
        // applyMediaType then updates the pages for the chosen medium.
        s.media = id == u"usbboot" ? wizardMediaUsb : wizardMediaIso;
        USBwizard_applyMediaType();
    } else if (id == u"use_netwizard" || id == u"network_net" || id == u"network_local") {
        return USBwizard_onNetworkClick(r, id);
    } else if (id == u"config_tftp" || id == u"config_http" || id == u"config_local") {
        return USBwizard_onConfigSourceClick(r, id);
    } else if (id == u"config_askTFTP" || id == u"config_askHTTP") {
        return USBwizard_onAskServerClick(r, he, id);
    } else if (id == u"use_password") {
        return USBwizard_onUsePasswordClick(r, he);
    } else if (id == u"view") {
        return USBwizard_onViewClick(he);
    } else if (id == u"generatesd" || id == u"wizard_done") {
        return writeMedium();
    }
    // Any other id counts as handled.
    return true;
}
