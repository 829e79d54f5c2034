#include "loadEverything.h"

#include <cerrno>
#include <sys/stat.h>
#include <type_traits>

#include "CLSI.h"
#include "GUIConfigFile.h"
#include "atomicFile.h"
#include "boundedText.h"
#include "dirEnum.h"
#include "folderFiles.h"
#include "groups.h"
#include "installPaths.h"
#include "nativePath.h"
#include "programLog.h"
#include "smallFiles.h"
#include "terminal.h"
#include "terminalRegistry.h"
#include "textCompare.h"
#include "textConversions.h"

namespace {

constexpr const char* fdkModule = "loadEverything";

const char* const bootMediaFolders[] = {"CD.CD.CD.CD.CD.CD", "BB.BB.BB.BB.BB.BB", "5D.5D.5D.5D.5D.5D"};

// The 7-bit name of a file of the kind's folder: the file name less ".fdk", every unit of 127 or above
// read as "?". False for a name that is not plain or does not fit the 63 characters of a name field.
bool namedFileName(const char16_t* fileName, char* out64) {
    size_t length = wcsLenBounded(fileName, 260);
    if (length < 4 || length - 4 >= policyNameSize) return false;
    char16_t stem[policyNameSize];
    wcsCopyN(stem, fileName, length - 3);
    return wideToNarrow(stem, out64, policyNameSize);
}

template <typename T> bool loadNamedFile(const char* name) {
    T* file = new T(name);
    if (!file->load()) {
        delete file; // the loader has set the file aside with the reason
        return false;
    }
    if constexpr (std::is_same_v<T, GUITemplatesFile>)
        templatesList.append(file);
    else
        insertConnectionSorted(file);
    return true;
}

// A folder in the terminals folder, created when missing; its path ends in '/'.
bool ensureTerminalFolder(const char* name, char16_t* out260, bool* created) {
    *created = false;
    folderFilePath(out260, installFolders.folder(folderTerminals), name);
    if (fileExists(out260)) {
        appendBackslash260(out260);
        return true;
    }
    if (mkdir(toNativePath(out260).c_str(), 0755) != 0 && errno != EEXIST) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    *created = true;
    appendBackslash260(out260);
    return true;
}

void createEmptyConfigIn(const char16_t* folder) {
    char16_t path[260];
    folderFilePath(path, folder, "config.fdk");
    createEmptyConfigFile(path);
}

// One terminal folder into the registry; a record the registry refuses is destroyed. At start the
// folder is found among the entries of the terminals folder as read once.
void loadTerminalFolder(const MAC& mac, const platform::folderFiles* terminals) {
    terminal* record = new terminal(mac);
    record->reloadConfig(terminals);
    if (!addTerminalRecord(record)) record->deleteThis();
}

void loadGroupTerminalFolder(const MAC& mac) {
    loadTerminalFolder(mac, nullptr);
}

// The configuration from the config.fdk of a folder read once (`folderPath` ending in '/'); nothing
// changes when the file is missing or broken.
void loadConfigFile(terminal& record, const platform::folderFiles& folder, const char16_t* folderPath) {
    const char* name = "config.fdk";
    if (!fileExists(folder, name)) return;
    char16_t path[260]; // as folderFilePath names it
    wcsCopy260(path, folderPath);
    wcsAppendN(path, fromNativePath(folder.find(name)->name).c_str(), 260);
    GUIConfigFile* loaded = new GUIConfigFile;
    if (loaded->load(folder, name, path, record.plugin)) {
        loaded->time = currentFileTime();
        record.setConfig(*loaded);
    }
    delete loaded;
}

// The groups of the table with a usable number, in table order.
template <typename F> void forEachGroupMac(F step) {
    for (const terminalGroup& group : groups::table) {
        MAC mac;
        if (groupMac(group.number, mac)) step(mac);
    }
}

} // namespace

void loadNamedFiles(int kind) {
    if (kind != namedFilesTemplates && kind != namedFilesConnections) return;
    filesEnum files(
        installFolders.folder(kind == namedFilesTemplates ? folderTemplates : folderConnections).text,
        "*.fdk");
    while (files.next()) {
        if (endsWithNoCase(files.name, u".broken")) continue;
        char name[policyNameSize];
        // A name the 7-bit name field cannot hold is set aside unread, as the administrator can
        // rename it; a cut name would load one file and save another.
        if (!namedFileName(files.name, name)) {
            iErrorLCFHandler::markFileBroken(files.nativePath);
            continue;
        }
        if (kind == namedFilesTemplates)
            loadNamedFile<GUITemplatesFile>(name);
        else
            loadNamedFile<GUIConnectionsFile>(name);
    }
}

bool loadTemplates() {
    loadNamedFiles(namedFilesTemplates);
    return generalPolicy.load();
}

bool groupMac(uint32_t number, MAC& out) {
    if (number < 1 || number > 255) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    for (int i = 0; i < 5; ++i)
        out.bytes[i] = 0xFF;
    out.bytes[5] = uint8_t(number);
    return true;
}

void createEmptyConfigFile(const char16_t* path) {
    if (!fileExists(path) && !platform::writeFileAtomic(toNativePath(path), "\xFF\xFE", 2))
        FDK_INTERNAL_ERROR();
}

void createGroupFolders() {
    forEachGroupMac([](const MAC& mac) {
        char16_t macText[macTextSize], path[260];
        char name[macTextSize];
        wideToNarrow(mac.macToPathText(macText), name, sizeof name);
        bool created;
        if (ensureTerminalFolder(name, path, &created)) createEmptyConfigIn(path);
    });
}

void loadGroupTerminals() {
    createGroupFolders();
    forEachGroupMac(loadGroupTerminalFolder);
}

void loadTerminals() {
    currentTerminal = nullptr;
    for (const char* name : bootMediaFolders) {
        char16_t path[260];
        bool created;
        if (ensureTerminalFolder(name, path, &created) && created) createEmptyConfigIn(path);
    }
    createGroupFolders();
    // The terminals folder is read once, after the folders above exist: its entries are both the
    // folders to load and where each record finds its own.
    platform::folderFiles terminals;
    terminals.open(toNativePath(installFolders.folder(folderTerminals).text));
    terminalsDirEnum folders(terminals);
    while (folders.next()) {
        MAC mac;
        if (!mac.macFromTextW(folders.name, u'.')) {
            char text[utf8BufferSize];
            printMessage("Bad directory name: %s.", wideToUtf8(text, folders.name));
            continue;
        }
        loadTerminalFolder(mac, &terminals);
    }
}

void loadTerminalConfig(terminal* record) {
    if (!record) {
        FDK_INTERNAL_ERROR();
        return;
    }
    char16_t folder[260];
    if (!record->filePath(folder, nullptr)) return;
    appendBackslash260(folder);
    platform::folderFiles files;
    files.open(toNativePath(folder));
    loadConfigFile(*record, files, folder);
}

// The steps of loading one folder, all from one read of it.
void terminal::reloadConfig(const platform::folderFiles* terminals) {
    platform::folderFiles files;
    char16_t folder[260];
    bool folderKnown = loadFolder(files, folder, terminals); // a folder that cannot be had is reported there
    plugin = findVersionPlugin(version);
    if (!folderKnown) return;
    loadWOLportFrom(files);
    loadConfigFile(*this, files, folder);
}

bool loadAllStoredState() {
    bool groupsLoaded = groups::load();
    loadNamedFiles(namedFilesConnections);
    loadTemplates();
    loadTerminals();
    return groupsLoaded;
}
