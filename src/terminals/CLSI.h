// Named parameter files: templates (terminal-level parameters a configuration inherits by naming
// them; the template "all" is the general policy every terminal inherits) and connection files
// (connection-level parameters a screen's connection entry names). Each is an option list with a
// 7-bit name, stored as folder + name + ".fdk".
#pragma once

#include <cstdint>
#include <vector>

#include "configSaver.h"
#include "optionList.h"
#include "stroka.h"
#include "textConfigFile.h"

constexpr uint32_t policyNameSize = 64; // 63 characters and the NUL

template <int KIND> class CLSI : public CL, public CS, public optionList {
  public:
    char name[policyNameSize];

    // The name is cut at 63 characters; null gives an empty name.
    explicit CLSI(const char* fileName = nullptr);
    CLSI(const CLSI& other);
    CLSI& operator=(const CLSI& other);
    ~CLSI() override = default;

    // Every line is a parameter of the file's own list.
    bool onLine(const strokaA& key, const strokaW& value, const versionSpec* spec) override;

    // folder + name + ".fdk", without a version parameter table.
    bool loadFrom(const strokaW& folder);
    bool saveTo(const strokaW& folder);
    // From or to the kind's own folder (the everyone folder for the general policy).
    bool load();
    bool save();
    // The file's path in the kind's own folder.
    strokaW path() const;
};

extern template class CLSI<1>;
extern template class CLSI<2>;

class GUITemplatesFile : public CLSI<1> {
  public:
    using CLSI<1>::CLSI;
    GUITemplatesFile(const GUITemplatesFile& other) = default;
    GUITemplatesFile& operator=(const GUITemplatesFile& other) = default;
};

class GUIConnectionsFile : public CLSI<2> {
  public:
    using CLSI<2>::CLSI;
    GUIConnectionsFile(const GUIConnectionsFile& other) = default;
    GUIConnectionsFile& operator=(const GUIConnectionsFile& other) = default;

    // Its "displayName" parameter, else its name, else "Connection".
    strokaW displayName() const;
};

// A program-wide list that owns its files and keeps them in the order it is given.
template <typename T> class policyList {
  public:
    policyList() = default;
    policyList(const policyList&) = delete;
    policyList& operator=(const policyList&) = delete;
    ~policyList() { clear(); }

    uint32_t count() const { return uint32_t(items.size()); }
    T* at(uint32_t i) const { return i < items.size() ? items[i] : nullptr; }
    void append(T* item) { items.push_back(item); }
    void insertAt(uint32_t i, T* item) {
        items.insert(items.begin() + (i < items.size() ? i : items.size()), item);
    }
    // Deletes the file at i; false when there is none.
    bool eraseAt(uint32_t i) {
        if (i >= items.size()) return false;
        delete items[i];
        items.erase(items.begin() + i);
        return true;
    }
    void clear() {
        for (T* item : items)
            delete item;
        items.clear();
    }

  private:
    std::vector<T*> items;
};

// The general policy: the template "all". Not a member of the template list.
extern GUITemplatesFile generalPolicy;
extern policyList<GUITemplatesFile> templatesList;
// Kept in display-name order.
extern policyList<GUIConnectionsFile> connectionsList;

// "all" (any case) is the general policy; otherwise the first template of that name, ASCII case
// ignored.
GUITemplatesFile* findTemplateByName(const char* name);
GUIConnectionsFile* findConnectionByName(const char* name);
// The list takes the file: before the first member whose name (respectively display name) compares
// greater ignoring case, else at the end.
void insertTemplateSorted(GUITemplatesFile* file);
void insertConnectionSorted(GUIConnectionsFile* file);

// At most 63 characters and a NUL into a 64-byte name field; false when cut or null (then empty).
bool copyPolicyName(char* field, const char* text);

// HTML list items of the main window's template and connection lists (UTF-8). Names, keys and
// values come from files, so they are escaped.
void policyListItemHtml(strokaA& out, const char* itemClass, const char* id, const char* icon,
                        const char* extraAttributes, const char* file, const char* label,
                        const optionList& options);
void templateListItemHtml(const GUITemplatesFile& file, strokaA& out, bool source, const char* extraClass);
void connectionListItemHtml(const GUIConnectionsFile& file, strokaA& out, const char* extraClass,
                            bool second);
