#include "versionPlugins.h"

#include <dlfcn.h>

#include <cerrno>
#include <string>

#include "desktop.h"
#include "dirEnum.h"
#include "programLog.h"
#include "installPaths.h"
#include "nativePath.h"
#include "nvvector.h"
#include "smallFiles.h"
#include "textCompare.h"
#include "textConversions.h"
#include "installedVersions.h"

namespace {

constexpr const char* fdkModule = "specLoad";

// Records live in static storage: they are never freed, and the table only points at them.
versionPlugin records[maxVersionPlugins];
nvvector<versionPlugin*, maxVersionPlugins> versionPlugins;
versionPlugin* fallback = nullptr;

// The file name of the plug-in inside its version folder: a shared object loaded with dlopen.
constexpr const char* pluginFileName = "spec.so";

// Two places stay free for versions installed later.
bool roomForAnyVersion() {
    return versionPlugins.count + 2 < maxVersionPlugins;
}

} // namespace

void loadVersionPlugin(const char16_t* folder) {
    // Only an absolute path inside the installation is loaded, never a name the loader would search.
    if (!folder || folder[0] != u'/') {
        FDK_INTERNAL_ERROR();
        return;
    }
    char16_t path[260];
    if (!versionFolderPath(path, folder, pluginFileName) || !fileExists(path)) return;
    std::string native = toNativePath(path);

    char shown[utf8BufferSize];
    wideToUtf8(shown, path);
    printMessage("Load spec library %s.", shown);
    errno = 0;
    void* library = dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        printMessage("Error while library %s load: %d.", shown, errno);
        if (const char* reason = dlerror()) printMessage("%s", reason);
        return;
    }
    // The library stays loaded whatever follows: nothing is ever unloaded.
    const versionSpec* spec = static_cast<const versionSpec*>(dlsym(library, "spec"));
    if (!spec || !spec->version || !spec->count || !spec->at || !spec->find) {
        FDK_INTERNAL_ERROR();
        return;
    }
    if (versionPlugins.full()) {
        FDK_INTERNAL_ERROR();
        return;
    }
    versionPlugin* plugin = &records[versionPlugins.count];
    static_cast<versionSpec&>(*plugin) = *spec;
    plugin->video = static_cast<videoOps*>(dlsym(library, "video"));
    plugin->generateUpdateImages =
        reinterpret_cast<generateUpdateImagesFn>(dlsym(library, "generateUpdateImages"));
    versionPlugins.push(plugin);
}

void loadVersionPlugins() {
    const strokaW& bin = installFolders.folder(folderBin);
    directoriesEnum folders(bin.text);
    while (folders.next()) {
        if (!folders.name || !*folders.name) {
            FDK_INTERNAL_ERROR();
            break;
        }
        char16_t folder[260];
        if (!roomForAnyVersion() && !wcsEqual(folders.name, fallbackVersionW)) {
            char shown[utf8BufferSize];
            printMessage("Do not load %s.", wideToUtf8(shown, folders.name));
        } else if (versionFolderPath(folder, folders.path, "/")) {
            loadVersionPlugin(folder);
        }
    }
    if (!roomForAnyVersion()) {
        printMessage("Error. ");
        const strokaW& boot = installFolders.folder(folderBootFiles);
        // The two folders are named as this installation has them, not by a fixed install path that
        // would send the user to folders that do not exist here.
        std::u16string text =
            u"На компьютере установлено слишком много версий Norvex. Надо удалить неиспользуемые.\n\n"
            u"Вручную удалите два каталога для каждой из неиспользуемых версий:\n\n";
        text.append(bin.text, bin.length).append(u"<номер неиспользуемой версии>\n");
        text.append(boot.text, boot.length).append(u"<номер неиспользуемой версии>");
        platform::messageBox(nullptr, text, u"Ошибка", platform::MB_OK);
    }
    fallback = findVersionPlugin(fallbackVersion);
    if (!fallback) FDK_INTERNAL_ERROR();
}

void resetVersionPlugins() {
    versionPlugins.count = 0;
    for (versionPlugin*& slot : versionPlugins.items)
        slot = nullptr;
    fallback = nullptr;
}

versionPlugin* findVersionPlugin(const char* version) {
    if (!version || !*version) return nullptr;
    for (uint32_t i = 0; i < versionPlugins.count; ++i)
        if (strEqualNoCase(versionPlugins.items[i]->version, version)) return versionPlugins.items[i];
    return nullptr;
}

versionPlugin* versionPluginAt(int index) {
    if (index < 0 || index >= int(versionPlugins.count)) {
        FDK_INTERNAL_ERROR();
        return nullptr;
    }
    return versionPlugins.items[index];
}

int versionPluginCount() {
    return int(versionPlugins.count);
}

versionPlugin* fallbackVersionPlugin() {
    return fallback;
}
