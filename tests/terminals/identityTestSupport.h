// Helpers of the identity tests: a data folder of the test's own with the folder table pointing at
// it, fixture terminal folders copied in, the trace log without time stamps, and a stand-in for the
// DHCP service's side of the address query.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "MAC.h"
#include "installPaths.h"
#include "mailslot.h"
#include "platformRoot.h"
#include "registry.h"
#include "testsupport.h"

namespace idtest {

inline MAC macOf(const char* text) {
    MAC mac;
    mac.macFromTextColonA(text);
    return mac;
}

inline std::string narrow(const char16_t* text) {
    std::string out;
    for (; *text; ++text)
        out += char(*text);
    return out;
}

// A test with its own data folder (data/terminals, data/dhcp), platform root and logs.
class identityTest : public fdktest::LoggedTest {
  protected:
    void SetUp() override {
        LoggedTest::SetUp();
        data = dir.path() + "data/";
        std::filesystem::create_directories(data + "terminals");
        std::filesystem::create_directories(data + "dhcp");
        platform::setPlatformRoot(dir.path() + "platform/");
        platform::regKey* key = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
        platform::regSetString(key, "Programs", (dir.path() + "prog").c_str());
        platform::regSetString(key, "Data", (dir.path() + "data").c_str());
        platform::regCloseKey(key);
        installFolders.loaded = false;
        installFolders.load();
        setLogsFolder(dir.path().c_str()); // the folder table points the logs elsewhere
    }
    void TearDown() override {
        installFolders.loaded = false;
        platform::setPlatformRoot("");
        LoggedTest::TearDown();
    }

    // Copies fixtures/identity/<part> into the data folder.
    void useFixture(const std::string& part) {
        std::filesystem::copy(std::string(FDK_FIXTURES) + "identity/" + part, data + part,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    }

    std::string folderOf(const char* macText) const {
        std::string name = macText;
        for (char& c : name)
            if (c == ':') c = '.';
        return data + "terminals/" + name + "/";
    }

    // Trace lines without their "[dd.mm.yyyy hh:mm:ss] " stamp.
    std::vector<std::string> traces() const {
        std::vector<std::string> lines;
        for (const std::string& line : traceLog())
            lines.push_back(line.size() >= 22 ? line.substr(22) : line);
        return lines;
    }
    // Program log lines without their stamp.
    std::vector<std::string> messages() const {
        std::vector<std::string> lines;
        for (const std::string& line : programLog())
            lines.push_back(line.size() >= 22 ? line.substr(22) : line);
        return lines;
    }

    std::string data;
};

// The DHCP service's side of the address query: it reads requests on its mailslot and answers each
// with what `answer` gives for it (nothing when it gives no value).
class dhcpServiceStandIn {
  public:
    using answerFn = std::function<std::optional<std::string>(const std::string& request)>;

    explicit dhcpServiceStandIn(answerFn answer) : answer(std::move(answer)) {
        slot = platform::mailslotCreate("\\\\.\\mailslot\\NVDHCPLogging", 512);
        if (slot) reader = std::thread([this] { serve(); });
    }
    ~dhcpServiceStandIn() {
        stop = true;
        if (reader.joinable()) reader.join();
        platform::mailslotClose(slot);
    }
    dhcpServiceStandIn(const dhcpServiceStandIn&) = delete;
    dhcpServiceStandIn& operator=(const dhcpServiceStandIn&) = delete;

    bool running() const { return slot != nullptr; }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> guard(lock);
        return seen;
    }

    // The reply the service gives: the addresses in network order and a 0 entry.
    static std::string leaseList(const std::vector<uint32_t>& addresses) {
        std::string bytes;
        for (uint32_t a : addresses)
            bytes.append(reinterpret_cast<const char*>(&a), 4);
        bytes.append(4, '\0');
        return bytes;
    }

  private:
    void serve() {
        while (!stop) {
            char message[512];
            int n = platform::mailslotRead(slot, message, sizeof message, 50);
            if (n < 0) continue;
            std::string request(message, size_t(n));
            {
                std::lock_guard<std::mutex> guard(lock);
                seen.push_back(request);
            }
            if (request.size() < 2 || request[0] != '7') continue;
            std::optional<std::string> reply = answer(request);
            if (reply) platform::mailslotWrite(request.c_str() + 1, reply->data(), uint32_t(reply->size()));
        }
    }

    answerFn answer;
    platform::mailslot* slot = nullptr;
    std::thread reader;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::vector<std::string> seen;
};

} // namespace idtest
