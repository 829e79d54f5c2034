/*
 * Enumerates the entries of one folder that match a name mask, read either from disk or from an
 * already read folderFiles. Each entry is exposed through findData, path and nativePath. next
 * opens the search on its first call, skips "." and "..", fills in those fields and asks the
 * virtual accept filter. When the entries run out it calls close, so a further next starts over.
 * Subclasses narrow the entries to files, folders, terminal folders named by a MAC address, or
 * graphics themes with their pictures.
 */
#include "dirEnum.h"

#include <string>

#include "MAC.h"
#include "boundedText.h"
#include "folderFiles.h"
#include "installPaths.h"
#include "nativePath.h"
#include "smallFiles.h"

dirEnum::dirEnum(const char16_t* folderPath, const char* nameMask)
    : findData{}, search(nullptr), folder{}, mask{}, namePtr(findData.fileName), path{}, name(namePtr),
      pathRef(path), folderRead(nullptr) {
    // Because the folder ends in the separator, path can be built as folder plus file name.
    wcsCopy260(folder, folderPath);
    appendBackslashIfMissing260(folder);
    // A null mask becomes empty, and the mask is cut to 31 characters.
    strCopy32(mask, nameMask ? nameMask : "");
}

dirEnum::dirEnum(const platform::folderFiles& read, const char16_t* folderPath, const char* nameMask)
    : dirEnum(folderPath, nameMask) {
    // With a read folder, next searches that folder's listed entries instead of the disk.
    folderRead = &read;
}

dirEnum::~dirEnum() {
    close();
}

bool dirEnum::accept(const findDataW&) {
    return true;
}

void dirEnum::close() {
    if (search) platform::folderSearchClose(search);
    search = nullptr;
    // The current entry is cleared, and the next call to next starts a new search from the
    // beginning.
    findData = findDataW{};
    nativePath.clear();
}

bool dirEnum::next() {
    if (!search) {
        search = folderRead ? platform::folderSearchOver(folderRead->entries(), mask)
                            : platform::folderSearchOpen(toNativePath(folder), mask);
        if (!search) return false;
    }
    platform::folderEntry entry;
    while (platform::folderSearchNext(search, entry)) {
        if (entry.name == "." || entry.name == "..") continue;
        findData.attributes = (entry.isDirectory ? FILE_ATTRIBUTE_DIRECTORY : 0) |
                              (entry.isLink ? FILE_ATTRIBUTE_REPARSE_POINT : 0);
        wcsCopy260(findData.fileName, fromNativePath(entry.name).c_str());
        wcsCopy260(path, folder);
        wcsAppendN(path, findData.fileName, 260);
        // nativePath is built from the raw native name, so it does not depend on the 260-unit
        // limit of the wide fields.
        nativePath = toNativePath(folder) + entry.name;
        if (accept(findData)) return true;
    }
    close();
    return false;
}

bool filesEnum::accept(const findDataW& entry) {
    return !(entry.attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool directoriesEnum::accept(const findDataW& entry) {
    return (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

terminalsDirEnum::terminalsDirEnum()
    : dirEnum(installFolders.folder(folderTerminals).text, "??.??.??.??.??.??") {}

terminalsDirEnum::terminalsDirEnum(const platform::folderFiles& terminalsRead)
    : dirEnum(terminalsRead, installFolders.folder(folderTerminals).text, "??.??.??.??.??.??") {}

bool terminalsDirEnum::accept(const findDataW& entry) {
    MAC mac;
    // The mask fixes only the dot positions; the name must also parse as a MAC address with '.'
    // between its parts.
    return (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) && mac.macFromTextW(entry.fileName, u'.');
}

graphicDirEnum::graphicDirEnum() : dirEnum(installFolders.folder(folderGraphic).text, "*") {}

bool graphicDirEnum::accept(const findDataW& entry) {
    if (!(entry.attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    // A theme folder's name may hold only ASCII letters, digits, underscores and spaces.
    for (size_t i = 0; i < 260 && entry.fileName[i]; ++i) {
        char16_t c = entry.fileName[i];
        bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                       c == u'_' || c == u' ';
        if (!allowed) return false;
    }
    char16_t theme[260];
    wcsCopy260(theme, path);
    appendBackslash260(theme);
    for (const char* picture : {"menu.gif", "menu.png", "wait.gif", "wait.png", "popup.gif", "popup.png"}) {
        char16_t file[260];
        // One of the menu, wait or popup pictures, in GIF or PNG, is enough for the folder to
        // count as a theme.
        if (fileExists(folderFilePath(file, theme, picture))) return true;
    }
    return false;
}
