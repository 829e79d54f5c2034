/*
 * Decides when the current terminal's edits reach disk, and runs the terminals list's actions.
 * Saving copies the configuration into mainState.baseline, and restoring writes that baseline
 * back, so the two mark the last saved state. Any config.fdk write is checked first: the file must
 * be missing, or not newer than the console's recorded time, or the user must agree to overwrite
 * it. Actions that leave the current terminal first call leavingTerminalCancelled, which asks
 * about unsaved changes. A removed record that another thread still uses is kept aside instead of
 * being freed.
 */
#include "terminalActions.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "addTerminalDialog.h"
#include "appMessage.h"
#include "boundedText.h"
#include "copyToDialog.h"
#include "desktop.h"
#include "displayNames.h"
#include "ipv4.h"
#include "loadEverything.h"
#include "mainWindowState.h"
#include "nativePath.h"
#include "networkPanel.h"
#include "pageElements.h"
#include "parametersPanel.h"
#include "programLog.h"
#include "saveFailedBox.h"
#include "screensEditor.h"
#include "screensPanels.h"
#include "sectionState.h"
#include "smallFiles.h"
#include "templatesPanel.h"
#include "terminal.h"
#include "terminalRegistry.h"
#include "terminalsList.h"
#include "textPanel.h"
#include "videoPanel.h"
#include "viewerSession.h"

namespace {
constexpr const char* fdkModule = "ui";
} // namespace

namespace {

void clearConfigFlags() {
    markConfigModified(false);
    markTextModified(false);
    markScreensModified(false);
    markScreensM2Modified(false);
}

// Video edits are not counted here; callers check videoPanelDiffers separately.
bool anyModified() {
    const mainWindowState& s = mainState;
    return s.configModified || s.screensModified || s.screensModifiedM2 || s.textModified || s.dhcpModified ||
           s.hostModified;
}

HWND owner() {
    return mainWindowHandle;
}

// Milliseconds since 1601 of a file time in 100-ns steps.
uint64_t fileTimeMs(uint64_t fileTime) {
    // 10000 steps of 100 ns make one millisecond, so 25,000,000 becomes 2500 ms.
    return fileTime / 10000;
}

// The entry after `entry` in the list, else the one before it; null when it is alone.
HELEMENT neighbourEntry(HELEMENT widget, HELEMENT entry) {
    // Example: with 3 entries, the entry at index 2 has no next entry, so index 1 is returned; a
    // single entry at index 0 gives null.
    UINT index = 0, count = 0;
    HTMLayoutGetElementIndex(entry, &index);
    HTMLayoutGetChildrenCount(widget, &count);
    HELEMENT other = nullptr;
    if (index + 1 < count)
        HTMLayoutGetNthChild(widget, index + 1, &other);
    else if (index > 0)
        HTMLayoutGetNthChild(widget, index - 1, &other);
    return other;
}

// Deletes the current entry and selects its neighbour; without one, the first entry.
void dropCurrentEntry(HELEMENT widget, HELEMENT entry) {
    // The neighbour is found before the delete, because the entry's index can no longer be read
    // once it is deleted.
    elementRef next(neighbourEntry(widget, entry));
    HTMLayoutDeleteElement(entry);
    if (next) {
        terminalsList_selectEntry(widget, next.get());
    } else {
        currentTerminal = nullptr;
        terminalsList_selectCurrent(nullptr);
    }
}

// Records removed while another thread may still use them: kept for the life of the program.
void retireTerminalRecord(terminal* t) {
    // Only the log lines are freed; the record itself stays reachable for a reader that is still
    // running.
    static auto* retired = new std::vector<terminal*>; // never destroyed: a reader may outlive the exit
    basicLog::freeLines(t->log);
    retired->push_back(t);
}

} // namespace

// ---- Saving and restoring

