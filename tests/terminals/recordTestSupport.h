// Helpers of the terminal record, registry and start-up load tests: a fresh program state and an
// installation of the test's own, terminal folders written file by file, and short pictures of the
// registry's lists.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "identityTestSupport.h"
#include "installedDataTest.h"
#include "ipv4.h"
#include "programObjects.h"
#include "terminal.h"
#include "terminalRegistry.h"

namespace rectest {

using idtest::macOf;

inline uint32_t ipOf(const char* text) {
    uint32_t ip = 0;
    ipFromTextA(text, &ip);
    return ip;
}

inline std::string utf16le(const std::u16string& text, bool mark = true) {
    std::string bytes = mark ? "\xFF\xFE" : "";
    for (char16_t u : text) {
        bytes += char(u & 0xFF);
        bytes += char(u >> 8);
    }
    return bytes;
}

inline std::u16string wide(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}

// "5E" for 00:1A:2B:3C:4D:5E: the last byte names a test terminal well enough.
inline std::string lastByte(const terminal* t) {
    char text[3];
    snprintf(text, sizeof text, "%02X", t->mac.bytes[5]);
    return text;
}

inline std::string describe(const terminalList& list) {
    std::string out;
    for (uint32_t i = 0; i < list.count; ++i)
        out += (i ? " " : "") + lastByte(list.items[i]);
    return out;
}

// A program started afresh with an installation in the test's folder; records left in the registry
// are destroyed at the end.
class recordTest : public installedDataTest {
  protected:
    void SetUp() override {
        initialiseProgramObjects();
        installedDataTest::SetUp();
        for (const char* folder : {"templates", "connections", "keys"})
            std::filesystem::create_directories(data(folder));
    }
    void TearDown() override {
        initialiseProgramObjects();
        installedDataTest::TearDown();
    }

    // data/terminals/<MAC with dots>/ and a file in it.
    std::string folderOf(const char* macText) const {
        std::string name = macText;
        for (char& c : name)
            if (c == ':') c = '.';
        return data("terminals/" + name + "/");
    }
    void writeTerminalFile(const char* macText, const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories(folderOf(macText));
        fdktest::writeFile(folderOf(macText) + name, bytes);
    }

    // A registered record with the fields a list shows.
    terminal* add(const char* macText, uint32_t ip = 0, const char* host = "",
                  const char16_t* comment = u"") {
        terminal* t = new terminal(macOf(macText), ip, host, comment);
        if (!addTerminalRecord(t)) {
            delete t;
            return nullptr;
        }
        return t;
    }
};

} // namespace rectest
