// Shared test helpers: a private temporary folder per test with the program log pointed into it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {
struct mailslot;
}

namespace fdktest {

// Creates a fresh folder under $TMPDIR and removes it (without following links) on destruction.
class TempDir {
  public:
    TempDir();
    // Made in `parent` instead of the temporary folder (an absolute folder without a trailing '/').
    explicit TempDir(const std::string& parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // The folder, ending in '/'.
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + name; }

  private:
    std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);

// Answers of the independent reference of the password hash and the stored-secret cipher (Python's
// hashlib and cryptography, tests/base/fixtures/secrets_reference.py), one per request; the request and
// answer files go to `folder`. A failed run is a test failure.
std::vector<std::string> secretsReference(const std::vector<std::string>& requests,
                                          const std::string& folder);

// Descriptors the process has open.
int openDescriptors();
// The ids of the threads the process runs now.
std::set<pid_t> threadsNow();

// Whether the process has ended: gone, or a zombie nobody collected (all its threads ended, so that
// its parent can collect it).
bool processEnded(int pid);

// A reader of the mailslot `name` that takes nothing, its queue already full: a boot service that runs
// but is stuck. Null when it cannot be made; mailslotClose lets it go.
platform::mailslot* fullMailslot(const char* name);

// Sets an environment variable (unsets it for nullopt) for a scope, then puts back what was there.
class variableScope {
  public:
    variableScope(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        set(value);
    }
    ~variableScope() { set(old_); }
    void set(const std::optional<std::string>& value) {
        if (value)
            setenv(name_, value->c_str(), 1);
        else
            unsetenv(name_);
    }
    variableScope(const variableScope&) = delete;
    variableScope& operator=(const variableScope&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Lines of a log file without their CR LF.
std::vector<std::string> logLines(const std::string& path);

// A test whose program log goes to a private folder; logLines() reads fdk.log back.
class LoggedTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::vector<std::string> programLog() const;
    std::vector<std::string> traceLog() const;
    // The "(line): -- ERROR -- INTERNAL ERROR" reports of fdk.log as "module:line".
    std::vector<std::string> internalErrors() const;
    TempDir dir;
};

} // namespace fdktest
