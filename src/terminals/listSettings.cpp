#include "listSettings.h"

#include <cerrno>
#include <vector>

#include "installPaths.h"
#include "listColumns.h"
#include "settingNotStored.h"

namespace {

constexpr const char* fdkModule = "listSettings";

// Each column's show flag in the order of the user's key.
template <typename F> void forEachStoredFlag(F visit) {
    for (size_t place = 0; place < listColumnCount; ++place)
        for (const listColumn& c : listColumns)
            if (c.stored == place) visit(c.setting, c.shown);
}

} // namespace

void listSettings::load() {
    forEachStoredFlag([this](const char* name, uint8_t listSettings::*flag) {
        this->*flag = regGetUserDword(name) ? 1 : 0;
    });
    serverTime = regGetUserDword("serverTime") ? 1 : 0;
    sortColumn = int32_t(regGetUserDword("sortColumn"));
    filterColumn = int32_t(regGetUserDword("filterColumn"));
    normalise();
    dirty = 0;
}

void listSettings::save() {
    // Stored without a Save, all values in one write: when the registry does not take them the choice
    // stays for the run, and the log says why.
    std::vector<platform::regValue> values;
    forEachStoredFlag([&](const char* name, uint8_t listSettings::*flag) {
        values.push_back(platform::regDword(name, this->*flag ? 1 : 0));
    });
    values.push_back(platform::regDword("serverTime", serverTime ? 1 : 0));
    values.push_back(platform::regDword("sortColumn", uint32_t(sortColumn)));
    values.push_back(platform::regDword("filterColumn", uint32_t(filterColumn)));
    if (!regSetUserValues(values)) FDK_SETTING_NOT_STORED("The terminals list's columns and sort", errno);
    dirty = 0;
}

void listSettings::normalise() {
    bool named = false;
    for (const listColumn& c : listColumns)
        named |= c.names && this->*c.shown;
    if (!named) showMAC = 1;
    if (filterColumn != 1 && filterColumn != 2 && filterColumn != 3 && filterColumn != 5) filterColumn = 1;
    const listColumn* sorted = listColumnBySort(sortColumn);
    if (sorted && this->*sorted->shown) return;
    for (const listColumn& c : listColumns)
        if (c.number && this->*c.shown) {
            sortColumn = c.number;
            return;
        }
}
