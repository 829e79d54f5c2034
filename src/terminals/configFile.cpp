/*
 * Parses a terminal configuration line by line into its own options, its template names and the
 * screens of two monitors, each screen holding connection entries with their correcting
 * parameters. It also merges those layers into one file (flatten) and writes the whole
 * configuration back in the order a load expects. onLine depends on the order of the lines through
 * two flags: inScreens sends unknown and connection-level keys to the current entry, and monitor2
 * makes later screen and entry lines go to the second monitor. currentEntry and parseScreenTail
 * both work on the last screen of the monitor being read.
 */
#include "configFile.h"

#include "CLSI.h"
#include "programLog.h"
#include "textCompare.h"
#include "textTokens.h"
#include "versionPluginInterface.h"

// ---- Connection entries and screens

configConnection::configConnection() : file(nullptr), options(sectionConnection) {}

// The name is stored narrow, converted by assignFromWide; the entry stays unbound (file null)
// until connections are resolved.
configConnection::configConnection(const char16_t* wideName) : configConnection() {
    name.assignFromWide(wideName, strokaW::lengthOf(wideName));
}

// The copy points at the same connection file as the original.
configConnection::configConnection(const configConnection& other)
    : name(other.name), file(other.file), options(other.options) {}

// The entry's own correcting parameter comes first, then the bound file's; null when neither has
// the key or no file is bound.
optionRecord* configConnection::findOption(const char* key) const {
    if (optionRecord* own = options.find(key)) return own;
    return file ? file->find(key) : nullptr;
}

// An own displayName that is empty falls through to the bound file, then the entry's name, then
// the fixed text "Connection".
strokaW configConnection::displayName() const {
    const optionRecord* own = options.find("displayName");
    if (own && !own->value.empty()) return own->value;
    if (file) return file->displayName();
    if (!name.empty()) return strokaW::fromNarrowStroka(name);
    return strokaW(u"Connection");
}

// The file binding is left as it was; only the correcting parameters and the name are emptied.
void configConnection::clear() {
    options.clear();
    name.clear();
}

// ---- The configuration

configFile::configFile() : options(sectionTerminal), inScreens(false), monitor2(false) {
    // A configuration starts with one screen on the first monitor: a "first" line needs exactly
    // that one, and currentEntry needs a screen to exist.
    pushOwned(screens, new configScreen);
}

// The bases CL and CS are constructed fresh rather than copied from other.
configFile::configFile(const configFile& other)
    : CL(), CS(), options(other.options), templateNames(other.templateNames), screens(other.screens),
      screens2(other.screens2), inScreens(other.inScreens), monitor2(other.monitor2) {}

// Self-assignment returns at once; otherwise each list is assigned into, not replaced.
void configFile::assign(const configFile& other) {
    if (&other == this) return;
    options.assign(other.options);
    templateNames.assign(other.templateNames);
    screens.assign(other.screens);
    screens2.assign(other.screens2);
    inScreens = other.inScreens;
    monitor2 = other.monitor2;
}

// Works on the last screen of the monitor being read. A screen without entries gets one unnamed
// entry, so correcting parameters that come before any "connection" line still have a home.
configConnection* configFile::currentEntry() {
    screenList& list = screensOf(monitor2);
    configScreen* screen = list.count ? list.items[list.count - 1] : nullptr;
    if (!screen) {
        internalError("configFile", 156);
        return nullptr;
    }
    connectionList& entries = screen->connections;
    if (!entries.count) return pushOwned(entries, new configConnection);
    return entries.items[entries.count - 1];
}

// "screen", blanks, then "hidden" any number of times without blanks between them.
bool configFile::parseScreenTail(const strokaW& value, bool second, int badTailLine) {
    // The screen just pushed by "next" or "M2_next", or the starting screen for "first".
    screenList& list = screensOf(second);
    configScreen* screen = list.count ? list.items[list.count - 1] : nullptr;
    if (!screen) {
        internalError("configFile", second ? 106 : 104);
        internalError("configFile", badTailLine);
        return false;
    }
    const char16_t* cursor = value.text;
    // The whole value must be used up: "screen", then "hidden" matched again and again, each match
    // setting the flag. Leftover text fails with code 112 and then the caller's line code.
    if (matchKeywordNoCase(&cursor, "screen")) {
        cursor = skipBlanks(cursor);
        while (*cursor && matchKeywordNoCase(&cursor, "hidden"))
            screen->hidden = true;
        if (!*cursor) return true;
    }
    internalError("configFile", 112);
    internalError("configFile", badTailLine);
    return false;
}

