/*
 * Runs one exchange with a freshly set-up terminal over the remote desktop channel, keeping what
 * it learns in setupWizard. A poll sends the query and waits for the terminal's request, which
 * carries its MAC and version. It then gathers the settings bytes until an end marker, a read
 * error or the size cap. Next it fetches the terminal's boot log into that terminal's log buffer.
 * Last, it asks the user whether to merge the settings into the terminal's stored configuration.
 */
#include "setupWizard.h"

#include <cstring>
#include <sys/stat.h>

#include "GUIConfigFile.h"
#include "clock.h"
#include "desktop.h"
#include "folderTree.h"
#include "logStore.h"
#include "logWindow.h"
#include "mainWindowHooks.h"
#include "nativePath.h"
#include "platformRoot.h"
#include "programEnd.h"
#include "programLog.h"
#include "smallFiles.h"
#include "terminal.h"
#include "terminalLogStream.h"
#include "terminalRegistry.h"
#include "vChannel.h"
#include "versionText.h"

wizardState setupWizard;

namespace {

constexpr const char* fdkModule = "setupWizard";
constexpr uint32_t wizardQuery = 9;
// The first byte requests the log; the second is the reply that announces a log follows, while a
// reply of 0 means there is none.
constexpr uint8_t logRequest = 0xBE;
constexpr uint8_t logFollows = 0xEB;
constexpr uint32_t firstLogVersion = 0x050450; // 5.4.80

// Sets the flag that stops readLogOverChannel from asking again this run; the argument is only
// printed.
void logFetchFailed(int line) {
    // A read the program's end cut short is no failure: nothing logged, and the log is asked for again
    // next time.
    if (platform::programEnding()) return;
    printMessage("Failed to read log over virtual channel, line %d.", line);
    setupWizard.logFetchFailed = true;
}

std::string macText(const MAC& mac) {
    char text[macTextSize];
    return mac.macToTextInto(text, false);
}

// Stores the settings in the terminal's configuration, creating the terminal when it is new.
void storeSettings() {
    terminal* current = currentTerminal;
    // When the wizard's terminal is the current one, its unsaved edits are settled first, and a
    // cancel stores nothing.
    if (current && current->mac == setupWizard.mac && windowHooks.askSaveTerminalChanges &&
        !windowHooks.askSaveTerminalChanges())
        return;
    GUIConfigFile loaded;
    {
        // The settings are read as a configuration file would be; the folder goes with the file.
        scopedTempFolder folder("norvex_tmp");
        if (folder.path().empty()) return;
        std::u16string path = folder.path() + u"tmpconfig.fdk";
        // A failed write is reported but the load is still tried; a failed load stores nothing.
        if (!writeWideTextFile(path.c_str(), setupWizard.settings.c_str())) FDK_INTERNAL_ERROR();
        if (!loaded.load(path.c_str(), nullptr)) return;
    }

    terminal probe(setupWizard.mac);
    terminal* record = nullptr;
    // The registry is searched with a probe built from the MAC, and a new record the registry
    // refuses is deleted here.
    if (!findTerminalByKey(probe, &record) || !record) {
        record = new terminal(setupWizard.mac, 0);
        if (!registerTerminal(record)) {
            record->deleteThis();
            return;
        }
    }
    // The wizard's options are merged into a copy of the record's configuration, which then
    // replaces it and is saved.
    GUIConfigFile copy(record->config);
    copy.options.merge(loaded.options);
    record->setConfig(copy);
    record->saveConfig();
    if (windowHooks.refreshTerminalRow) windowHooks.refreshTerminalRow(record);
    if (record == currentTerminal && windowHooks.refreshTerminalPanels) windowHooks.refreshTerminalPanels();
}

} // namespace

bool readWizardRequest(vChannel& channel) {
    uint32_t start = platform::tickCount();
    uint8_t message[channelMessageMax + 1];
    // Unsigned tick subtraction keeps the timeout correct when the tick counter wraps.
    while (platform::tickCount() - start < channelReadTimeoutMs) {
        memset(message, 0, sizeof message);
        int n = channel.read(message, wizardRequestEnd);
        if (n < 0) return false;
        wizardRequest request;
        // A message that does not parse is skipped silently, and one without a valid MAC is logged
        // and skipped. Either way the wait goes on until the timeout.
        if (!parseWizardRequest(message, size_t(n), request)) continue;
        if (!request.validMac) {
            printMessage("Received incorrect REQUEST message: %s. No correct MAC found.\n",
                         reinterpret_cast<const char*>(message));
            continue;
        }
        setupWizard.mac = request.mac;
        memcpy(setupWizard.version, request.version, sizeof setupWizard.version);
        return true;
    }
    return false;
}

