#include "terminalCommands.h"

#include <cstring>

#include "appMessage.h"
#include "arpLookup.h"
#include "desktop.h"
#include "fstream.h"
#include "loggingRecord.h"
#include "programEnd.h"
#include "terminal.h"
#include "textCompare.h"
#include "textNumbers.h"

namespace {

constexpr uint16_t rshPort = 514;

const char* const commandTexts[] = {"restart", "shutdown", "update", "ask_videomodes"};

// The answers a terminal gives to a command, compared as prefixes without ASCII case, and the line
// each adds to the terminal's log.
const struct {
    const char* reply;
    const char* line;
} knownReplies[] = {
    {"OK. Going to reboot.", "[fdk.exe] Терминал сейчас будет перегружен."},
    {"OK. Going to shutdown.", "[fdk.exe] Терминал сейчас будет выключен."},
    {"OK. Going to reboot when possible.", "[fdk.exe] Терминал будет перегружен при первой возможности."},
};

bool startsWithNoCase(const std::string& text, const char* prefix) {
    size_t n = strlen(prefix);
    return text.size() >= n && strEqualNoCase(text.substr(0, n).c_str(), prefix);
}

} // namespace

std::string terminalCommandRequest(int command) {
    std::string request("0\0fdk\0fdk\0", 10);
    request += commandTexts[command >= 0 && command <= 3 ? command : 0];
    request += '\0';
    return request;
}

bool sendTerminalCommand(uint32_t ip, int command, std::string* reply, terminal* target) {
    if (!target) target = currentTerminal;
    platform::cursorKind before = platform::setCursor(platform::cursorKind::wait);
    auto fail = [&](const char16_t* text) {
        platform::setCursor(before);
        // A wait the program's end cut short is no failure to show.
        if (!platform::programEnding()) platform::messageBox(mainWindowHandle, text, u"Внимание", platform::MB_OK);
        return false;
    };
    if (!ip) return fail(u"IP терминала не определен. Скорее всего, терминал не работает в сети.");
    std::string request = terminalCommandRequest(command);
    fstream link(true);
    bool connected = link.connectTcpQuick(ip, rshPort);
    uint32_t other = 0;
    if (!connected && target && findIpOfMac(target->mac, &other) && other != ip)
        connected = link.connectTcpQuick(other, rshPort);
    if (!connected)
        return fail(u"Невозможно подключиться к терминалу. Скорее всего, терминал не работает в сети.");
    if (!link.sendAll(request.data(), uint32_t(request.size())))
        return fail(u"Не удалось послать команду терминалу. Возможно, произошел обрыв соединения. Проверьте, "
                    u"работает ли терминал в сети.");
    // A terminal that never answers must not hold the console: the socket's time-out ends the wait, and
    // the program's end cuts it short.
    link.setRecvTimeout();
    char buffer[fstream::recvSomeSize + 1] = {};
    int32_t n = link.recvSome(buffer);
    if (n <= 0)
        return fail(u"Нет ответа от терминала. Возможно, произошел обрыв соединения. Проверьте, работает ли "
                    u"терминал в сети и запущена ли на нем Norvex.");
    // Byte 0 is the rsh status byte; the text runs to the first NUL.
    std::string text(buffer + 1, strnlen(buffer + 1, size_t(n) - 1));
    if (reply) {
        *reply = text;
        platform::setCursor(before);
        return true;
    }
    for (const auto& known : knownReplies) {
        if (!startsWithNoCase(text, known.reply)) continue;
        if (target) logging_postTerminalLine(target->mac, known.line, strlen(known.line));
        platform::setCursor(before);
        return true;
    }
    return fail(u"Терминал Norvex не работает в сети. Получен неверный ответ от компьютера.");
}
