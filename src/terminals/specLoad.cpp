#include "specLoad.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "fileio.h"
#include "nativePath.h"
#include "nvvector.h"
#include "textHelpers.h"

namespace {

// Records live in static storage: they are never freed, and the table only points at them.
versionPlugin records[maxVersionPlugins];
nvvector<versionPlugin*, maxVersionPlugins> versionPlugins;
versionPlugin* fallback = nullptr;

// The file name of the plug-in inside its version folder (spec.dll on the original platform).
constexpr const char* pluginFileName = "spec.so";

} // namespace

void loadVersionPlugin(const char16_t* folder) {
    // Only an absolute path inside the installation is loaded, never a name the loader would search.
    if (!folder || folder[0] != u'/') {
        FDK_INTERNAL_ERROR();
        return;
    }
    char16_t path[260];
    size_t folderLength = wcsLenBounded(folder, 260);
    if (!wcsCopy260(path, folder) || wcsAppendAscii260(path, pluginFileName) != folderLength + 7) {
        FDK_INTERNAL_ERROR(); // a cut path would name another file
        return;
    }
    std::string native = toNativePath(path);
    if (access(native.c_str(), F_OK) != 0) return;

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
