// A test with an installation in its own folder: the folder table points at data/ there, with the
// everyone, dhcp and terminals folders created empty.
#pragma once

#include <filesystem>
#include <string>

#include "installPaths.h"
#include "nativePath.h"
#include "specTestSupport.h"
#include "testsupport.h"

class installedDataTest : public fdktest::LoggedTest {
  protected:
    void SetUp() override {
        fdktest::LoggedTest::SetUp();
        for (const char* folder : {"everyone", "dhcp", "terminals"})
            std::filesystem::create_directories(dir.path() + "data/" + folder);
        install = std::make_unique<spectest::installation>(dir.path());
        ASSERT_TRUE(install->loaded);
    }
    void TearDown() override {
        install.reset();
        fdktest::LoggedTest::TearDown();
    }
    // A file of the data folder, e.g. "everyone/default.fdk".
    std::string data(const std::string& name) const { return dir.path() + "data/" + name; }
    // Texts reported at level ERROR other than internal errors (see internalErrors()).
    std::vector<std::string> errorTexts() const {
        std::vector<std::string> out;
        for (const std::string& line : programLog()) {
            size_t at = line.find("-- ERROR -- ");
            if (at != std::string::npos && line.compare(at + 12, 14, "INTERNAL ERROR") != 0)
                out.push_back(line.substr(at + 12));
        }
        return out;
    }

    std::unique_ptr<spectest::installation> install;
};