bool saveTerminalConfig() {
    terminal* t = currentTerminal;
    if (!t) return false;
    // A write the user declined or that failed leaves the changes marked: they are still to be saved.
    if (!applyWorkplaceType()) return false;
    // The saved configuration becomes the new baseline, so a later restore returns to this state
    // and not to an older one.
    mainState.baseline = t->config;
    if (t->plugin)
        t->saveVersion();
    else
        t->clearVersion();
    clearConfigFlags();
    updateWorkplacePanels();
    refreshTerminalRow(t);
    return true;
}

bool saveTerminalFiles(terminal& t) {
    if (!t.save()) return false;
    // Example: an empty configuration whose file exists (state 1) is written, so the file is
    // emptied too; a non-empty configuration returns true without writing config.fdk here.
    return !t.config.isEmpty() || t.configFileState() != 1 || t.saveConfig();
}

void restoreTerminalConfig() {
    terminal* t = currentTerminal;
    if (!t) return;
    // The content goes back; the time of the console's last load or save of the file stays.
    uint64_t fileTime = t->config.time;
    t->setConfig(mainState.baseline);
    t->config.time = fileTime;
    // The restored content is written only when the file exists and the overwrite check passes. If
    // that write fails, the configuration is read back from disk, so memory and file agree.
    if (t->configFileState() == 1 && confirmOverwriteIfChanged() && !t->saveConfig()) {
        showSaveFailed(u"config.fdk");
        loadTerminalConfig(t);
    }
    if (!t->plugin) t->clearVersion();
    clearConfigFlags();
    fillParametersList();
    markTemplatesListErrors();
    buildScreens(false);
    updateWorkplacePanels();
    buildScreens(true);
    loadTextPanel();
}

bool confirmOverwriteIfChanged() {
    terminal* t = currentTerminal;
    if (!t) return false;
    char16_t path[260];
    if (!t->filePath(path, "config.fdk")) return false;
    // A missing file cannot have been changed by anyone else, so writing it is allowed.
    if (!fileExists(path)) return true;
    std::string native = toNativePath(path);
    // Opened for writing without creating it; a writer that holds it (its lock) keeps us out.
    int fd = open(native.c_str(), O_WRONLY | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0 && flock(fd, LOCK_SH | LOCK_NB) != 0) {
        // A lock that another process holds is reported as EACCES rather than as EWOULDBLOCK.
        error = errno == EWOULDBLOCK ? EACCES : errno;
        close(fd);
        fd = -1;
    }
    if (fd < 0) {
        printMessage("Unable to open %s. Error %d (0x%x).", native.c_str(), error, unsigned(error));
        return false;
    }
    struct stat st;
    bool later = false;
    if (fstat(fd, &st) == 0) {
        // The modification time in whole milliseconds, moved by a fixed offset onto the scale of
        // fileTimeMs, so that it can be compared with config.time.
        uint64_t fileMs =
            (uint64_t(st.st_mtim.tv_sec) + 11644473600ull) * 1000 + uint64_t(st.st_mtim.tv_nsec) / 1000000;
        // If stat fails, later stays false and the write goes ahead without asking.
        later = fileMs > fileTimeMs(t->config.time);
    }
    if (later) {
        char mac[macTextSize];
        char16_t text[1024];
        swprintfN(text, 1024, u"Конфигурационный файл терминала %hs был изменен извне. Сохранить все равно?",
                  t->mac.macToTextInto(mac, false));
        if (platform::messageBox(owner(), text, u"Ошибка", platform::MB_YESNO) != platform::IDYES) {
            close(fd);
            return false;
        }
    }
    // Closing the file also drops the shared lock, so this is only a check; nothing is held during
    // the write that follows.
    close(fd);
    return true;
}

bool saveCurrentConfigChecked() {
    terminal* t = currentTerminal;
    if (!t || !confirmOverwriteIfChanged()) return false;
    if (t->saveConfig()) return true;
    showSaveFailed(u"config.fdk");
    // After a failed write the in-memory configuration is replaced by what is on disk.
    loadTerminalConfig(t);
    return false;
}

