// Child processes: where a program named without a folder is found, what the child inherits (its three
// streams and nothing else) and its exit code.
#include "childProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

class ChildProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/fdk-child-XXXXXX";
        root_ = mkdtemp(name);
        root_ += '/';
        const char* path = getenv("PATH");
        savedPath_ = path ? path : "";
        savedCwd_ = std::filesystem::current_path();
    }
    void TearDown() override {
        setenv("PATH", savedPath_.c_str(), 1);
        std::filesystem::current_path(savedCwd_);
        std::filesystem::remove_all(root_);
    }
    std::string folder(const std::string& name) {
        std::filesystem::create_directories(root_ + name);
        return root_ + name;
    }
    void program(const std::string& path, mode_t mode = 0755) {
        std::ofstream(path) << "#!/bin/sh\nexit 0\n";
        chmod(path.c_str(), mode);
    }
    std::string root_, savedPath_;
    std::filesystem::path savedCwd_;
};

// Everything a descriptor gives until its write ends are closed.
std::string drain(int fd) {
    std::string out;
    char buffer[512];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        out.append(buffer, size_t(n));
    return out;
}

} // namespace

TEST_F(ChildProcess, ProgramsAreFoundInTheGivenFoldersThenInAbsolutePathFolders) {
    std::string bin = folder("bin"), first = folder("path1"), second = folder("path2"), cwd = folder("cwd");
    program(second + "/viewer");
    program(first + "/viewer", 0644); // not executable: passed over
    program(cwd + "/viewer");
    program(cwd + "/planted");
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    setenv("PATH", ("::.:relative:" + first + ":" + second).c_str(), 1);

    EXPECT_EQ(findProgram("viewer", {}), second + "/viewer");
    EXPECT_EQ(findProgram("planted", {}), ""); // the current folder is never searched
    program(bin + "/viewer");
    EXPECT_EQ(findProgram("viewer", {"", "relative", bin}), bin + "/viewer");
    EXPECT_EQ(findProgram("viewer", {bin + "/"}), bin + "/viewer");
    EXPECT_EQ(findProgram("bin/viewer", {root_}), "");
    EXPECT_EQ(findProgram("", {bin}), "");
    EXPECT_EQ(findProgram("missing", {bin}), "");
}

TEST_F(ChildProcess, TheChildGetsItsStreamsAndNoOtherDescriptor) {
    int toChild[2], fromChild[2], stray[2];
    ASSERT_EQ(pipe2(toChild, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(fromChild, O_CLOEXEC), 0);
    ASSERT_EQ(pipe(stray), 0); // inheritable: must not reach the child all the same
    std::vector<std::string> args{"sh", "-c", "read line; echo \"got $line\"; ls /proc/self/fd >&2; exit 7"};
    pid_t pid = startChild("/bin/sh", args, childStreams{toChild[0], fromChild[1], fromChild[1]});
    ASSERT_GT(pid, 0);
    close(toChild[0]);
    close(fromChild[1]);
    ASSERT_EQ(write(toChild[1], "hello\n", 6), 6);
    close(toChild[1]);
    // stdout and stderr share the pipe; ls lists 0, 1, 2 and its own descriptor of the folder.
    EXPECT_EQ(drain(fromChild[0]), "got hello\n0\n1\n2\n3\n");
    close(fromChild[0]);
    close(stray[0]);
    close(stray[1]);
    EXPECT_EQ(waitChild(pid), 7);
}

TEST_F(ChildProcess, StreamsThatAreStandardDescriptorsThemselvesStayApart) {
    // The child's input is our descriptor 1 and its output our descriptor 0: neither may overwrite the
    // other on the way.
    int saved0 = dup(0), saved1 = dup(1);
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    ASSERT_EQ(dup2(toChild[0], 1), 1);
    ASSERT_EQ(dup2(fromChild[1], 0), 0);
    close(toChild[0]);
    close(fromChild[1]);
    pid_t pid = startChild("/bin/cat", {"cat"}, childStreams{1, 0, -1});
    dup2(saved0, 0);
    dup2(saved1, 1);
    close(saved0);
    close(saved1);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(write(toChild[1], "through", 7), 7);
    close(toChild[1]);
    EXPECT_EQ(drain(fromChild[0]), "through");
    close(fromChild[0]);
    EXPECT_EQ(waitChild(pid), 0);
}

TEST_F(ChildProcess, RefusedStarts) {
    EXPECT_EQ(startChild("sh", {"sh"}, {}), -1); // a path is absolute
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(startChild("/bin/sh", {}, {}), -1);
    EXPECT_EQ(startChild(root_ + "missing", {"missing"}, {}), -1);
    EXPECT_EQ(errno, ENOENT);
    pid_t pid = startChild("/bin/sh", {"sh", "-c", "kill -9 $$"}, {});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitChild(pid), -1); // ended by a signal
}
