// Helpers of the configuration model tests: a version parameter table of our own, a data folder made
// from a fixture, and the program-wide template and connection lists loaded from it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "CLSI.h"
#include "configFile.h"
#include "configTestSupport.h"
#include "installPaths.h"
#include "platformRoot.h"
#include "registry.h"
#include "textCompare.h"
#include "versionPluginInterface.h"

namespace modeltest {

// Accepts a value from a fixed list; an empty list accepts everything.
class listProcessor : public configOptionProcessor {
  public:
    explicit listProcessor(std::vector<std::u16string> accepted) : accepted(std::move(accepted)) {}
    void render(heapmem&, const badString&, bool) override {}
    void readValue(heapmem&, specElement&) override {}
    bool validate(const badString& value) override {
        if (accepted.empty()) return true;
        for (const std::u16string& a : accepted)
            if (a == value.c_str()) return true;
        return false;
    }
    void handleEvent(specEvent&) override {}

  private:
    std::vector<std::u16string> accepted;
};

inline listProcessor anyValue({});
inline listProcessor resolutions({u"auto", u"1024x768", u"1920x1080"});
inline listProcessor onOff({u"on", u"off"});

inline specParameter parameters[] = {
    {"resolution", u"auto", u"", &resolutions, specTerminalLevel | specConnectionLevel},
    {"refresh", u"60", u"", &anyValue, specTerminalLevel},
    {"bpp", u"32", u"", &anyValue, specTerminalLevel},
    {"usb", u"off", u"", &onOff, specTerminalLevel},
    {"Banner", u"", u"", &anyValue, specTerminalLevel},
    {"M2_display", u"", u"", &anyValue, specTerminalLevel},
    {"server", u"", u"", &anyValue, specConnectionLevel},
    {"displayName", u"", u"", &anyValue, specConnectionLevel},
};

inline specParameter* findParameter(const char* name) {
    for (specParameter& p : parameters)
        if (strEqualNoCase(p.name, name)) return &p;
    return nullptr;
}

inline const versionSpec testSpec = {
    "7.1.10",
    [] { return int(std::size(parameters)); },
    [](int i) { return i >= 0 && i < int(std::size(parameters)) ? &parameters[i] : nullptr; },
    findParameter,
};

// Resets the program-wide lists so every test starts from nothing.
inline void resetLists() {
    templatesList.clear();
    connectionsList.clear();
    generalPolicy.clear();
}

// A data folder in the test's temp folder, named in the registry and entered in the folder table.
// Fixture folders are copied in, so a load that sets a file aside touches only the copy.
class dataFolder {
  public:
    dataFolder(const std::string& root, const std::string& fixture)
        : data(root + "data/"), scope(root + "platform/") {
        std::filesystem::create_directories(data);
        for (const char* folder : {"templates", "connections", "everyone", "terminals"})
            std::filesystem::create_directories(data + folder);
        if (!fixture.empty())
            std::filesystem::copy(std::string(FDK_FIXTURES) + fixture, data,
                                  std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::overwrite_existing);
        platform::regKey* key = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
        platform::regSetString(key, "Programs", (root + "prog").c_str());
        platform::regSetString(key, "Data", (root + "data").c_str());
        platform::regCloseKey(key);
        installFolders.loaded = false;
        installFolders.load();
        setLogsFolder(root.c_str()); // the folder table points the log elsewhere
        resetLists();
    }
    ~dataFolder() {
        resetLists();
        installFolders.loaded = false;
    }

    // Loads the named templates and connections and the general policy as the start does.
    void loadLists(const std::vector<std::string>& templates, const std::vector<std::string>& connections) {
        for (const std::string& name : templates) {
            auto* file = new GUITemplatesFile(name.c_str());
            if (file->load())
                templatesList.append(file);
            else
                delete file;
        }
        for (const std::string& name : connections) {
            auto* file = new GUIConnectionsFile(name.c_str());
            if (file->load())
                insertConnectionSorted(file);
            else
                delete file;
        }
        generalPolicy.load();
    }

    std::string file(const std::string& relative) const { return data + relative; }
    std::u16string path(const std::string& relative) const { return cfgtest::wide(data + relative); }

    const std::string data;

  private:
    platform::platformRootScope scope;
};

inline std::vector<std::string> templateNames() {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < templatesList.count(); ++i)
        names.push_back(templatesList.at(i)->name);
    return names;
}

inline std::vector<cfgtest::pair> pairsOf(const optionList& list) {
    std::vector<cfgtest::pair> out;
    for (uint32_t i = 0; i < list.size(); ++i) {
        const optionRecord* item = list.items.items[i];
        out.emplace_back(std::string(item->key.text, item->key.length),
                         std::u16string(item->value.text, item->value.length));
    }
    return out;
}

inline std::u16string text(const strokaW& s) {
    return std::u16string(s.text, s.length);
}

inline std::string optionsText(const optionList& list) {
    std::string out;
    for (const cfgtest::pair& p : pairsOf(list))
        out += (out.empty() ? "" : ",") + p.first + "=" + toNativePath(p.second);
    return out;
}

// A compact picture of a configuration: own options, template names, then each monitor's screens
// ("H" for hidden) with their entries and correcting parameters.
inline std::string describe(const configFile& config) {
    std::string out = "opts[" + optionsText(config.options) + "]";
    if (config.templateNames.count) {
        out += " tmpl[";
        for (uint32_t i = 0; i < config.templateNames.count; ++i)
            out += (i ? "," : "") + std::string(config.templateNames.items[i]->text);
        out += "]";
    }
    for (bool second : {false, true}) {
        const screenList& screens = config.screensOf(second);
        if (second && !screens.count) continue;
        out += second ? " m2{" : " m1{";
        for (uint32_t i = 0; i < screens.count; ++i) {
            const configScreen* screen = screens.items[i];
            out += (i ? " | " : "") + std::string(screen->hidden ? "H[" : "[");
            for (uint32_t j = 0; j < screen->connections.count; ++j) {
                const configConnection* entry = screen->connections.items[j];
                out +=
                    (j ? " " : "") + std::string(entry->name.text) + "(" + optionsText(entry->options) + ")";
            }
            out += "]";
        }
        out += "}";
    }
    return out;
}

} // namespace modeltest