bool askSaveTerminalChanges() {
    terminal* t = currentTerminal;
    if (!t) return true;
    // Marks a switch in progress while the question is open, so that onTerminalSelected ignores
    // list events raised meanwhile.
    mainState.switching = 1;
    bool videoDiffers = videoPanelDiffers();
    if (anyModified() || videoDiffers) {
        strokaW name;
        terminalDisplayName(t->mac, name);
        std::u16string text = u"Конфигурационный файл терминала ";
        text += name.text;
        text += u" изменен. Сохранить (YES) или отменить (NO) сделанные изменения?";
        int answer = platform::messageBox(owner(), text, u"Внимание", platform::MB_YESNOCANCEL);
        if (answer == platform::IDYES) {
            // The saves run in order: DHCP/host, then text, then configuration, then video. A
            // failure stops the remaining ones and returns false.
            bool saved = true;
            if (mainState.dhcpModified || mainState.hostModified) saved = saveTerminalDHCP();
            if (saved && mainState.textModified) saved = saveTextConfig();
            if (saved &&
                (mainState.configModified || mainState.screensModified || mainState.screensModifiedM2))
                saveTerminalConfig();
            if (saved && videoDiffers) saved = saveVideo();
            if (!saved) {
                mainState.switching = 0;
                return false;
            }
        } else if (answer == platform::IDNO) {
            // Answering No with a changed video panel only refills that panel; otherwise the
            // configuration and DHCP settings go back to their saved state.
            if (videoDiffers) {
                fillVideoPanel();
            } else {
                restoreTerminalConfig();
                restoreTerminalDHCP();
            }
        }
    }
    mainState.switching = 0;
    // The result comes from whatever is still unsaved, not from the answer: Cancel leaves the
    // changes in place and so gives false.
    return !hasUnsavedChanges();
}

bool leavingTerminalCancelled() {
    if (!currentTerminal) return false;
    // With nothing changed, the user is not asked anything.
    if (!anyModified() && !videoPanelDiffers()) return false;
    return !askSaveTerminalChanges();
}

// ---- Actions of the list

void openTerminalWebInterface() {
    terminal* t = currentTerminal;
    if (!t || !t->ip) return;
    // 16 units hold the longest dotted quad, 15 characters, plus its terminator.
    char16_t ip[16];
    std::u16string url = u"http://";
    url += ipToTextW(ip, t->ip);
    platform::shellOpen(url, platform::SW_SHOWDEFAULT);
}

void copyConfigToTerminals() {
    if (leavingTerminalCancelled()) return;
    if (!copyToDialog()) return;
    refreshTerminalRow(currentTerminal);
    terminalsList_selectCurrent(currentTerminal);
}

void addTerminal() {
    if (leavingTerminalCancelled()) return;
    terminal* added = addTerminalDialog();
    if (!added) return;
    currentTerminal = added;
    terminalsList_selectCurrent(added);
}

void findTerminal() {
    if (leavingTerminalCancelled()) return;
    showListFilter(true);
}

void showListFilter(bool show) {
    if (!show) {
        hideListFilter();
        return;
    }
    setStyle(findElement("div#div_nofilter"), "display", u"none");
    setStyle(findElement("div#div_filter"), "display", u"block");
    char16_t mac[macTextSize] = u"";
    if (currentTerminal) currentTerminal->mac.macToDisplayText(mac);
    // The filter starts out as the current terminal's MAC, so the list first narrows to that
    // terminal.
    if (HELEMENT input = findElement("input#input_filter"))
        HTMLayoutSetElementInnerText16(input, mac, UINT(wcsLenBounded(mac, macTextSize)));
    applyListFilter();
}

