// Option lists: the ordered named parameters of a configuration, a connection entry, a template or a
// connection file. Keys are 7-bit and compared without ASCII case; values are wide text.
#pragma once

#include <cstdint>

#include "nvvector.h"
#include "stroka.h"

struct versionSpec;
class configSaveFile;

// Section mask bits: the level at which a list's parameters live (the level flags of a parameter).
constexpr uint32_t sectionTerminal = 1;
constexpr uint32_t sectionConnection = 2;

constexpr uint32_t optionListCapacity = 200;

struct optionRecord {
    strokaA key;
    strokaW value;

    // False, with the key kept, for a word of the configuration layout ("connection", "template",
    // "next") or a name of one character.
    bool renameKey(const char* name);
};

class parameterTriple;

class optionList {
  public:
    nvvector<optionRecord*, optionListCapacity> items;
    uint32_t mask;

    explicit optionList(uint32_t mask);
    optionList(const optionList& other);
    optionList& operator=(const optionList& other) {
        assign(other);
        return *this;
    }
    ~optionList() { releaseItems(); }

    uint32_t size() const { return items.count; }
    // Frees the items in slot order up to the first empty slot.
    void releaseItems();
    void clear();

    optionRecord* find(const char* key) const;
    // False when absent; the value is copied out also when it is empty.
    bool get(const char* key, strokaW& value) const;
    // The item's value, else the version's default for the key, else the empty text.
    strokaW& getOr(strokaW& value, const char* key, const versionSpec* spec) const;

    // Adds or replaces (an existing item keeps its spelling and position). With a spec the key must be
    // known and allowed at the list's level. The keys "connection", "template" and "next" are refused.
    // False as well when a new key does not fit the full list.
    bool set(const char* key, const strokaW& value, const versionSpec* spec);
    bool set(const char* key, const char16_t* value, const versionSpec* spec) {
        return set(key, strokaW(value), spec);
    }
    bool setFromRecord(const optionRecord& item) { return set(item.key.text, item.value, nullptr); }
    bool erase(const char* key);
    bool eraseAt(uint32_t index);

    // Sets every item of other (in its order) when the masks share a bit; false when an item could not
    // be stored.
    bool merge(const optionList& other);
    // Takes other's mask and items.
    bool assign(const optionList& other);
    // Erases other's keys when the masks share a bit.
    void subtract(const optionList& other);

    // One option line per item, in list order.
    bool save(configSaveFile& file, const char16_t* path) const;

    // True when every item passes checkOptionAgainstSpec; the offenders go to the triple. No spec: true.
    bool checkVersion(const versionSpec* spec, parameterTriple* triple) const;
};

// Offending parameters of a version check.
enum : int { optionFits = 0, optionUnknown = 1, optionWrongLevel = 2, optionRejected = 3 };

class parameterTriple {
  public:
    optionList unknown;
    optionList wrongLevel;
    optionList rejected;

    explicit parameterTriple(uint32_t mask) : unknown(mask), wrongLevel(mask), rejected(mask) {}
    parameterTriple(const parameterTriple& other) = default;
    parameterTriple& operator=(const parameterTriple& other) = default;

    void clear();
    bool empty() const { return !unknown.size() && !wrongLevel.size() && !rejected.size(); }
};

// 0 fits (or no spec), 1 unknown to the version, 2 not allowed at the mask's level, 3 refused by the
// parameter's validator.
int checkOptionAgainstSpec(const char* key, const strokaW& value, const versionSpec* spec, uint32_t mask);