void readLogOverChannel(vChannel& channel) {
    if (setupWizard.logFetchFailed) return;
    int major = 0, minor = 0, build = 0;
    // A version that does not parse is logged once per run and ends only this fetch.
    if (versionFromText(setupWizard.version, &major, &minor, &build) < 0) {
        if (!setupWizard.wrongVersionLogged)
            printMessage("Wrong version from %s.", macText(setupWizard.mac).c_str());
        setupWizard.wrongVersionLogged = true;
        return;
    }
    // The parts are packed one byte each: 5.4.80 gives 5<<16 | 4<<8 | 80 = 0x050450, so 5.4.79 is
    // never asked for a log.
    if (uint32_t(major << 16 | minor << 8 | build) < firstLogVersion) return;
    if (!channel.channel || channel.write(&logRequest, 1) != 1) {
        if (!platform::programEnding()) FDK_INTERNAL_ERROR();
        return;
    }
    uint8_t message[channelMessageMax + 1];
    int n = channel.read(message, oneByteEnd);
    if (n != 1) return logFetchFailed(95);
    // A single 0 reply means the terminal has no log to send, which is not a failure.
    if (message[0] == 0) return;
    if (message[0] != logFollows) return logFetchFailed(99);

    n = channel.read(message, logHelloEnd);
    // The hello must be at least 12 bytes. A failed parse of it is logged but does not block later
    // fetches.
    if (n < 12) return logFetchFailed(109);
    terminalID id(setupWizard.mac);
    id.load();
    if (int code = readNV5Hello(message, uint32_t(n), &id, false); code != 0) {
        printMessage("readNV5Hello failed in line %d.", code);
        return;
    }
    terminal* record =
        windowHooks.refreshTerminalByMAC ? windowHooks.refreshTerminalByMAC(setupWizard.mac) : nullptr;
    if (!record) {
        FDK_INTERNAL_ERROR();
        return;
    }
    bool endedByNul = false;
    // At most wizardLogMaxLines reads, counting the dropped one-byte reads.
    for (uint32_t lines = 0;; ++lines) {
        if (lines == wizardLogMaxLines) break;
        memset(message, 0, sizeof message);
        n = channel.read(message, logLineEnd);
        // The 0 byte that ended the last line may have been the end of the log, sent right after it.
        if (n < 0 && endedByNul) break;
        if (n < 0) {
            logFetchFailed(134);
            break;
        }
        if (n == 1 && message[0] == 0) break;
        // A lone other byte (a line of one character) is no line: it is dropped, the log goes on.
        if (n == 1) continue;
        // A line that ended in 0 lets a following read error count as the normal end of the log.
        endedByNul = message[n - 1] == 0;
        std::string line = "[VUZOD] ";
        line.append(reinterpret_cast<const char*>(message), size_t(n));
        logBuffer_append(record->log, line.c_str());
    }
    // The log view is repainted only when it shows this terminal's log.
    if (isShownLog(record->log)) logview_invalidate();
}

void pollSetupWizard() {
    // Clears only the MAC, version and settings; the two flags keep their values for the run.
    setupWizard.mac = MAC();
    setupWizard.version[0] = 0;
    setupWizard.settings.clear();
    vChannel channel;
    if (!channel.channel) return;
    uint8_t query[4] = {uint8_t(wizardQuery), 0, 0, 0};
    if (channel.write(query, sizeof query) <= 0 || !readWizardRequest(channel)) {
        channel.release();
        return;
    }
    uint8_t message[channelMessageMax + 1];
    for (;;) {
        memset(message, 0, sizeof message);
        int n = channel.read(message, wizardSettingsEnd);
        // Reading stops on an error or on a two-byte message whose first byte is 11.
        if (n < 0 || (n == 2 && message[0] == 11)) break;
        // Each byte becomes one UTF-16 unit unchanged, a 0 byte ends that message's text, and the
        // total stops at the cap.
        for (int i = 0; i < n && message[i] && setupWizard.settings.size() < wizardSettingsMaxUnits; ++i)
            setupWizard.settings += char16_t(message[i]);
        if (setupWizard.settings.size() >= wizardSettingsMaxUnits) break;
    }
    // The log is fetched even when no settings arrived.
    readLogOverChannel(channel);
    if (!setupWizard.settings.empty() && !platform::programEnding()) {
        char16_t mac[macTextSize];
        std::u16string text = u"Вы загрузили терминал с маком ";
        text += setupWizard.mac.macToDisplayText(mac);
        text += u" после работы мастера настройки терминала. Терминал загрузился с такими настройками:\n";
        text += setupWizard.settings;
        text += u"\nСохранить эти настройки в конфигурационный файл терминала?";
        // The settings are stored only on OK, and the dialog is skipped once the program is
        // ending.
        if (platform::messageBox(nullptr, text, u"Norvex", platform::MB_OKCANCEL) == platform::IDOK)
            storeSettings();
    }
    channel.release();
}