void applyListFilter() {
    std::u16string filter = elementText(findElement("input#input_filter"));
    HELEMENT widget = terminalsWidget();
    if (widget) {
        static const char* const cells[] = {"div[name='MAC_item']", "div[name='IP_item']",
                                            "div[name='host_item']", "div[name='comment_item']",
                                            "div[name='lastlogin_item']"};
        UINT count = 0;
        HTMLayoutGetChildrenCount(widget, &count);
        for (UINT i = 0; i < count; ++i) {
            HELEMENT entry = nullptr;
            HTMLayoutGetNthChild(widget, i, &entry);
            bool matches = false;
            for (const char* cell : cells) {
                HELEMENT he = findElement(cell, entry);
                // A case-sensitive substring test. An empty filter matches any entry that has at
                // least one of these cells; an entry with none of the cells is hidden.
                if (he && elementText(he).find(filter) != std::u16string::npos) {
                    matches = true;
                    break;
                }
            }
            setStyle(entry, "display", matches ? u"block" : u"none");
        }
    }
    mainState.listFilterActive = 1;
}

void hideListFilter() {
    setStyle(findElement("div#div_nofilter"), "display", u"block");
    setStyle(findElement("div#div_filter"), "display", u"none");
    if (HELEMENT widget = terminalsWidget()) {
        UINT count = 0;
        HTMLayoutGetChildrenCount(widget, &count);
        for (UINT i = 0; i < count; ++i) {
            HELEMENT entry = nullptr;
            HTMLayoutGetNthChild(widget, i, &entry);
            setStyle(entry, "display", u"block");
        }
    }
    mainState.listFilterActive = 0;
}

void toggleTerminalHidden() {
    terminal* t = currentTerminal;
    if (!t || leavingTerminalCancelled()) return;
    t->hidden = !t->hidden;
    // The flag has already changed in memory even if storing it fails.
    if (!t->saveHidden()) FDK_INTERNAL_ERROR();
    HELEMENT widget = terminalsWidget();
    if (!widget) {
        FDK_INTERNAL_ERROR();
        return;
    }
    HELEMENT entry = childWithState(widget, STATE_CURRENT);
    if (!entry) return;
    // With filterColumn 5 the entry stays in the list and only its class shows the hidden mark.
    // Otherwise a terminal that has just been hidden leaves the list, and one that has just been
    // shown stays where it is.
    if (currentListSettings.filterColumn == 5) {
        HTMLayoutSetAttributeByName(entry, "class", t->hidden ? u"hidden_item current" : u"current");
        return;
    }
    if (!t->hidden) return;
    // The record leaves the shown list with its entry, so later entries find their predecessors.
    repositionShownTerminal(t, nullptr);
    dropCurrentEntry(widget, entry);
}

void removeTerminal() {
    terminal* t = currentTerminal;
    if (!t) return;
    HELEMENT widget = terminalsWidget();
    if (!widget) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // Holds the entry across the message box and the deletions below, until it is removed from the
    // list.
    elementRef entry(childWithState(widget, STATE_CURRENT));
    if (!entry) return;
    if (platform::messageBox(owner(),
                             u"Вы действительно хотите удалить терминал со всеми настройками и "
                             u"конфигурационным файлом?",
                             u"Внимание", platform::MB_YESNO) != platform::IDYES)
        return;
    // The files are deleted first; if that fails, the record and the list are left untouched.
    if (!deleteCurrentTerminalFiles()) return;
    if (!removeTerminalRecord(t)) FDK_INTERNAL_ERROR();
    currentTerminal = nullptr;
    // A viewer's pipe reader or a log connection may still hold the record: it is set aside, never
    // freed under them.
    bool inUse = t->session.attached() || t->logConnection;
    detachDexlinkViewer(*t);
    if (inUse)
        retireTerminalRecord(t);
    else
        t->deleteThis();
    dropCurrentEntry(widget, entry.get());
}

void refreshHostColumn() {
    if (!currentListSettings.showHost || !currentTerminal) return;
    terminalsList_updateTerminal(currentTerminal);
    // The host column now shows the current value, so the change counts as handled.
    mainState.hostModified = 0;
}
