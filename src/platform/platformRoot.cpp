#include "platformRoot.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

namespace {

// XDG_RUNTIME_DIR is this user's only when it is an absolute path of a folder of the user's own with
// mode 0700, as the XDG base directory rules ask: one that root keeps from the user it came from (su
// without -) belongs to that user.
bool ownRuntimeDir(const std::string& runtime) {
    struct stat st;
    return runtime[0] == '/' && stat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == geteuid() && (st.st_mode & 0777) == 0700;
}

} // namespace

std::string runtimeFolder() {
    std::string root = platformRoot();
    if (!root.empty()) return root + "run/";
    std::string runtime = environment("XDG_RUNTIME_DIR");
    if (!runtime.empty() && ownRuntimeDir(runtime)) return withSlash(runtime) + "norvex/";
    return "/tmp/norvex-" + std::to_string(geteuid()) + "/";
}

std::string passedOverRuntimeDir() {
    if (!platformRoot().empty()) return {};
    std::string runtime = environment("XDG_RUNTIME_DIR");
    return runtime.empty() || ownRuntimeDir(runtime) ? std::string() : runtime;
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

namespace {

// The machine's root as this process sees it: 0, or the owner that users a user namespace does not map
// show as (the console's unprivileged run); those other users cannot be told from root there.
uid_t machineRoot() {
    static const uid_t root = [] {
        uid_t inside = 0, outside = 0, count = 0, overflow = 65534;
        if (FILE* map = fopen("/proc/self/uid_map", "r")) {
            bool mapped = false;
            while (!mapped && fscanf(map, "%u %u %u", &inside, &outside, &count) == 3)
                mapped = outside == 0 && count > 0;
            fclose(map);
            if (mapped) return inside;
            if (FILE* f = fopen("/proc/sys/kernel/overflowuid", "r")) {
                if (fscanf(f, "%u", &overflow) != 1) overflow = 65534;
                fclose(f);
            }
            return overflow;
        }
        return uid_t(0); // no /proc: no user namespace to know of
    }();
    return root;
}

// The next name of `rest`, taken off it; empty once none is left. Empty names and "." are passed over.
std::string takeName(std::string& rest) {
    for (;;) {
        size_t start = rest.find_first_not_of('/');
        if (start == std::string::npos) {
            rest.clear();
            return {};
        }
        size_t end = rest.find('/', start);
        std::string name = rest.substr(start, end == std::string::npos ? end : end - start);
        rest.erase(0, end);
        if (name != ".") return name;
    }
}

} // namespace

std::string privateFolderProblem(const std::string& folder) {
    if (folder.empty() || folder[0] != '/') return "not an absolute path";
    // Down from the top, one folder at a time. Whoever owns or may write a folder on the way can rename
    // what is in it and put their own in its place: each must be this user's or root's and closed to
    // others, and a link there, which only they could have made, is followed (the walk starts again
    // from the top along its target). A shared folder (others may write it, sticky, such as /tmp) is the
    // exception: below it another user could have made the next folder first, so each one there must be
    // a real folder (not a link) of this user's that nobody else can write; the ones made here are so.
    // The folder itself must be a real folder of this user's in any case, and is made private.
    uid_t me = geteuid(), root = machineRoot();
    bool belowShared = false;
    std::string path; // the real folders walked so far
    std::string rest = folder;
    int links = 0;
    for (std::string name = "/"; !name.empty(); name = takeName(rest)) {
        if (name == "..") {
            // The folder above the real one walked so far, where a link may have taken the walk: walked
            // again from the top.
            rest = path.substr(0, path.rfind('/')) + rest;
            belowShared = false;
            name = "/";
        }
        std::string left = rest;
        bool last = name != "/" && takeName(left).empty();
        path = name == "/" ? "/" : (path == "/" ? "" : path) + "/" + name;
        if (name != "/" && mkdir(path.c_str(), belowShared || last ? 0700 : 0755) != 0 && errno != EEXIST)
            return "cannot make " + path + ": " + strerror(errno);
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) return "cannot read " + path + ": " + strerror(errno);
        if (S_ISLNK(st.st_mode) && !belowShared && !last) {
            char target[4096];
            ssize_t length = readlink(path.c_str(), target, sizeof target);
            if (length <= 0 || size_t(length) == sizeof target) return "cannot read the link " + path;
            if (++links > 40) return "too many links on the way to " + folder;
            std::string to(target, size_t(length));
            rest = (to[0] == '/' ? to : path.substr(0, path.rfind('/')) + "/" + to) + rest;
            path.clear();
            continue;
        }
        if (!S_ISDIR(st.st_mode)) return path + " is not a folder";
        bool mine = st.st_uid == me || (!belowShared && !last && st.st_uid == root);
        if (!mine)
            return path + " belongs to user " + std::to_string(st.st_uid) + ", not to this user (" +
                   std::to_string(me) + ")" + (belowShared || last ? "" : " or root");
        if (last) {
            if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0)
                return "cannot make " + path + " private: " + strerror(errno);
        } else if ((st.st_mode & 022) != 0) {
            if (belowShared || (st.st_mode & S_ISVTX) == 0)
                return path + ((st.st_mode & S_IWOTH) != 0 ? " may be written by every user"
                                                           : " may be written by other users");
            belowShared = true;
        }
    }
    if (path == "/") return "no folder below the root in " + folder;
    return {};
}

} // namespace platform