// A key the version knows is stored under its spec name. A connection-level key goes to the
// current entry once screens have begun. Any other key must be terminal-level: a connection-only
// key before the screens fails with 191.
bool configFile::onLine(const strokaA& key, const strokaW& value, const versionSpec* spec) {
    if (const specParameter* parameter = spec ? spec->find(key.text) : nullptr) {
        // Stored under the version's own spelling of the name.
        if ((parameter->flags & specConnectionLevel) && inScreens) {
            configConnection* entry = currentEntry();
            return entry && entry->options.set(parameter->name, value, spec);
        }
        if (!(parameter->flags & specTerminalLevel)) {
            internalError("configFile", 191);
            return false;
        }
        return options.set(parameter->name, value, spec);
    }

    // Template names keep the order of their lines; flatten merges them in that order, so a later
    // template's values win.
    if (strEqualNoCase(key.text, "template")) {
        if (value.empty()) {
            internalError("configFile", 199);
            return false;
        }
        strokaA* name = new strokaA;
        name->assignFromWide(value.text, value.length);
        return pushOwned(templateNames, name) != nullptr;
    }
    // Allowed only while the first monitor has just its starting screen. It does not set
    // inScreens, so unknown keys after it still go to the own options until a "connection" line.
    if (strEqualNoCase(key.text, "first")) {
        if (screens.count != 1) {
            internalError("configFile", 212);
            return false;
        }
        return parseScreenTail(value, false, 213);
    }
    // The limit is screensPerMonitor, and a previous screen must exist; the new screen is pushed
    // before its tail is checked.
    if (strEqualNoCase(key.text, "next")) {
        if (screens.count >= screensPerMonitor) {
            internalError("configFile", 220);
            return false;
        }
        if (!screens.count) {
            internalError("configFile", 221);
            return false;
        }
        pushOwned(screens, new configScreen);
        inScreens = true;
        return parseScreenTail(value, false, 223);
    }
    // After "M2_next" the entry goes to the last second-monitor screen. Only on the first monitor
    // does this line turn inScreens on, because "M2_next" already did that on the second.
    if (strEqualNoCase(key.text, "connection")) {
        if (!monitor2 && !screens.count) {
            internalError("configFile", 235);
            return false;
        }
        screenList& list = screensOf(monitor2);
        configScreen* screen = list.count ? list.items[list.count - 1] : nullptr;
        if (!screen) {
            internalError("configFile", 235);
            return false;
        }
        configConnection* entry = new configConnection;
        entry->name.assignFromWide(value.text, value.length);
        // A 43rd entry is not kept; its parameters must not land in the 42nd, so the line fails.
        if (!pushOwned(screen->connections, entry)) return false;
        if (!monitor2) inScreens = true;
        return true;
    }
    // From here on monitor2 stays true, so every later "connection" line and every entry-level key
    // goes to screens2.
    if (strEqualNoCase(key.text, "M2_next")) {
        if (screens2.count >= screensPerMonitor) {
            internalError("configFile", 252);
            return false;
        }
        pushOwned(screens2, new configScreen);
        inScreens = true;
        monitor2 = true;
        return parseScreenTail(value, true, 254);
    }

    // A key the version does not know stays where it stands: with the global options before the
    // screens section, with the current entry after it.
    if (spec) return false;
    // Only without a spec: inScreens decides whether the key lands in the own options or in the
    // current entry.
    if (!inScreens) return options.set(key.text, value, nullptr);
    configConnection* entry = currentEntry();
    return entry && entry->options.set(key.text, value, nullptr);
}

// Null for a negative index or one at or past the count.
configScreen* configFile::screenAt(int i, bool second) const {
    const screenList& list = screensOf(second);
    if (i < 0 || uint32_t(i) >= list.count) return nullptr;
    return list.items[i];
}

// The list is grown with empty screens up to i before the copy. Example: with 1 screen and i = 3,
// three screens are pushed and the fourth one (index 3) receives the copy.
bool configFile::setScreen(int i, const configScreen& screen, bool second) {
    if (i < 0 || i >= int(screensPerMonitor)) {
        internalError("configFile", 243);
        return false;
    }
    screenList& list = screensOf(second);
    while (list.count <= uint32_t(i))
        if (!pushOwned(list, new configScreen)) return false;
    *list.items[i] = screen;
    return true;
}

