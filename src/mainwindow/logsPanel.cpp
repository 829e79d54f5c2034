/*
 * Builds the markup of a terminal page's logs tab and keeps its start button and wake-on-LAN port
 * field in step with the current terminal. logsPanelHtml switches the log selector to the terminal
 * stream each time it generates the tab. startTerminalLog attaches a started logConnection record
 * to the current terminal. refreshLogsPanel redraws the log view, leaves the start button disabled
 * while that terminal has a record and enabled otherwise, and then shows the terminal's port.
 */
#include "logsPanel.h"

#include "appMessage.h"
#include "logWindow.h"
#include "mainPage.h"
#include "programLog.h"
#include "terminal.h"
#include "terminalLogStream.h"
#include "terminalRegistry.h"

namespace {
constexpr const char* fdkModule = "ui";
} // namespace

pageText logsPanelHtml() {
    // Each rebuild of the tab also points the log view back at the terminal log stream.
    logging_setLogSelector(logSelectorTerminal);
    pageText out =
        u"<div .div_h><div .div_h><button class=\"command playbutton\" id=\"terminals_logStart\"  "
        u"title=\"НАЖМИТЕ сюда, чтобы получить лог с терминала\"><b>НАЖМИТЕ сюда</b>,<br> чтобы получить "
        u"<b>лог с терминала</b></button><button class=\"command savebutton\" id=\"terminals_logSave\"  "
        u"title=Сохранить лог>Сохранить лог</button><button class=\"command deletebutton\" "
        u"id=\"terminals_logClear\"  title=Очистить лог>Очистить лог</button></div>"
        u"<div align=\"right\" style=\"width:2em\"><button  type=\"checkbox\" id=\"serverTime\"  ";
    // The server-time checkbox starts checked from the current list settings.
    if (currentListSettings.serverTime) out += u" checked ";
    out +=
        u">server time</button></div></div>"
        u"<div .with-scrollbars style=\"flow:horizontal\"><div .content><WIDGET type=\"logview\" "
        u"style=\"height:100%%; width:100%%; behavior:logview;\" /></div><div .with-scrollbars "
        u"style=\"flow:vertical; height:100%%; width:1px\"><widget id=\"log_scrollbar\" type=\"vscrollbar\" "
        u"at=\"div#content\" /><button id=\"terminals_logEnd\"  title=\"К последней строке\">_</button></div>"
        u"</div><div .div_h><button class=\"command rborder\" id=\"reboot_terminal\">Перегрузить терминал"
        u"</button>\n<button class=\"command rborder\" id=\"shutdown_terminal\">Выключить терминал</button>\n"
        u"<button class=\"command rborder\" id=\"WOL\">Wake On Lan</button>\nWOL порт:<input type=\"text\" "
        u"size=5 maxlen=5 id=\"WOL_port\" value=\"7\"></input>\n</div>\n";
    return out;
}

void startTerminalLog() {
    terminal* t = currentTerminal;
    HELEMENT start = findOnTerminalPage("button#terminals_logStart");
    if (!t || !start) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // Disabled before the record check, so a second click while a log connection exists leaves the
    // button disabled, as refreshLogsPanel would.
    changeState(start, STATE_DISABLED, 0);
    if (t->logConnection) {
        FDK_INTERNAL_ERROR();
        return;
    }
    auto* record = new logConnection(t->mac);
    if (!startLogThread(record)) {
        // Nothing runs: the record stays ours and the button usable.
        delete record;
        changeState(start, 0, STATE_DISABLED);
        return;
    }
    // Stored only after its thread started, so a non-null logConnection always means a log thread
    // was started for that terminal.
    t->logConnection = record;
}

void refreshLogsPanel() {
    logview_invalidate();
    HELEMENT start = findOnTerminalPage("button#terminals_logStart");
    if (!start) {
        FDK_INTERNAL_ERROR();
        return;
    }
    terminal* t = currentTerminal;
    if (t && t->logConnection) {
        changeState(start, STATE_DISABLED, 0);
        return;
    }
    changeState(start, 0, STATE_DISABLED);
    // With no current terminal the button stays enabled and the port field keeps whatever it
    // showed.
    if (!t) return;
    HELEMENT port = findOnTerminalPage("input#WOL_port");
    if (!port) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // A port of 0 shows as 7, the same value the markup's input starts with.
    pageText text = pageNumber(t->wolPort ? t->wolPort : 7);
    HTMLayoutSetElementInnerText16(port, text.c_str(), UINT(text.size()));
    HTMLayoutUpdateElement(port, false);
}
