// Helpers shared by the configuration text tests.
#pragma once

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "nativePath.h"
#include "testsupport.h"
#include "textConfigFile.h"

namespace cfgtest {

using pair = std::pair<std::string, std::u16string>;

// Takes every line and keeps its key and value; refuses keys listed in refuseWithSpec while a spec
// is given, and keys in refuseAlways.
class recordingLoader : public CL {
  public:
    std::vector<pair> lines;
    std::vector<bool> withSpec;
    std::vector<std::string> refuseWithSpec, refuseAlways;

    bool onLine(const strokaA& key, const strokaW& value, const versionSpec* spec) override {
        std::string k(key.text, key.length);
        withSpec.push_back(spec != nullptr);
        for (const std::string& r : refuseAlways)
            if (r == k) return false;
        if (spec)
            for (const std::string& r : refuseWithSpec)
                if (r == k) return false;
        lines.emplace_back(k, std::u16string(value.text, value.length));
        return true;
    }
};

inline const versionSpec* someSpec() {
    static char placeholder;
    return reinterpret_cast<const versionSpec*>(&placeholder);
}

inline std::string utf16le(const std::u16string& text) {
    std::string out;
    for (char16_t u : text) {
        out += char(u & 0xFF);
        out += char(u >> 8);
    }
    return out;
}

inline std::u16string wide(const std::string& utf8) {
    return fromNativePath(utf8);
}

// Program log lines without their time stamp.
inline std::vector<std::string> withoutTime(const std::vector<std::string>& lines) {
    static const std::regex stamp(R"(^\[\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\] )");
    std::vector<std::string> out;
    for (const std::string& line : lines)
        out.push_back(std::regex_replace(line, stamp, ""));
    return out;
}

// A test with its own log folder; messages() are the program log lines other than internal error
// reports, without their time stamps.
class loggedConfigTest : public fdktest::LoggedTest {
  protected:
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const std::string& line : withoutTime(programLog()))
            if (line.find("-- ERROR --") == std::string::npos) out.push_back(line);
        return out;
    }
};

} // namespace cfgtest
