#include "platformRoot.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::mutex rootLock;
std::string rootOverride;

std::string withSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

std::string environment(const char* name) {
    const char* value = getenv(name);
    return value ? std::string(value) : std::string();
}

} // namespace

std::string platformRoot() {
    {
        std::lock_guard<std::mutex> guard(rootLock);
        if (!rootOverride.empty()) return rootOverride;
    }
    return withSlash(environment("FDK_PLATFORM_ROOT"));
}

void setPlatformRoot(const std::string& root) {
    std::lock_guard<std::mutex> guard(rootLock);
    rootOverride = withSlash(root);
}

std::string machineStateFolder() {
    std::string root = platformRoot();
    return root.empty() ? std::string("/etc/norvex/") : root + "machine/";
}

std::string userStateFolder() {
    std::string root = platformRoot();
    if (!root.empty()) return root + "user/";
    std::string config = environment("XDG_CONFIG_HOME");
    if (config.empty()) config = withSlash(environment("HOME")) + ".config";
    return withSlash(config) + "norvex/";
}

std::string runtimeFolder() {
    std::string root = platformRoot();
    if (!root.empty()) return root + "run/";
    std::string runtime = environment("XDG_RUNTIME_DIR");
    if (!runtime.empty()) return withSlash(runtime) + "norvex/";
    return "/tmp/norvex-" + std::to_string(geteuid()) + "/";
}

namespace {

std::string userTempPath() {
    std::string root = platformRoot();
    if (!root.empty()) return root + "tmp/";
    std::string base = environment("TMPDIR");
    if (base.empty() || base[0] != '/') base = "/tmp";
    return withSlash(base) + "norvex-" + std::to_string(geteuid()) + "/";
}

} // namespace

std::string userTempFolder() {
    std::string folder = userTempPath();
    return makePrivateFolder(folder) ? folder : std::string();
}

void removeUserTempFolderIfEmpty() {
    rmdir(userTempPath().c_str()); // fails, leaving it, while anything is in it
}

bool makeFolders(const std::string& folder, unsigned mode) {
    struct stat st;
    if (folder.empty()) return false;
    if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    for (size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    if (mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) return false;
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makePrivateFolder(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    size_t parent = path.rfind('/');
    if (parent != std::string::npos && parent > 0 && !makeFolders(path.substr(0, parent + 1), 0755))
        return false;
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

} // namespace platform
