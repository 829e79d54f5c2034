/*
 * Helpers behind the test suites: temporary folders that remove themselves, whole-file reads and
 * writes, counts of this process's descriptors and threads read from /proc, a look at another
 * process's state, a run of the Python secrets reference, log files split into lines, and a
 * mailslot filled until it takes no more. LoggedTest ties a TempDir member to the program log:
 * SetUp points the log folder at it, TearDown points it away again, and the log readers parse
 * fdk.log and fdk_terminal.log from that folder.
 */
#include "testsupport.h"

#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "mailslot.h"
#include "programLog.h"

namespace fs = std::filesystem;

namespace fdktest {

// TMPDIR is used only when it is set and not empty; otherwise the folder goes under /tmp.
TempDir::TempDir() : TempDir(getenv("TMPDIR") && *getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") {}

TempDir::TempDir(const std::string& parent) {
    // mkdtemp replaces the six X's in place and creates the folder, so the buffer must be a
    // writable, zero-terminated copy; a failure aborts the whole run.
    std::string pattern = parent + "/fdk-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data())) abort();
    path_ = std::string(buffer.data()) + "/";
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool processEnded(int pid) {
    std::string folder = "/proc/" + std::to_string(pid) + "/";
    std::string stat = readFile(folder + "stat");
    // The command name in parentheses may itself hold ')', so the state is looked for after the
    // last one, as in ") Z"; a missing stat file reads as empty, so a process that is gone counts
    // as ended.
    size_t end = stat.rfind(')');
    if (end == std::string::npos) return true;
    if (stat.compare(end, 3, ") Z") != 0) return false;
    // Its first thread shows a zombie as soon as it has ended, while the others may still be ending (a
    // sanitizer's thread, say): until they have, its parent cannot collect it.
    std::error_code ec;
    // If the task folder cannot be listed, the count stays 0 and the zombie counts as ended.
    size_t threads = 0;
    for (fs::directory_iterator t(folder + "task", ec); !ec && t != fs::directory_iterator(); t.increment(ec))
        ++threads;
    return threads <= 1;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

int openDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    // When the folder cannot be opened, this gives -1.
    return n - 1; // the folder's own
}

std::set<pid_t> threadsNow() {
    std::set<pid_t> out;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.insert(pid_t(atoi(e->d_name)));
        closedir(d);
    }
    return out;
}

std::vector<std::string> secretsReference(const std::vector<std::string>& requests,
                                          const std::string& folder) {
    // Requests go one per line into `folder`requests; the script's standard output lands in
    // `folder`answers.
    std::string in = folder + "requests", out = folder + "answers";
    std::string all;
    for (const std::string& r : requests)
        all += r + "\n";
    writeFile(in, all);
    std::string command = "python3 " FDK_TESTS_DIR "base/fixtures/secrets_reference.py < " + in + " > " + out;
    // EXPECT_EQ marks the test failed but goes on, so the answers read next may be fewer than the
    // requests, or none.
    EXPECT_EQ(0, std::system(command.c_str())) << "python3 with the cryptography package is needed";
    std::vector<std::string> answers;
    std::string text = readFile(out);
    // Answers are the '\n'-ended lines of the output; a last piece without '\n' is not taken.
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        answers.push_back(text.substr(start, end - start));
    return answers;
}

std::vector<std::string> logLines(const std::string& path) {
    std::vector<std::string> lines;
    std::string all = readFile(path);
    size_t start = 0;
    while (start < all.size()) {
        // Only CR LF ends a line, and a lone '\n' stays inside it. For "a\r\nb" the lines are "a"
        // and "b"; for "a\r\n" only "a", since the loop stops once start reaches the end; an empty
        // file gives none.
        size_t end = all.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(all.substr(start));
            break;
        }
        lines.push_back(all.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

void LoggedTest::SetUp() {
    // dir is a member, so each test logs into its own fresh folder.
    setLogsFolder(dir.path().c_str());
}
void LoggedTest::TearDown() {
    // This runs before the fixture's dir is removed, so the log no longer points into that folder
    // when the folder goes.
    setLogsFolder("");
}

std::vector<std::string> LoggedTest::programLog() const {
    return logLines(dir.file("fdk.log"));
}
std::vector<std::string> LoggedTest::traceLog() const {
    return logLines(dir.file("fdk_terminal.log"));
}

std::vector<std::string> LoggedTest::internalErrors() const {
    // For a line such as "[stamp]  mod (  7): -- ERROR -- INTERNAL ERROR (3). text", this keeps
    // "mod:7": the module word and the digits in the parentheses, without their padding.
    static const std::regex report(
        R"(^\[[^\]]*\] +(\S+) \( *(\d+)\): -- ERROR -- INTERNAL ERROR \(\d+\)\. .*)");
    std::vector<std::string> found;
    for (const std::string& line : programLog()) {
        std::smatch m;
        if (std::regex_match(line, m, report)) found.push_back(m[1].str() + ":" + m[2].str());
    }
    return found;
}

platform::mailslot* fullMailslot(const char* name) {
    platform::mailslot* slot = platform::mailslotCreate(name, 128);
    // The writer is opened only when the slot was made; without a writer, the slot is returned
    // empty.
    platform::mailslotWriter* filler = slot ? platform::mailslotOpen(name) : nullptr;
    if (!filler) return slot;
    // One-byte messages go in until a send is refused, which leaves the queue full; the writer is
    // then closed, while the reader stays open for the test.
    while (platform::mailslotSend(filler, "x", 1, 0)) {
    }
    platform::mailslotCloseWriter(filler);
    return slot;
}

} // namespace fdktest
