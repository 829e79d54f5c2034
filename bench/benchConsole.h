// What the console benchmarks share: file writing, and the console itself started in a network
// namespace of its own on an installation the benchmark wrote, its window messages run by hand, the
// installation removed at the end.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "appMessage.h"
#include "netGuard.h"
#include "platformRoot.h"
#include "programObjects.h"
#include "programStart.h"
#include "registry.h"
#include "window.h"

namespace bench {

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A configuration file's bytes: UTF-16LE after its byte order mark.
inline std::string utf16le(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t u : text) {
        bytes += char(u & 0xFF);
        bytes += char(u >> 8);
    }
    return bytes;
}

// The program folder's skin and fonts (linked to ours) and the data folder's empty folders of an
// installation under `root`.
inline void writeSkinAndFolders(const std::string& root) {
    namespace fs = std::filesystem;
    fs::create_directories(root + "prog/bin");
    fs::create_directories(root + "prog/docs/fonts");
    fs::create_directory_symlink(FDK_SKIN_DIR, root + "prog/bin/skin");
    const char* fonts[][2] = {{"DejaVuSansMono.ttf", "SourceCodePro-Regular.ttf"},
                              {"DejaVuSansMono-Bold.ttf", "SourceCodePro-Bold.ttf"},
                              {"DejaVuSans.ttf", "fontello.ttf"}};
    for (auto& f : fonts)
        fs::create_symlink(std::string(FDK_FONT_DIR) + "/" + f[0], root + "prog/docs/fonts/" + f[1]);
    for (const char* folder : {"everyone", "dhcp", "terminals", "templates", "connections", "keys", "logs"})
        fs::create_directories(root + "data/" + folder);
}

// The console on the installation under `root` (its platform/, prog and data folders).
class console {
  public:
    explicit console(std::string root) : root_(std::move(root)) {
        // The console broadcasts: never outside a network of its own.
        if (!platform::enterTestNetworkNamespace()) {
            std::fprintf(stderr, "no network namespace: run as root or with user namespaces\n");
            std::exit(2);
        }
        platform::setPlatformRoot(root_ + "platform/");
        initialiseProgramObjects();
        platform::regKey* key = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
        platform::regSetString(key, "Programs", (root_ + "prog").c_str());
        platform::regSetString(key, "Data", (root_ + "data").c_str());
        platform::regCloseKey(key);
        if (startProgram(platform::SW_SHOWNORMAL) != -1) std::abort();
        drain();
    }
    ~console() {
        platform::destroyWindow(mainWindowHandle);
        drain();
        std::filesystem::remove_all(root_);
    }
    console(const console&) = delete;
    console& operator=(const console&) = delete;

    // One window message: the engine frees what the last rebuild left behind, as after any user action.
    static void settle() { platform::sendMessage(mainWindowHandle, platform::WM_NULL, 0, 0); }
    static void drain() {
        platform::msg m;
        while (platform::peekMessage(m)) {
            platform::translateMessage(m);
            platform::dispatchMessage(m);
        }
    }

  private:
    std::string root_;
};

} // namespace bench
