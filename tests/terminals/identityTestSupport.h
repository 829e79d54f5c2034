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
#include <vector>

#include "MAC.h"
#include "installPaths.h"
#include "mailslot.h"
#include "platformRoot.h"
#include "registry.h"
#include "testsupport.h"
#include "toolProcess.h"
#include "waitUntil.h"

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

// The DHCP service's side of the address query: the boot-service simulator of tools/ as the DHCP
// service, in a process of its own, with its answer chosen by its options ("--leases 10.0.0.5,..."
// "--lease-reply-hex ...", "--no-lease-reply", "--lease-reply-after 2").
class dhcpServiceSim {
  public:
    explicit dhcpServiceSim(std::vector<std::string> answer, const std::string& platformRoot)
        : process("fdk_boot_service", withService(std::move(answer)), {{"FDK_PLATFORM_ROOT", platformRoot}}) {
        ready = process.waitForLine("ready");
    }
    bool running() const { return ready; }
    // The requests its mailslot received, as they came.
    std::vector<std::string> requests() {
        std::vector<std::string> out;
        for (const std::string& line : process.lines())
            if (line.compare(0, 9, "mailslot ") == 0) out.push_back(fromHex(line.substr(9)));
        return out;
    }
    // Waits until it has received `n` requests (its output comes a moment after the request).
    std::vector<std::string> requests(size_t n) {
        fdktest::waitUntil([&] { return requests().size() >= n; });
        return requests();
    }

    static std::string leaseOption(const std::vector<uint32_t>& addresses) {
        std::string list;
        for (uint32_t a : addresses) {
            char text[16];
            snprintf(text, sizeof text, "%u.%u.%u.%u", a & 0xFF, a >> 8 & 0xFF, a >> 16 & 0xFF, a >> 24);
            list += (list.empty() ? "" : ",") + std::string(text);
        }
        return list;
    }
    static std::string hex(const std::string& bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (char c : bytes) {
            out += digits[uint8_t(c) >> 4];
            out += digits[uint8_t(c) & 15];
        }
        return out;
    }

  private:
    static std::vector<std::string> withService(std::vector<std::string> answer) {
        answer.insert(answer.begin(), {"--service", "DHCP"});
        return answer;
    }
    static std::string fromHex(const std::string& hex) {
        std::string out;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
        return out;
    }

    fdktest::toolProcess process;
    bool ready = false;
};

} // namespace idtest
