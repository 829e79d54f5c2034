// Helpers shared by the plug-in tests: a page element the plug-ins can read and change, and an
// installation tree with the sample plug-ins from the build's tools folder.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "programLog.h"
#include "heapmem.h"
#include "installPaths.h"
#include "nativePath.h"
#include "platformRoot.h"
#include "registry.h"
#include "versionPlugins.h"
#include "testsupport.h"
#include "versionPluginInterface.h"

namespace spectest {

// A page as a flat map: what each selector finds. One object stands for the page and all its elements;
// `self` holds what the element itself (null or empty selector) answers.
class fakeElement : public specElement {
  public:
    std::map<std::string, std::u16string> values, texts, html;
    std::map<std::string, std::u16string> attributes; // "selector|name"
    fakeElement* page = this;

    bool getValue(const char* selector, char16_t* out, uint32_t capacity) override {
        return copyOut(values, key(selector), out, capacity);
    }
    bool setText(const char* selector, const char16_t* text) override {
        return store(texts, key(selector), text);
    }
    bool setHtml(const char* selector, const char16_t* content) override {
        return store(html, key(selector), content);
    }
    bool getAttribute(const char* selector, const char* name, char16_t* out, uint32_t capacity) override {
        return copyOut(attributes, key(selector) + "|" + name, out, capacity);
    }
    bool setAttribute(const char* selector, const char* name, const char16_t* value) override {
        attributes[key(selector) + "|" + name] = value;
        return true;
    }
    specElement& root() override { return *page; }

  private:
    static std::string key(const char* selector) { return selector && *selector ? selector : "self"; }
    static bool copyOut(const std::map<std::string, std::u16string>& from, const std::string& k,
                        char16_t* out, uint32_t capacity) {
        auto found = from.find(k);
        if (found == from.end() || capacity == 0) return false;
        size_t n = std::min<size_t>(found->second.size(), capacity - 1);
        found->second.copy(out, n);
        out[n] = 0;
        return true;
    }
    // Only selectors the test declared exist on the page.
    static bool store(std::map<std::string, std::u16string>& into, const std::string& k,
                      const char16_t* text) {
        if (!into.count(k)) return false;
        into[k] = text;
        return true;
    }
};

inline std::u16string text(const heapmem& buffer) {
    return std::u16string(reinterpret_cast<const char16_t*>(buffer.data));
}

// tools/spec-<name>.so of this build.
inline std::string samplePlugin(const std::string& name) {
    return std::string(FDK_TOOLS_DIR) + "spec-" + name + ".so";
}

// Copies (or hard-links, for many copies of one plug-in) a sample plug-in to <bin>/<folder>/spec.so.
inline void installPlugin(const std::string& bin, const std::string& folder, const std::string& sample,
                          bool link = false) {
    std::filesystem::create_directories(bin + folder);
    std::string target = bin + folder + "/spec.so";
    if (link)
        std::filesystem::create_hard_link(samplePlugin(sample), target);
    else
        std::filesystem::copy_file(samplePlugin(sample), target);
}

// Installs a sample plug-in and loads it as the start-up scan would.
inline void installAndLoad(const std::string& bin, const std::string& folder, const std::string& sample) {
    installPlugin(bin, folder, sample);
    loadVersionPlugin(fromNativePath(bin + folder + "/").c_str());
}

// Boot files of a version under the boot-files root: PC files (norvex.pxe and packages), the Pi folder.
inline void installBootFiles(const std::string& root, const std::string& folder, bool pc, bool pi) {
    std::filesystem::create_directories(root + folder);
    if (pc) {
        fdktest::writeFile(root + folder + "/norvex.pxe", "pxe");
        std::filesystem::create_directories(root + folder + "/packages");
    }
    if (pi) std::filesystem::create_directories(root + folder + "/pi2");
}

// An installation in the test's folder: the registry names prog/ and data/, and the folder table
// is loaded from it for the test's lifetime.
class installation {
  public:
    explicit installation(const std::string& root) : scope(root + "platform/") {
        platform::regKey* key = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
        platform::regSetString(key, "Programs", (root + "prog").c_str());
        platform::regSetString(key, "Data", (root + "data").c_str());
        platform::regCloseKey(key);
        installFolders.loaded = false;
        loaded = installFolders.load();
        setLogsFolder(root.c_str()); // the program log stays where the test reads it
    }
    ~installation() { installFolders.loaded = false; }
    std::string bin() const { return toNativePath(installFolders.folder(folderBin).text); }
    std::string bootFiles() const { return toNativePath(installFolders.folder(folderBootFiles).text); }
    bool loaded;

  private:
    platform::platformRootScope scope;
};

} // namespace spectest
