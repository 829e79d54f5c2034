// TEMPORARY: stands for the terminal-links module until it is merged; removed at that merge.
#include "netInterfaces.h"
#include "terminalLogStream.h"

interfaceTable interfaces;

uint32_t interfaceCount() {
    return interfaces.count;
}

const netInterface& interfaceAt(uint32_t index) {
    static netInterface none{};
    return index < interfaces.count ? interfaces.items[index] : none;
}

int readNV5Hello(const uint8_t*, uint32_t, terminalID*, bool) {
    return -1;
}

// TEMPORARY: the utilities' helper until the boot-media work that brings it is merged.
#include "folderTree.h"
#include "nativePath.h"
#include "platformRoot.h"
#include "programLog.h"
#include <string>
#include <sys/stat.h>
std::u16string makeTempFolder(const char* name) {
    std::string base = platform::userTempFolder();
    if (base.empty() || !name || !*name) return {};
    std::string folder = base + name + "/";
    deleteFolderTree(fromNativePath(folder).c_str(), true, nullptr);
    if (mkdir(folder.c_str(), 0700) != 0) internalError("misc3", __LINE__);
    return fromNativePath(folder);
}
