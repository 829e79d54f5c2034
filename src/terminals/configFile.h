// A terminal's configuration as its config.fdk holds it: the terminal's own options, the names of
// the templates it inherits, and up to 4 screens on each of two monitors, each screen holding up to
// 42 connection entries with their correcting parameters.
#pragma once

#include <cstdint>

#include "configSaver.h"
#include "nameList.h"
#include "nvvector.h"
#include "optionList.h"
#include "stroka.h"
#include "textConfigFile.h"

class GUIConnectionsFile;

constexpr uint32_t screensPerMonitor = 4;
constexpr uint32_t connectionsPerScreen = 42;

// A list that owns its items and copies them deeply (each item copy-constructed).
template <typename T, uint32_t N> class deepList : public nvvector<T*, N> {
  public:
    deepList() = default;
    deepList(const deepList& other) : nvvector<T*, N>() { assign(other); }
    deepList& operator=(const deepList& other) {
        assign(other);
        return *this;
    }
    ~deepList() { this->clearItems(); }
    void assign(const deepList& other) {
        if (&other == this) return;
        this->clearItems();
        for (uint32_t i = 0; i < other.count; ++i)
            if (other.items[i]) this->items[this->count++] = new T(*other.items[i]);
    }
};

// Adds an owned item; a full list keeps its items, and the new one is freed (null returned).
template <typename L, typename T> T* pushOwned(L& list, T* item) {
    if (list.push(item)) return item;
    delete item;
    return nullptr;
}

// One connection entry of a screen: the connection file it names and the parameters that correct
// that file's parameters for this terminal.
class configConnection {
  public:
    strokaA name;
    GUIConnectionsFile* file; // bound by name; shared, not owned
    optionList options;

    configConnection();
    // The name keeps the low byte of each unit.
    explicit configConnection(const char16_t* name);
    configConnection(const configConnection& other);
    configConnection& operator=(const configConnection&) = delete;

    // The entry's own correcting parameter, else the bound file's parameter.
    optionRecord* findOption(const char* key) const;
    // Its own "displayName", else the bound file's display name, else its name, else "Connection".
    strokaW displayName() const;
    void setOptions(const optionList& list) { options.assign(list); }
    void clear();
    // connectionFileOk is false when the bound file fails the check; the correcting parameters that
    // fail go to offenders. True when both pass.
    bool checkVersion(const versionSpec* spec, bool& connectionFileOk, parameterTriple& offenders) const;
};

// The entries of one screen; owns them and copies deeply.
using connectionList = deepList<configConnection, connectionsPerScreen>;

class configScreen {
  public:
    connectionList connections;
    bool hidden = false;

    configScreen() = default;
    configScreen(const configScreen& other) = default;
    configScreen& operator=(const configScreen& other) = default;
};

// The screens of one monitor; owns them and copies deeply.
using screenList = deepList<configScreen, screensPerMonitor>;

class configFile : public CL, public CS {
  public:
    optionList options; // the terminal's own parameters, mask 1
    nameList templateNames;
    screenList screens;  // first monitor
    screenList screens2; // second monitor
    bool inScreens;      // while reading: the screens section has begun
    bool monitor2;       // while reading: entries and their parameters go to the second monitor

    // One empty first-monitor screen and nothing else.
    configFile();
    configFile(const configFile& other);
    configFile& operator=(const configFile& other) {
        assign(other);
        return *this;
    }
    void assign(const configFile& other);
    ~configFile() override = default;

    // One line of config.fdk: a parameter (placed by its level when the version's parameter table knows it)
    // or a keyword.
    bool onLine(const strokaA& key, const strokaW& value, const versionSpec* spec) override;

    screenList& screensOf(bool second) { return second ? screens2 : screens; }
    const screenList& screensOf(bool second) const { return second ? screens2 : screens; }
    // Null when i is negative or not below the monitor's screen count.
    configScreen* screenAt(int i, bool second) const;
    // Screen i (0 to 3) becomes a copy of screen; empty screens are added in front as needed.
    bool setScreen(int i, const configScreen& screen, bool second);

    // The first monitor gets a screen when it has none; every screen without an entry gets an empty one.
    void ensureScreens();
    bool addScreen(bool second);
    bool removeLastScreen(bool second);
    // No entry, or one entry without a bound file and without correcting parameters.
    bool isScreenEmpty(int index, bool second) const;
    bool isScreenHidden(int index, bool second) const;
    bool setScreenHidden(int index, bool hidden, bool second);
    bool screenHasSeveralConnections(int index, bool second) const;

    // Both indexes -1: the global options become a copy of list; else that entry's correcting
    // parameters do.
    bool setOptionsAt(const optionList& list, int screen, int entry, bool second);

    // Merges the general policy and the named templates into the own options and the connection
    // files into their entries, so the configuration needs neither. On failure nothing changes.
    bool flatten();
    // Writes config.fdk; the old file stays when anything cannot be written as it is.
    bool save(const char16_t* path);

  private:
    configConnection* currentEntry();
    bool parseScreenTail(const strokaW& value, bool second, int badTailLine);
    bool flattenEntries(bool second);
};

// Parameters of the connection file of that name (ASCII case ignored), or null.
optionList* findConnectionOptionsByName(const char* name);
