// The configuration object every editor works on: a terminal configuration with its template names
// resolved to the loaded templates and its connection entries bound to the connection files, and
// the effective value of a parameter with the place it comes from.
#pragma once

#include <cstdint>
#include <vector>

#include "CLSI.h"
#include "configFile.h"

// Where an effective value comes from.
enum valueSource : int {
    sourceDefault = 0,        // the version's default
    sourceGeneralPolicy = 1,  // the template "all"
    sourceTemplate = 2,       // a named template
    sourceConnectionFile = 3, // the entry's connection file
    sourceCorrecting = 4,     // the entry's own correcting parameter
    sourceTerminal = 5,       // the terminal's own options
    sourceInternalError = 6,  // the editing context names no entry
};

// Windows file time: 100-ns intervals since 1601-01-01 UTC.
uint64_t currentFileTime();

// One connection entry that failed a version check.
struct incompatibleEntry {
    int screen;
    int entry;
    bool connectionFileOk; // false when the entry's connection file itself failed
    bool monitor2;
    parameterTriple offenders; // the entry's correcting parameters that failed
};

class GUIConfigFile : public configFile {
  public:
    std::vector<GUITemplatesFile*> templates; // templateNames resolved, in order; not owned
    uint64_t time;                            // last load or save

    GUIConfigFile();
    GUIConfigFile(const GUIConfigFile& other) = default;
    GUIConfigFile& operator=(const GUIConfigFile& other) {
        assign(other);
        return *this;
    }
    void assign(const GUIConfigFile& other);
    ~GUIConfigFile() override = default;

    // Reads the file and resolves its templates and connections; a name that cannot be resolved
    // sets the file aside with the reason, although every line was read.
    bool load(const char16_t* path, const versionSpec* spec);
    // The same for the file `name` of a folder read once; `path` names it in reports.
    bool load(const platform::folderFiles& folder, const char* name, const char16_t* path,
              const versionSpec* spec);
    // Empty on success, else "Template not found: " + the name.
    strokaW resolveTemplates();
    // Empty on success, else "Connection not found: " + the name.
    strokaW resolveConnections(bool second);
    // The names are taken back from the resolved templates and bound files (an unbound entry's
    // name becomes empty).
    bool storeTemplateNames();
    bool storeConnectionNames(bool second);
    bool flatten();
    bool save(const char16_t* path);

    bool isEmpty() const;
    // Set, even to an empty text, in the own options, a template or the general policy.
    bool hasEffectiveValue(const char* key) const;
    // 2: the second monitor has screens; 1: "M2_display" is set; 0 otherwise.
    int workplaceMode() const;

    // Own options, the templates from the last to the first, the general policy, the default.
    strokaW& lookupValue(strokaW& value, const char* key, const versionSpec* spec) const;
    valueSource lookupWithSource(const char* key, strokaW& value, strokaA& name,
                                 const versionSpec* spec) const;

    // Checks the own options, every template and every connection entry. Without a spec: true.
    bool checkVersionCompatibility(const versionSpec* spec, parameterTriple* ownOffenders,
                                   std::vector<GUITemplatesFile*>* badTemplates,
                                   std::vector<incompatibleEntry>* badEntries) const;

  private:
    // After every line was read: the screens made sure of, the names resolved.
    bool resolveLoaded(const char16_t* path);
};

// What the options editor works on; the lookups below read it.
struct editContext {
    GUIConfigFile* configuration = nullptr;
    const versionSpec* spec = nullptr;
    int screen = -1; // both -1: the terminal's own options
    int entry = -1;
    bool monitor2 = false;
};
extern editContext editingContext;

// The effective value at the editing context: the entry's correcting parameter, its connection
// file, then the terminal chain.
strokaW& lookupCurrentContextValue(strokaW& value, const char* key);
valueSource lookupCurrentContextSource(const char* key, strokaW& value, strokaA& name);
// Erases the key from the edited list: the own options or the edited entry's correcting parameters.
bool eraseCurrentContextOption(const char* key);

// "Значение по умолчанию", "Общая политика", "Шаблон NAME", "Соединение NAME",
// "Корректирующий параметр соединения NAME", "Конфигурация терминала"; empty otherwise.
strokaW valueSourceName(valueSource source, const char* name);
