#include "childProcess.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

bool isExecutableFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string inFolder(std::string folder, std::string_view name) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + std::string(name);
}

} // namespace

std::string findProgram(std::string_view name, const std::vector<std::string>& firstFolders) {
    if (name.empty() || name.find('/') != std::string_view::npos) return {};
    for (const std::string& folder : firstFolders) {
        if (folder.empty() || folder[0] != '/') continue;
        std::string path = inFolder(folder, name);
        if (isExecutableFile(path)) return path;
    }
    const char* searchPath = getenv("PATH");
    std::string_view rest = searchPath ? searchPath : "";
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        std::string_view folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (folder.empty() || folder[0] != '/') continue;
        std::string path = inFolder(std::string(folder), name);
        if (isExecutableFile(path)) return path;
    }
    return {};
}

pid_t startChild(const std::string& path, const std::vector<std::string>& args, const childStreams& streams) {
    if (path.empty() || path[0] != '/' || args.empty()) {
        errno = EINVAL;
        return -1;
    }
    // A stream that is itself 0, 1 or 2 could be overwritten by an earlier dup2 in the child: it moves
    // above them first.
    int source[3] = {streams.input, streams.output, streams.error};
    int moved[3] = {-1, -1, -1};
    for (int i = 0; i < 3; ++i)
        if (source[i] >= 0 && source[i] < 3) {
            moved[i] = fcntl(source[i], F_DUPFD_CLOEXEC, 3);
            if (moved[i] < 0) {
                int error = errno;
                for (int j = 0; j < i; ++j)
                    if (moved[j] >= 0) close(moved[j]);
                errno = error;
                return -1;
            }
            source[i] = moved[i];
        }

    posix_spawn_file_actions_t actions;
    int error = posix_spawn_file_actions_init(&actions);
    for (int i = 0; i < 3 && error == 0; ++i)
        if (source[i] >= 0) error = posix_spawn_file_actions_adddup2(&actions, source[i], i);
    if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (error == 0) error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    for (int fd : moved)
        if (fd >= 0) close(fd);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return pid;
}

int waitChild(pid_t pid) {
    int status = 0;
    pid_t got;
    while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {}
    if (got != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

void releaseChild(pid_t pid) {
    try {
        std::thread([pid] { waitChild(pid); }).detach();
    } catch (...) {
        // Without a thread the ended child stays a zombie until the program ends; nothing worse.
    }
}

} // namespace platform
