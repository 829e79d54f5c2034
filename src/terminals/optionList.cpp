/*
 * Keeps an ordered list of key/value records in a fixed-capacity vector of heap records that the
 * list owns and frees in clear, releaseItems or its destructor. Every addition goes through set,
 * including the copy constructor, merge and checkVersion's offender lists, so the reserved-key,
 * spec and capacity rules apply to all of them. The mask decides whether two lists interact: merge
 * and subtract do nothing unless the masks share a bit, and with a spec, set refuses keys whose
 * level flags miss the mask. checkVersion sorts each failing item into a parameterTriple by the
 * code that checkOptionAgainstSpec returns.
 */
#include "optionList.h"

#include <cstring>

#include "configSaver.h"
#include "programLog.h"
#include "textCompare.h"
#include "versionPluginInterface.h"

namespace {

// Keywords of the configuration layout; a parameter of that name would read back as a keyword.
bool isReservedKey(const char* key) {
    return strEqualNoCase(key, "connection") || strEqualNoCase(key, "template") ||
           strEqualNoCase(key, "next");
}

} // namespace

bool optionRecord::renameKey(const char* name) {
    // A one-character name is refused by length, so "a" fails while "ab" passes; on any refusal
    // the old key stays.
    if (!name || isReservedKey(name) || strnlen(name, 128) == 1) return false;
    key.assignCString(name);
    return true;
}

optionList::optionList(uint32_t mask) : mask(mask) {}

optionList::optionList(const optionList& other) : mask(other.mask) {
    // The new list has the same mask as other, so merge copies everything unless that mask is 0,
    // in which case the copy starts empty.
    merge(other);
}

void optionList::releaseItems() {
    // This scans up to the capacity and stops at the first null slot, unlike clear, which walks
    // only the first count slots.
    for (uint32_t i = 0; i < items.capacity && items.items[i]; ++i) {
        delete items.items[i];
        items.items[i] = nullptr;
    }
    items.count = 0;
}

void optionList::clear() {
    for (uint32_t i = 0; i < items.count; ++i) {
        delete items.items[i];
        items.items[i] = nullptr;
    }
    items.count = 0;
}

optionRecord* optionList::find(const char* key) const {
    if (!key) return nullptr;
    // Keys of another length never match: a configuration's load and copy look up every key.
    uint32_t length = uint32_t(strlen(key));
    for (uint32_t i = 0; i < items.count; ++i) {
        const optionRecord* item = items.items[i];
        // The first match in list order is returned, so a key that differs only in ASCII case
        // finds the existing item.
        if (item && item->key.length == length && strEqualNoCase(item->key.text, key)) return items.items[i];
    }
    return nullptr;
}

bool optionList::get(const char* key, strokaW& value) const {
    const optionRecord* item = find(key);
    if (!item) return false;
    value.assignFrom(item->value);
    return true;
}

strokaW& optionList::getOr(strokaW& value, const char* key, const versionSpec* spec) const {
    if (get(key, value)) return value;
    value.clear();
    if (!spec) return value;
    const specParameter* parameter = spec->find(key);
    // A spec that lacks the key counts as an internal error, and the caller gets the empty text.
    if (!parameter) {
        internalError("optionList", 202);
        return value;
    }
    value.assignW(parameter->defaultValue);
    return value;
}

bool optionList::set(const char* key, const strokaW& value, const versionSpec* spec) {
    if (!key) return false;
    if (spec) {
        const specParameter* parameter = spec->find(key);
        if (!parameter) {
            internalError("optionList", 28);
            return false;
        }
        // The spec and level checks run before the reserved-key check, so with a spec a reserved
        // key is refused only if the spec passes it.
        if (!(parameter->flags & mask)) return false;
    }
    if (isReservedKey(key)) return false;
    if (optionRecord* item = find(key)) {
        // The address check lets a record's own value be passed back, as setFromRecord can do with
        // an item of this list.
        if (&item->value != &value) item->value.assignFrom(value);
        return true;
    }
    // Capacity is checked only for new keys, so replacing a value still works when all 200 slots
    // are used.
    if (items.full()) {
        // The item cannot be kept: say so instead of losing it behind a success.
        internalError("nvvector", 185);
        return false;
    }
    optionRecord* item = new optionRecord;
    item->key.assignCString(key);
    item->value.assignFrom(value);
    items.push(item);
    return true;
}

bool optionList::erase(const char* key) {
    for (uint32_t i = 0; i < items.count; ++i)
        if (items.items[i] && strEqualNoCase(items.items[i]->key.text, key)) return items.erase(i);
    return false;
}

bool optionList::eraseAt(uint32_t index) {
    return items.erase(index);
}

bool optionList::merge(const optionList& other) {
    // No shared mask bit, or merging a list into itself, changes nothing and counts as success.
    if (!(mask & other.mask) || &other == this) return true;
    bool stored = true;
    for (uint32_t i = 0; i < other.items.count; ++i)
        if (const optionRecord* item = other.items.items[i])
            stored = set(item->key.text, item->value, nullptr) && stored;
    return stored;
}

bool optionList::assign(const optionList& other) {
    if (&other == this) return true;
    // The mask is taken before merge runs, so merge's mask test compares two equal masks.
    mask = other.mask;
    clear();
    return merge(other);
}

void optionList::subtract(const optionList& other) {
    if (!(mask & other.mask)) return;
    // A list subtracted from itself is cleared outright instead of erasing its own keys while
    // walking them.
    if (&other == this) {
        clear();
        return;
    }
    for (uint32_t i = 0; i < other.items.count; ++i)
        if (other.items.items[i]) erase(other.items.items[i]->key.text);
}

bool optionList::save(configSaveFile& file, const char16_t* path) const {
    for (uint32_t i = 0; i < items.count; ++i)
        if (const optionRecord* item = items.items[i])
            if (!CS::writeOptionLine(item->key.text, item->value, file, path)) return false;
    return true;
}

bool optionList::checkVersion(const versionSpec* spec, parameterTriple* triple) const {
    if (!spec) return true;
    if (triple) triple->clear();
    bool fits = true;
    for (uint32_t i = 0; i < items.count; ++i) {
        const optionRecord* item = items.items[i];
        if (!item) continue;
        int code = checkOptionAgainstSpec(item->key.text, item->value, spec, mask);
        if (code == optionFits) continue;
        fits = false;
        if (!triple) continue;
        // Any code other than optionUnknown or optionWrongLevel goes to rejected.
        optionList& offenders = code == optionUnknown      ? triple->unknown
                                : code == optionWrongLevel ? triple->wrongLevel
                                                           : triple->rejected;
        // Offenders are stored without a spec, so unknown keys and wrong-level keys are accepted;
        // the result of set is not checked.
        offenders.set(item->key.text, item->value, nullptr);
    }
    return fits;
}

void parameterTriple::clear() {
    unknown.clear();
    wrongLevel.clear();
    rejected.clear();
}

int checkOptionAgainstSpec(const char* key, const strokaW& value, const versionSpec* spec, uint32_t mask) {
    if (!spec) return optionFits;
    const specParameter* parameter = spec->find(key);
    // The checks run in order: unknown key, then level, then validator. A parameter without a
    // processor accepts any value.
    if (!parameter) return optionUnknown;
    if (!(parameter->flags & mask)) return optionWrongLevel;
    badString text(value.text);
    if (parameter->processor && !parameter->processor->validate(text)) return optionRejected;
    return optionFits;
}