// Gives every screen of both monitors at least one entry, the same shape save writes and a load
// reads back.
void configFile::ensureScreens() {
    if (!screens.count) pushOwned(screens, new configScreen);
    for (screenList* list : {&screens, &screens2})
        for (uint32_t i = 0; i < list->count; ++i)
            if (list->items[i] && !list->items[i]->connections.count)
                pushOwned(list->items[i]->connections, new configConnection);
}

bool configFile::addScreen(bool second) {
    return pushOwned(screensOf(second), new configScreen) != nullptr;
}

// With no screens, count - 1 wraps to the largest index, and erase refuses it.
bool configFile::removeLastScreen(bool second) {
    screenList& list = screensOf(second);
    return list.erase(list.count - 1); // an empty list is reported by erase
}

// A single entry counts as empty when it has no bound file and no correcting parameters; its name
// is not looked at.
bool configFile::isScreenEmpty(int index, bool second) const {
    const screenList& list = screensOf(second);
    if (index < 0 || uint32_t(index) >= list.count) {
        internalError("configFile", 267);
        return false;
    }
    const configScreen* screen = list.items[index];
    if (!screen) {
        internalError("configFile", 268);
        return false;
    }
    const connectionList& entries = screen->connections;
    if (!entries.count) return true;
    const configConnection* only = entries.items[0];
    return entries.count == 1 && (!only || (!only->file && !only->options.size()));
}

bool configFile::isScreenHidden(int index, bool second) const {
    if (index < 0 || index >= int(screensPerMonitor)) {
        internalError("configFile", 151);
        return false;
    }
    const configScreen* screen = const_cast<screenList&>(screensOf(second)).at(uint32_t(index));
    return screen && screen->hidden;
}

bool configFile::setScreenHidden(int index, bool hidden, bool second) {
    if (index < 0 || index >= int(screensPerMonitor)) {
        internalError("configFile", 157);
        return false;
    }
    configScreen* screen = screensOf(second).at(uint32_t(index));
    if (!screen) return false;
    screen->hidden = hidden;
    return true;
}

bool configFile::screenHasSeveralConnections(int index, bool second) const {
    if (index < 0 || index >= int(screensPerMonitor)) {
        internalError("configFile", 171);
        return false;
    }
    const configScreen* screen = const_cast<screenList&>(screensOf(second)).at(uint32_t(index));
    return screen && screen->connections.count > 1;
}

// Both -1 means the own options. A negative screen or entry becomes a huge unsigned value and
// fails the range check: screen -1 with entry 0 gives error 532.
bool configFile::setOptionsAt(const optionList& list, int screen, int entry, bool second) {
    if (screen == -1 && entry == -1) return options.assign(list);
    const screenList& screenItems = screensOf(second);
    if (uint32_t(screen) >= screenItems.count) {
        internalError("configFile", 532);
        return false;
    }
    configScreen* target = screenItems.items[screen];
    if (!target) {
        internalError("configFile", 533);
        return false;
    }
    if (uint32_t(entry) >= target->connections.count) {
        internalError("configFile", 534);
        return false;
    }
    configConnection* connection = target->connections.items[entry];
    if (!connection) {
        internalError("configFile", 537);
        return false;
    }
    return connection->options.assign(list);
}

// ---- Flatten

bool configFile::flattenEntries(bool second) {
    // An entry whose name finds a connection file gets that file's options with its own parameters
    // merged over them. An entry with no such file is skipped unchanged, and the file binding is
    // kept.
    screenList& list = screensOf(second);
    for (uint32_t i = 0; i < list.count; ++i) {
        configScreen* screen = list.items[i];
        if (!screen) {
            internalError("configFile", 332);
            return false;
        }
        for (uint32_t j = 0; j < screen->connections.count; ++j) {
            configConnection* entry = screen->connections.items[j];
            if (!entry) {
                internalError("configFile", 340);
                return false;
            }
            const GUIConnectionsFile* connection = findConnectionByName(entry->name.text);
            if (!connection) continue;
            optionList corrected(sectionConnection);
            if (!corrected.assign(*connection) || !corrected.merge(entry->options)) return false;
            entry->options.assign(corrected);
        }
    }
    return true;
}

