#include "platformRoot.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// The mapping of user ids of this process's user namespace (/proc/self/uid_map): ranges of `count` ids
// from `inside` that are ids from `outside` in the namespace above; none where /proc cannot be read.
// With it the overflow user, as which the users it does not map show.
struct idRange {
    uid_t inside, outside, count;
};
struct userNamespace {
    std::vector<idRange> ranges;
    uid_t overflow = 65534;
};

userNamespace readUserNamespace() {
    userNamespace ns;
    if (FILE* map = fopen("/proc/self/uid_map", "r")) {
        idRange r;
        while (fscanf(map, "%u %u %u", &r.inside, &r.outside, &r.count) == 3)
            ns.ranges.push_back(r);
        fclose(map);
    }
    if (FILE* f = fopen("/proc/sys/kernel/overflowuid", "r")) {
        if (fscanf(f, "%u", &ns.overflow) != 1) ns.overflow = 65534;
        fclose(f);
    }
    return ns;
}

// Read once for each user namespace the process is in: every folder check asks (each mailslot a lease
// query makes), and the namespace changes only where a process enters another (a test's child does).
userNamespace currentUserNamespace() {
    static std::mutex lock;
    static ino_t known = 0;
    static userNamespace kept;
    struct stat st;
    ino_t now = stat("/proc/self/ns/user", &st) == 0 ? st.st_ino : 0;
    std::lock_guard<std::mutex> g(lock);
    if (now == 0 || now != known) {
        kept = readUserNamespace();
        known = now;
    }
    return kept;
}

// This user as the namespace above sees it: in the console's unprivileged run every user is root, and
// a name made of that would be the same for all of them.
uid_t userOutside() {
    uid_t me = geteuid();
    for (const idRange& r : currentUserNamespace().ranges)
        if (me >= r.inside && me - r.inside < r.count) return r.outside + (me - r.inside);
    return me;
}

// XDG_RUNTIME_DIR is this user's only when it is an absolute path of a folder of the user's own with
// mode 0700, as the XDG base directory rules ask: one that root keeps from the user it came from (su
// without -) belongs to that user.
bool ownRuntimeDir(const std::string& runtime) {
    struct stat st;
    return runtime[0] == '/' && stat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == geteuid() && (st.st_mode & 0777) == 0700;
}

// A run-time folder checked before a user namespace was entered, as FDK_RUNTIME_FOLDER hands it in:
// "<device>:<inode>:<real path>". False when the variable is unset or not of that form.
struct checkedFolder {
    unsigned long long device = 0, inode = 0;
    std::string path; // ending in '/'
};

bool handedInFolder(checkedFolder& out) {
    std::string value = environment("FDK_RUNTIME_FOLDER");
    unsigned long long device = 0, inode = 0;
    int taken = 0;
    if (std::sscanf(value.c_str(), "%llu:%llu:%n", &device, &inode, &taken) != 2 || taken == 0 ||
        value[size_t(taken)] != '/')
        return false;
    out = {device, inode, withSlash(value.substr(size_t(taken)))};
    return true;
}

} // namespace

std::string runtimeFolder() {
    if (!environment("FDK_RUNTIME_FOLDER").empty()) {
        checkedFolder checked;
        return handedInFolder(checked) ? checked.path : withSlash(environment("FDK_RUNTIME_FOLDER"));
    }
    std::string root = platformRoot();
    if (!root.empty()) return root + "run/";
    std::string runtime = environment("XDG_RUNTIME_DIR");
    if (!runtime.empty() && ownRuntimeDir(runtime)) return withSlash(runtime) + "norvex/";
    return "/tmp/norvex-" + std::to_string(userOutside()) + "/";
}

std::string passedOverRuntimeDir() {
    if (!platformRoot().empty() || !environment("FDK_RUNTIME_FOLDER").empty()) return {};
    std::string runtime = environment("XDG_RUNTIME_DIR");
    return runtime.empty() || ownRuntimeDir(runtime) ? std::string() : runtime;
}

std::string runtimeFolderProblem() {
    std::string folder = runtimeFolder();
    if (!environment("FDK_RUNTIME_FOLDER").empty()) {
        // Only a folder that is still the one checked: the same path reaches the same folder.
        checkedFolder checked;
        if (!handedInFolder(checked))
            return "FDK_RUNTIME_FOLDER is not what `fdk --check-runtime-folder` prints";
        struct stat st;
        if (stat(folder.c_str(), &st) != 0 || st.st_dev != checked.device || st.st_ino != checked.inode)
            return "it is not the folder that was checked (FDK_RUNTIME_FOLDER)";
    }
    return privateFolderProblem(folder);
}

std::string checkedRuntimeFolder() {
    std::string folder = runtimeFolder();
    struct stat st;
    char* real = realpath(folder.c_str(), nullptr);
    std::string path = real ? withSlash(real) : std::string();
    free(real);
    if (path.empty() || stat(path.c_str(), &st) != 0) return {};
    return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(st.st_ino)) + ":" + path;
}

namespace {

std::string userTempPath() {
    std::string root = platformRoot();
    if (!root.empty()) return root + "tmp/";
    std::string base = environment("TMPDIR");
    if (base.empty() || base[0] != '/') base = "/tmp";
    return withSlash(base) + "norvex-" + std::to_string(userOutside()) + "/";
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
// show as (the console's unprivileged run). There root cannot be told from those other users.
struct rootAsSeen {
    uid_t uid = 0;
    bool toldApart = true;
};

rootAsSeen machineRoot() {
    userNamespace ns = currentUserNamespace();
    if (ns.ranges.empty()) return {}; // no /proc: no user namespace to know of
    for (const idRange& r : ns.ranges)
        if (r.outside == 0 && r.count > 0) return {r.inside, true};
    return {ns.overflow, false};
}

// Whether `path`, a real folder, lies on the way to the run-time folder that was checked before the
// user namespace was entered (or is that folder).
bool onCheckedWay(const std::string& path) {
    checkedFolder checked;
    return handedInFolder(checked) &&
           (path == "/" || checked.path.compare(0, path.size() + 1, path + "/") == 0);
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

bool rootToldApart() {
    return machineRoot().toldApart;
}

std::string privateFolderProblem(const std::string& folder) {
    if (folder.empty() || folder[0] != '/') return "not an absolute path";
    // Down from the top, one folder at a time. Whoever owns or may write a folder on the way can rename
    // what is in it and put their own in its place: each must be this user's or root's and closed to
    // others, and a link there, which only they could have made, is followed (the walk starts again
    // from the top along its target). A shared folder (others may write it, sticky, such as /tmp) is the
    // exception: below it another user could have made the next folder first, so each one there must be
    // a real folder (not a link) of this user's that nobody else can write; the ones made here are so.
    // The folder itself must be a real folder of this user's in any case, and is made private.
    uid_t me = geteuid();
    rootAsSeen root = machineRoot();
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
        // Where root cannot be told from other users, a folder its owner shows as root's is taken for
        // root's only on the way that was checked before the namespace was entered.
        bool roots = !belowShared && !last && st.st_uid == root.uid && (root.toldApart || onCheckedWay(path));
        if (st.st_uid != me && !roots) {
            std::string problem = path + " belongs to user " + std::to_string(st.st_uid) +
                                  ", not to this user (" + std::to_string(me) + ")" +
                                  (belowShared || last ? "" : " or root");
            if (st.st_uid == root.uid && !root.toldApart)
                problem += ", and this user namespace shows root and every user it does not map as that user";
            return problem;
        }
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
