// A console with an installation of its own for the boot-media tests: the folder table, the stored-secret
// settings, installed versions with boot files, registered terminals, a fixture disk tree whose devices
// are image files, the scripted desktop and services, and the wizard opened in a real window of the
// windowing layer and driven through the engine's input interface.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bootMediaTools.h"
#include "clock.h"
#include "diskFixture.h"
#include "engineInput.h"
#include "htmlayout.h"
#include "platformRoot.h"
#include "scriptedDesktop.h"
#include "serviceControl.h"
#include "testsupport.h"

namespace mediatest {

constexpr uint8_t testSeparator = 0x5A;
// Posted to the test's main window: the wizard is closed by its close box.
constexpr UINT closeWizardMessage = 0x8000 + 77;

// Elements under `scope`: the first match (null for none), every match, the option whose text is `text`.
HELEMENT firstMatch(HELEMENT scope, const std::string& css);
std::vector<HELEMENT> allMatches(HELEMENT scope, const std::string& css);
HELEMENT optionWithText(HELEMENT scope, const std::string& text);
// The element's text (an input's value), UTF-8; an attribute, empty when missing.
std::string textOf(HELEMENT he);
std::string attributeOf(HELEMENT he, const char* name);
HELEMENT rootOf(HWND hwnd);

// The hash the terminals compute: MD5(MD5(P), separator, P) over the first 16 bytes, in hex.
std::string expectedHash(const std::string& password);

class bootMediaTest : public fdktest::LoggedTest {
  protected:
    void SetUp() override;
    void TearDown() override;

  public:
    std::string prog(const std::string& name) const { return dir.path() + "prog/" + name; }
    std::string version(const std::string& name) const { return prog("tftpdroot/7.1.10/" + name); }
    std::string data(const std::string& name) const { return dir.path() + "data/" + name; }

    // A USB disk "sdz" of 64 MiB with one FAT32 partition sdz1, or a whole-disk FAT32 "sdy"; an SD card
    // "mmcblk0" with partition mmcblk0p1; a USB disk "sds" partitioned with GPT, FAT32 partition sds1.
    // Each returns the device's image file.
    std::string addPartitionedStick();
    std::string addGptStick();
    std::string addWholeDiskStick();
    std::string addSdCard();

    // The wizard in a window (the main window is a plain window of the test).
    HWND openWizard(bool raspberryPi);
    HELEMENT find(const std::string& css);
    bool click(const std::string& css);
    bool type(const std::string& css, const std::string& text);
    // The page the wizard shows (its state) and the panel the engine shows.
    int shownPage();
    std::string expandedPanel();
    // One tick of the disk timer.
    void tick();
    // The boxes shown since the last call, as "caption|text".
    std::vector<std::string> boxes();
    void runPosted();

    std::unique_ptr<fdktest::diskFixture> disks;
    bootMediaTools tools;
    std::unique_ptr<platform::scriptedDesktop> desktop;
    platform::scriptedServices services;
    std::unique_ptr<platform::VirtualClockScope> clock;
    HWND mainWindow = nullptr;
    size_t boxesSeen = 0;

  private:
    std::unique_ptr<platform::platformRootScope> rootScope;
};

} // namespace mediatest
