#include "platformRoot.h"

#include <cerrno>
#include <cstring>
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
    return privateFolderProblem(folder).empty();
}

std::string privateFolderProblem(const std::string& folder) {
    if (folder.empty() || folder[0] != '/') return "not an absolute path";
    // Down from the top, one folder at a time. Above the first folder that others may write (a shared
    // one such as /tmp) the machine's own layout is trusted and links are followed. A folder others may
    // write without the sticky bit lets them rename what is in it, so nothing below it is safe. Below a
    // sticky shared folder another user could have made the next folder first: each one there must be
    // a real folder (not a link) of this user's that nobody else can write; the ones made here are so.
    // The folder itself must be this user's in any case, and is made private.
    uid_t me = geteuid();
    bool belowShared = false;
    std::string path;
    size_t at = 0;
    for (;;) {
        size_t next = folder.find('/', at + 1);
        std::string part = folder.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        if (part.empty() && next == std::string::npos) break; // the trailing '/'
        bool last = next == std::string::npos || folder.find_first_not_of('/', next) == std::string::npos;
        at = next;
        if (part.empty() || part == ".") continue;
        if (part == "..") return "'..' in " + folder;
        path += "/" + part;
        if (mkdir(path.c_str(), belowShared || last ? 0700 : 0755) != 0 && errno != EEXIST)
            return "cannot make " + path + ": " + strerror(errno);
        struct stat st;
        if ((belowShared || last ? lstat(path.c_str(), &st) : stat(path.c_str(), &st)) != 0)
            return "cannot read " + path + ": " + strerror(errno);
        if (!S_ISDIR(st.st_mode)) return path + " is not a folder";
        if (belowShared || last) {
            if (st.st_uid != me)
                return path + " belongs to user " + std::to_string(st.st_uid) + ", not to this user (" +
                       std::to_string(me) + ")";
            // The folder itself is closed to others; one on the way is left as its owner made it.
            if (last && (st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0)
                return "cannot make " + path + " private: " + strerror(errno);
            if (!last && (st.st_mode & 022) != 0) return path + " may be written by other users";
        } else if ((st.st_mode & S_IWOTH) != 0) {
            if ((st.st_mode & S_ISVTX) == 0) return path + " may be written by every user";
            belowShared = true;
        }
        if (last) break;
    }
    return {};
}

} // namespace platform
