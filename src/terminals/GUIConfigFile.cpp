/*
 * Adds to a terminal configuration the named templates and connection files it inherits from, and
 * reports where a parameter's value comes from. Loading parses the file and then turns the stored
 * template and connection names into pointers into the program-wide lists. Saving and flattening
 * first turn those pointers back into names. A lookup goes from most specific outwards: the
 * entry's own options, its connection file, the configuration's options, its templates from last
 * to first, the general policy, then the spec default. The editing context names the
 * configuration, screen and entry that the context functions work on.
 */
#include "GUIConfigFile.h"

#include "clock.h"
#include "programLog.h"
#include "versionPluginInterface.h"

// Set before any context function is called; screen and entry both -1 mean the terminal level.
editContext editingContext;

uint64_t currentFileTime() {
    constexpr int64_t msFrom1601To1970 = 11644473600000;
    // Unix milliseconds are moved to the 1601 epoch and scaled to 100 ns units. Example: Unix time
    // 0 gives 11644473600000 × 10000 = 116444736000000000.
    return uint64_t(platform::systemTimeMs() + msFrom1601To1970) * 10000;
}

GUIConfigFile::GUIConfigFile() : time(currentFileTime()) {}

void GUIConfigFile::assign(const GUIConfigFile& other) {
    if (&other == this) return;
    configFile::assign(other);
    templates = other.templates;
    time = other.time;
}

// ---- Loading and saving

bool GUIConfigFile::load(const char16_t* path, const versionSpec* spec) {
    inScreens = false;
    monitor2 = false;
    // Resolving runs only after a successful parse; a missing template or connection turns the
    // load into a load error.
    return CL::load(path, spec) && resolveLoaded(path);
}

bool GUIConfigFile::load(const platform::folderFiles& folder, const char* name, const char16_t* path,
                         const versionSpec* spec) {
    inScreens = false;
    monitor2 = false;
    return CL::load(folder, name, path, spec) && resolveLoaded(path);
}

bool GUIConfigFile::resolveLoaded(const char16_t* path) {
    ensureScreens();
    strokaW message = resolveTemplates();
    // Templates come first, then first-monitor connections, then second-monitor ones; only the
    // first missing name is reported.
    if (message.empty()) message = resolveConnections(false);
    if (message.empty()) message = resolveConnections(true);
    if (!message.empty()) return onLoadError(path, message.text);
    return true;
}

strokaW GUIConfigFile::resolveTemplates() {
    templates.clear();
    strokaW message;
    for (uint32_t i = 0; i < templateNames.count; ++i) {
        const strokaA& name = *templateNames.items[i];
        // Templates keep the order they are named in. At the first unknown name the loop stops, so
        // templates keeps only those found before it.
        if (GUITemplatesFile* found = findTemplateByName(name.text)) {
            templates.push_back(found);
            continue;
        }
        message.appendZ(u"Template not found: ");
        message.appendNarrow(name.text, name.length);
        break;
    }
    return message;
}

strokaW GUIConfigFile::resolveConnections(bool second) {
    strokaW message;
    const screenList& list = screensOf(second);
    for (uint32_t i = 0; i < list.count; ++i) {
        if (!list.items[i]) continue;
        const connectionList& entries = list.items[i]->connections;
        for (uint32_t j = 0; j < entries.count; ++j) {
            configConnection* entry = entries.items[j];
            // An entry without a name keeps whatever file pointer it has; a missing file leaves
            // the pointer null and returns the message at once.
            if (!entry || entry->name.empty()) continue;
            entry->file = findConnectionByName(entry->name.text);
            if (entry->file) continue;
            message.appendZ(u"Connection not found: ");
            message.appendNarrow(entry->name.text, entry->name.length);
            return message;
        }
    }
    return message;
}

bool GUIConfigFile::storeTemplateNames() {
    templateNames.clearItems();
    for (const GUITemplatesFile* file : templates) {
        // A null template pointer is an internal error and stops the store, since no name can be
        // written for it.
        if (!file) {
            internalError("GUIConfigFile", 182);
            return false;
        }
        // A name that does not fit would be missing from the saved file: fail instead.
        if (!pushOwned(templateNames, new strokaA(file->name))) return false;
    }
    return true;
}

