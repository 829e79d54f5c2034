// Helpers of the tools mode's tests: the console started on an installation of the test's own (with the
// stored-secret settings and scripted boot services), switched to the tools mode, and its pages driven
// through the engine's input interface.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../mainwindow/consoleTest.h"
#include "engineInput.h"
#include "logWindow.h"
#include "loggingRecord.h"
#include "mainPage.h"
#include "netInterfaces.h"
#include "registry.h"
#include "serviceControl.h"
#include "specTestSupport.h"
#include "utf.h"

namespace toolstest {

using consoletest::utf8;

// The installation values of these tests; no real installation uses them.
constexpr uint8_t testSeparator = 0x3A;
inline const uint8_t testSalt[8] = {0x9C, 0x41, 0x07, 0xE2, 0x5B, 0x10, 0xD3, 0x6F};
inline const char* const testPassphrase = "FixturePhrase15";

inline std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

class toolsTest : public consoletest::consoleTest {
  protected:
    void SetUp() override {
        consoleTest::SetUp();
        if (IsSkipped()) return;
        platform::regKey* key = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
        platform::regSetDwordValue(key, "PasswordHashSeparator", testSeparator);
        platform::regSetValue(key, "StoredSecretSalt", platform::REG_BINARY, testSalt, 8);
        platform::regSetString(key, "StoredSecretPassphrase", testPassphrase);
        platform::regCloseKey(key);
        services.administrator = true;
        platform::setServiceBackend(&services);
        logging_clearServiceLogs();
    }
    void TearDown() override {
        platform::setServiceBackend(nullptr);
        // The installation's passphrase is a secret, and no typed password is ever written down.
        for (const std::string& line : programLog()) {
            EXPECT_EQ(std::string::npos, line.find(testPassphrase)) << line;
            for (const std::string& p : typedPasswords)
                EXPECT_EQ(std::string::npos, line.find(p)) << line;
        }
        consoleTest::TearDown();
        for (const std::string& name : addedLinks)
            std::system(("ip link del " + name + " 2>/dev/null").c_str());
        // The log window went with the main window; a test that follows in this process makes its own.
        logWindowHandle = nullptr;
        logging_clearServiceLogs();
    }

    // Starts the console and opens the tools page of that list entry (its option id).
    void startOn(const char* entryId) {
        // A new program reads its interfaces afresh; the table of an earlier test in this process (which
        // the program reads once) would keep its order and lack this test's interfaces.
        buildInterfaceTable(interfaces);
        start();
        ASSERT_TRUE(engine::click(find("button#tools")));
        open(entryId);
    }
    void open(const char* entryId) {
        std::string css = std::string("widget#utility_widget option#") + entryId;
        HELEMENT option = find(css.c_str());
        ASSERT_NE(nullptr, option) << entryId;
        ASSERT_TRUE(engine::chooseOption(option)) << entryId;
        drain();
    }
    bool click(const char* css) {
        HELEMENT he = find(css);
        EXPECT_NE(nullptr, he) << css;
        bool done = he && engine::click(he);
        drain();
        return done;
    }
    bool type(const char* css, const std::string& text) {
        HELEMENT he = find(css);
        EXPECT_NE(nullptr, he) << css;
        return he && engine::replaceText(he, text);
    }
    // An element's own value or text.
    std::string textOf(const char* css) { return text(find(css)); }
    bool checked(const char* css) { return elementState(find(css)) & STATE_CHECKED; }
    bool disabled(const char* css) { return elementState(find(css)) & STATE_DISABLED; }
    // A style property as the element has it now (its style attribute and what code set).
    std::string styleOf(const char* css, const char* name) {
        const char16_t* value = nullptr;
        HTMLayoutGetStyleAttribute(find(css), name, &value);
        return value ? utf8(value) : std::string();
    }
    // The internal errors the tools pages reported.
    std::vector<std::string> utilityErrors() {
        std::vector<std::string> out;
        for (const std::string& e : internalErrors())
            if (e.rfind("utilities:", 0) == 0) out.push_back(e);
        return out;
    }
    // The page's HTML as the engine holds it.
    std::string page() { return html(find("div#utility_fill")); }

    void writeData(const std::string& name, const std::string& bytes) {
        fdktest::writeFile(data(name), bytes);
    }
    std::string readData(const std::string& name) { return fdktest::readFile(data(name)); }
    bool dataExists(const std::string& name) { return fdktest::fileExists(data(name)); }

    void machineValue(const char* name, const std::string& text) {
        platform::regKey* key = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
        platform::regSetString(key, name, text.c_str());
        platform::regCloseKey(key);
    }
    // A machine value as the 8-bit registry call reads it: its type and bytes; "missing" when absent.
    std::string machineBytes(const char* name, uint32_t* type = nullptr) {
        platform::regKey* key = platform::regOpenKey(platform::regRoot::localMachine, "Software\\Norvex");
        char buffer[2048];
        uint32_t size = sizeof buffer;
        bool found =
            key && platform::regQueryValueA(key, name, type, buffer, &size) == platform::regResult::ok;
        platform::regCloseKey(key);
        return found ? std::string(buffer, size) : std::string("missing");
    }

    // The lines of a boot service's log (1 TFTP, 2 DHCP, 3 HTTP, 4 HTTPS), as UTF-8.
    std::vector<std::string> serviceLog(int selector) {
        std::vector<std::string> out;
        const logBuffer& b = serviceLogs[selector - 1];
        for (uint32_t i = 0; i < b.count; ++i)
            out.push_back(utf8(std::u16string(b.lines[i]->text, b.lines[i]->length)));
        return out;
    }

    // Answers of the independent reference (Python's hashlib and cryptography), one per request.
    std::vector<std::string> reference(const std::vector<std::string>& requests) {
        return fdktest::secretsReference(requests, dir.path());
    }

    // Versions installed as the start-up scan finds them: the sample plug-in of each and PC boot files.
    void installVersions(std::initializer_list<const char*> versions) {
        for (const char* version : versions) {
            spectest::installPlugin(dir.path() + "prog/bin/", version, version);
            spectest::installBootFiles(dir.path() + "prog/tftpdroot/", version, true, false);
        }
    }

    // An interface in this test's network namespace (one end of a veth pair whose other end stays here
    // too) with its address, and with a gateway: a default route through it. Made before the console
    // starts, which reads the interfaces then.
    void addInterface(const std::string& name, const std::string& cidr, const std::string& gateway = "") {
        std::string command = "ip link add " + name + " type veth peer name " + name + "p && ip addr add " +
                              cidr + " dev " + name + " && ip link set " + name + "p up && ip link set " +
                              name + " up";
        if (!gateway.empty())
            command += " && ip route add default via " + gateway + " dev " + name + " metric " +
                       std::to_string(100 + addedLinks.size());
        addedLinks.push_back(name);
        ASSERT_EQ(0, std::system(command.c_str())) << command;
    }

    platform::scriptedServices services;
    std::vector<std::string> addedLinks;
    std::vector<std::string> typedPasswords; // texts the log must never hold
};

} // namespace toolstest