// The layers are merged in order: general policy, each template in turn, then the own options,
// each later one overriding. A template that cannot be found fails before anything changes. A
// failed merge is remembered while the other layers are still merged.
bool configFile::flatten() {
    optionList merged(options.mask);
    bool stored = merged.merge(generalPolicy);
    for (uint32_t i = 0; i < templateNames.count; ++i) {
        const GUITemplatesFile* found = findTemplateByName(templateNames.items[i]->text);
        if (!found) {
            internalError("configFile", 378);
            return false;
        }
        stored = merged.merge(*found) && stored;
    }
    // Own values win; keys keep the place where they first appeared.
    if (!merged.merge(options) || !stored) return false;

    // Worked on a copy, so a failure leaves the configuration as it was.
    configFile work(*this);
    // The templates' values now sit in the own options, so the names are dropped and a later load
    // does not apply them twice.
    work.templateNames.clearItems();
    work.options.assign(merged);
    if (!work.flattenEntries(false)) {
        internalError("configFile", 393);
        return false;
    }
    if (!work.flattenEntries(true)) {
        internalError("configFile", 394);
        return false;
    }
    assign(work);
    return true;
}

// ---- Save

namespace {

bool writeText(configSaveFile& file, const char16_t* path, const char16_t* text) {
    return CS::writeConfigLine(strokaW(text), file, path);
}

// keyword + " " + name + CR LF, refused like a value that would not read back.
bool writeNameLine(configSaveFile& file, const char16_t* path, const char* keyword, const strokaA& name) {
    strokaW value;
    value.appendNarrow(reinterpret_cast<const unsigned char*>(name.text), name.length);
    return CS::writeKeywordLine(keyword, value, file, path);
}

// Example: keyword "next screen" with hidden set writes "next screen hidden" and CR LF.
bool writeScreenLine(configSaveFile& file, const char16_t* path, const char16_t* keyword, bool hidden) {
    strokaW line(keyword);
    if (hidden) line.appendZ(u" hidden");
    line.append(u"\r\n", 2);
    return CS::writeConfigLine(line, file, path);
}

bool writeEntries(configSaveFile& file, const char16_t* path, const configScreen& screen) {
    for (uint32_t j = 0; j < screen.connections.count; ++j) {
        const configConnection* entry = screen.connections.items[j];
        if (!entry) continue;
        if (!writeNameLine(file, path, "connection", entry->name) || !entry->options.save(file, path))
            return false;
    }
    return true;
}

} // namespace

// The first monitor must have a screen, which a load would otherwise create. Adding missing
// entries changes the configuration itself, not only the saved text.
bool configFile::save(const char16_t* path) {
    if (!screens.count) {
        internalError("configFile", 426);
        return false;
    }
    // Screens of both monitors are written with at least one entry: that is how they read back, so
    // a saved file stays the same through every later load and save.
    for (screenList* list : {&screens, &screens2})
        for (uint32_t i = 0; i < list->count; ++i)
            if (list->items[i] && !list->items[i]->connections.count)
                pushOwned(list->items[i]->connections, new configConnection);

    // When the file cannot be opened, nothing is written and the result is false.
    std::unique_ptr<configSaveFile> file = openForSave(path);
    if (!file) return false;
    // The byte-order mark comes first, then the own options and the template lines, before any
    // screen line; a load reads them back the same way because inScreens is still false at that
    // point.
    if (!writeText(*file, path, u"\xFEFF") || !options.save(*file, path)) return false;
    for (uint32_t i = 0; i < templateNames.count; ++i)
        if (!writeNameLine(*file, path, "template", *templateNames.items[i])) return false;
    for (uint32_t i = 0; i < screens.count; ++i) {
        const configScreen* screen = screens.items[i];
        if (!screen) continue;
        // The first screen already exists on load, so its line is written only to carry "hidden".
        // Each further screen needs its "next screen" line to be created.
        if (i == 0 ? screen->hidden && !writeText(*file, path, u"first screen hidden\r\n")
                   : !writeScreenLine(*file, path, u"next screen", screen->hidden))
            return false;
        if (!writeEntries(*file, path, *screen)) return false;
    }
    for (uint32_t i = 0; i < screens2.count; ++i) {
        const configScreen* screen = screens2.items[i];
        if (!screen) continue;
        if (!writeScreenLine(*file, path, u"M2_next screen", screen->hidden) ||
            !writeEntries(*file, path, *screen))
            return false;
    }
    return closeSave(*file, path);
}

// The connection file found by name, seen as its option list; null when no file has that name.
optionList* findConnectionOptionsByName(const char* name) {
    return findConnectionByName(name);
}
