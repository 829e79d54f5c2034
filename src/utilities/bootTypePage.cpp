/*
 * Builds the boot-type page, stores the user's choice and puts the radios back. The page renders
 * two radios named bootType, with the one matching mainState.bootMode checked. Save reads the HTTP
 * radio and writes the machine value "httpboot" first; it changes mainState.bootMode only after
 * that write succeeds. Restore sets the radios from mainState.bootMode alone. Save and restore
 * both look the radios up by id, so they work only while this page's HTML is in the window.
 */
#include "bootTypePage.h"

#include <cerrno>

#include "appMessage.h"
#include "installPaths.h"
#include "mainWindowState.h"
#include "programLog.h"
#include "systemHandles.h"
#include "utilityPages.h"

namespace {
constexpr const char* fdkModule = "utilities";
} // namespace

pageText utility_httpbootPage() {
    // isAdministrator is passed to appendUtilityContents and also decides whether
    // runAsAdministratorText is appended at the end.
    bool allowed = isAdministrator();
    pageText out;
    appendUtilityHeader(out, u"Загрузка по TFTP/HTTP");
    appendUtilityContents(out, allowed);
    out +=
        u"<p>Мы рекомендуем использовать загрузку по HTTP, она быстрее и стабильнее. TFTP слишком простой "
        u"протокол, придуманный с единственной целью помещаться в BootROM/BIOS. TFTP крайне требователен к "
        u"надежности сети. Если пакеты теряются, большие файлы по TFTP будут грузиться тяжело. HTTP решает "
        u"эту "
        u"проблему.</p>"
        u"<p>Эта настройка работает:</p>"
        u"<ul><li>если вы пользуетесь нашим DHCP. Если вы пользуетесь не нашим DHCP, прочитайте "
        u"<a href=\"#httpboot\">инструкцию</a> и измените значение 067 параметра.</li>"
        u"<li>для x86 машин, не для Raspberry. Raspberry не умеет загружаться по HTTP.</li></ul>"
        u"<div>Выберите тип загрузки: <br>";
    out += u"<button type=\"radio\" id=\"HTTPboot\" name=\"bootType\"";
    // Only the radio equal to the current mode is marked checked, so a mode that is neither HTTP
    // nor TFTP renders both radios unchecked.
    if (mainState.bootMode == bootModeHttp) out += u" checked";
    out += u">HTTP</button><br><button type=\"radio\" id=\"TFTPboot\" name=\"bootType\"";
    if (mainState.bootMode == bootModeTftp) out += u" checked";
    out += u">TFTP</button><br><br>"
           u"<button id=\"saveBootType\" class=\"command savebutton\">Сохранить</button>&nbsp;&nbsp;"
           u"<button id=\"restoreBootType\" class=\"command cancelbutton\">Восстановить</button></div></div>";
    if (!allowed) out += runAsAdministratorText;
    return out;
}

void bootType_save() {
    HELEMENT http = findElement("button#HTTPboot");
    if (!http) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // Only the HTTP radio is read, so any state other than HTTP checked is saved as TFTP (value
    // 0).
    bool useHttp = elementState(http) & STATE_CHECKED;
    // The mode in memory follows what is stored: the boot services read the stored value. One not stored
    // is told, and the radios keep the choice for another Save.
    if (!regSetMachineDword("httpboot", useHttp ? 1 : 0)) {
        showSettingNotStored(mainWindowHandle, u"тип загрузки", platform::regRoot::localMachine, errno);
        return;
    }
    mainState.bootMode = useHttp ? bootModeHttp : bootModeTftp;
}

void bootType_restore() {
    HELEMENT http = findElement("button#HTTPboot"), tftp = findElement("button#TFTPboot");
    if (!http || !tftp) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // The radios are set from memory, not from storage, so they return to the last mode that was
    // saved successfully.
    bool useHttp = mainState.bootMode == bootModeHttp;
    // changeState takes the bits to set and then the bits to clear; for HTTP the HTTP radio gains
    // STATE_CHECKED and the TFTP radio loses it, and the reverse for TFTP, so exactly one radio
    // ends up checked.
    changeState(http, useHttp ? STATE_CHECKED : 0, useHttp ? 0 : STATE_CHECKED);
    changeState(tftp, useHttp ? 0 : STATE_CHECKED, useHttp ? STATE_CHECKED : 0);
}