bool GUIConfigFile::storeConnectionNames(bool second) {
    const screenList& list = screensOf(second);
    for (uint32_t i = 0; i < list.count; ++i) {
        if (!list.items[i]) continue;
        const connectionList& entries = list.items[i]->connections;
        // An entry without a file gets an empty name, which resolveConnections skips on the next
        // load.
        for (uint32_t j = 0; j < entries.count; ++j)
            if (configConnection* entry = entries.items[j])
                entry->name.assignZ(entry->file ? entry->file->name : "");
    }
    return true;
}

bool GUIConfigFile::flatten() {
    // The names are stored before the base flatten so they match the current pointers; templates
    // is emptied only after both steps succeed.
    if (!storeTemplateNames() || !storeConnectionNames(false) || !storeConnectionNames(true)) return false;
    if (!configFile::flatten()) return false;
    templates.clear();
    return true;
}

bool GUIConfigFile::save(const char16_t* path) {
    // Unlike flatten, save keeps the template pointers, so the configuration stays resolved after
    // saving.
    return storeTemplateNames() && storeConnectionNames(false) && storeConnectionNames(true) &&
           configFile::save(path);
}

// ---- Queries

bool GUIConfigFile::isEmpty() const {
    if (options.size() || !templates.empty() || screens2.count) return false;
    // A configuration whose only screen is itself empty still counts as empty.
    return !screens.count || (screens.count == 1 && isScreenEmpty(0, false));
}

bool GUIConfigFile::hasEffectiveValue(const char* key) const {
    if (options.find(key)) return true;
    for (const GUITemplatesFile* file : templates)
        if (file && file->find(key)) return true;
    // Spec defaults do not count: a key is effective only when some file in the chain sets it.
    return generalPolicy.find(key) != nullptr;
}

int GUIConfigFile::workplaceMode() const {
    // Second-monitor screens mean mode 2; otherwise it is mode 1 when "M2_display" is set anywhere
    // in the chain, else 0.
    if (screens2.count) return 2;
    return hasEffectiveValue("M2_display") ? 1 : 0;
}

strokaW& GUIConfigFile::lookupValue(strokaW& value, const char* key, const versionSpec* spec) const {
    if (options.get(key, value)) return value;
    // Walks backwards so the template named last wins. Example: if templates [A, B] both set the
    // key, B's value is returned.
    for (size_t i = templates.size(); i-- > 0;)
        if (templates[i] && templates[i]->get(key, value)) return value;
    return generalPolicy.getOr(value, key, spec);
}

valueSource GUIConfigFile::lookupWithSource(const char* key, strokaW& value, strokaA& name,
                                            const versionSpec* spec) const {
    name.clear();
    if (options.get(key, value)) return sourceTerminal;
    // A template named later overrides one named earlier.
    for (size_t i = templates.size(); i-- > 0;) {
        if (templates[i] && templates[i]->get(key, value)) {
            name.assignCString(templates[i]->name);
            return sourceTemplate;
        }
    }
    if (generalPolicy.get(key, value)) return sourceGeneralPolicy;
    value.clear();
    // Without a spec the value stays empty; a key the spec does not know is reported as an
    // internal error and is also left empty.
    if (spec) {
        if (const specParameter* parameter = spec->find(key))
            value.assignW(parameter->defaultValue);
        else
            internalError("GUIConfigFile", 281);
    }
    return sourceDefault;
}

// ---- Version check

bool configConnection::checkVersion(const versionSpec* spec, bool& connectionFileOk,
                                    parameterTriple& offenders) const {
    // No connection file counts as fitting; the file is checked without collecting its offenders.
    connectionFileOk = !file || file->checkVersion(spec, nullptr);
    return options.checkVersion(spec, &offenders) && connectionFileOk;
}

bool GUIConfigFile::checkVersionCompatibility(const versionSpec* spec, parameterTriple* ownOffenders,
                                              std::vector<GUITemplatesFile*>* badTemplates,
                                              std::vector<incompatibleEntry>* badEntries) const {
    // Without a spec everything fits, and the output lists are left as they are.
    if (!spec) return true;
    if (ownOffenders) ownOffenders->clear();
    if (badTemplates) badTemplates->clear();
    if (badEntries) badEntries->clear();
    bool fits = options.checkVersion(spec, ownOffenders);
    // The check goes on after a failure, so every offending template and entry is collected.
    for (GUITemplatesFile* file : templates) {
        if (!file || file->checkVersion(spec, nullptr)) continue;
        fits = false;
        if (badTemplates) badTemplates->push_back(file);
    }
    for (bool second : {false, true}) {
        const screenList& list = screensOf(second);
        for (uint32_t i = 0; i < list.count; ++i) {
            if (!list.items[i]) continue;
            const connectionList& entries = list.items[i]->connections;
            for (uint32_t j = 0; j < entries.count; ++j) {
                if (!entries.items[j]) continue;
                // connectionFileOk starts true and checkVersion overwrites it; offenders are
                // gathered under the connection section.
                incompatibleEntry found{int(i), int(j), true, second, parameterTriple(sectionConnection)};
                if (entries.items[j]->checkVersion(spec, found.connectionFileOk, found.offenders)) continue;
                fits = false;
                if (badEntries) badEntries->push_back(found);
            }
        }
    }
    return fits;
}

// ---- The editing context

namespace {

constexpr const char* fdkModule = "GUIConfigFile";

// The entry the editing context names; each failure is reported with the caller's line.
configConnection* contextEntry(const int (&lines)[4], const char* module) {
    screenList& list = editingContext.configuration->screensOf(editingContext.monitor2);
    // The casts turn negative indices into huge ones, so they fail the range check. Example:
    // screen -1 becomes 4294967295.
    if (uint32_t(editingContext.screen) >= list.count) {
        internalError(module, lines[0]);
        return nullptr;
    }
    configScreen* screen = list.items[editingContext.screen];
    if (!screen) {
        internalError(module, lines[1]);
        return nullptr;
    }
    if (uint32_t(editingContext.entry) >= screen->connections.count) {
        internalError(module, lines[2]);
        return nullptr;
    }
    configConnection* entry = screen->connections.items[editingContext.entry];
    if (!entry) internalError(module, lines[3]);
    return entry;
}

bool terminalLevel() {
    return editingContext.screen == -1 && editingContext.entry == -1;
}

} // namespace

strokaW& lookupCurrentContextValue(strokaW& value, const char* key) {
    const editContext& context = editingContext;
    if (!context.configuration) {
        FDK_INTERNAL_ERROR();
        value.clear();
        return value;
    }
    if (terminalLevel()) return context.configuration->lookupValue(value, key, context.spec);
    // Looks first in the entry's own options, then in its connection file, then in the
    // configuration's chain as at the terminal level.
    const configConnection* entry = contextEntry({53, 54, 57, 59}, "GUIConfigFile");
    if (!entry) {
        value.clear();
        return value;
    }
    if (entry->options.get(key, value)) return value;
    if (entry->file && entry->file->get(key, value)) return value;
    return context.configuration->lookupValue(value, key, context.spec);
}

valueSource lookupCurrentContextSource(const char* key, strokaW& value, strokaA& name) {
    const editContext& context = editingContext;
    if (!context.configuration) {
        FDK_INTERNAL_ERROR();
        return sourceInternalError;
    }
    // Here either index being -1 takes the terminal chain.
    if (context.screen == -1 || context.entry == -1)
        return context.configuration->lookupWithSource(key, value, name, context.spec);
    const configConnection* entry = contextEntry({298, 299, 302, 304}, "GUIConfigFile");
    if (!entry) return sourceInternalError;
    if (entry->options.get(key, value)) {
        // A correcting parameter is named after the entry's connection file, or is empty when the
        // entry has none.
        name.assignCString(entry->file ? entry->file->name : "");
        return sourceCorrecting;
    }
    if (entry->file && entry->file->get(key, value)) {
        name.assignCString(entry->file->name);
        return sourceConnectionFile;
    }
    return context.configuration->lookupWithSource(key, value, name, context.spec);
}

bool eraseCurrentContextOption(const char* key) {
    if (!editingContext.configuration) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    // Only the current level's own options lose the key; templates, connection files and the
    // general policy are untouched.
    if (terminalLevel()) return editingContext.configuration->options.erase(key);
    configConnection* entry = contextEntry({565, 566, 567, 570}, "configFile");
    return entry && entry->options.erase(key);
}

strokaW valueSourceName(valueSource source, const char* name) {
    static const char16_t* const texts[] = {u"Значение по умолчанию",
                                            u"Общая политика",
                                            u"Шаблон ",
                                            u"Соединение ",
                                            u"Корректирующий параметр соединения ",
                                            u"Конфигурация терминала"};
    strokaW text;
    // An out-of-range source gives empty text; texts is indexed by the enum value directly, so its
    // order must follow valueSource.
    if (source < sourceDefault || source > sourceTerminal) return text;
    text.appendZ(texts[source]);
    // Sources 2 to 4 name the file the value comes from.
    if (source >= sourceTemplate && source <= sourceCorrecting) text.appendNarrowZ(name);
    return text;
}
