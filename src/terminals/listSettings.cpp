#include "listSettings.h"

#include "installPaths.h"

namespace {

// The stored fields in their order of loading and saving.
struct storedFlag {
    const char* name;
    uint8_t listSettings::*field;
};
const storedFlag storedFlags[] = {
    {"showMAC", &listSettings::showMAC},
    {"showIP", &listSettings::showIP},
    {"showHost", &listSettings::showHost},
    {"showNote", &listSettings::showNote},
    {"showTime", &listSettings::showTime},
    {"showOnline", &listSettings::showOnline},
    {"showLastlogin", &listSettings::showLastlogin},
    {"showVersion", &listSettings::showVersion},
    {"serverTime", &listSettings::serverTime},
};

bool shown(const listSettings& s, int32_t column) {
    switch (column) {
    case 1:
        return s.showMAC;
    case 2:
        return s.showIP;
    case 3:
        return s.showHost;
    case 4:
        return s.showNote;
    case 5:
        return s.showTime;
    case 6:
        return s.showLastlogin;
    }
    return false;
}

} // namespace

void listSettings::load() {
    for (const storedFlag& f : storedFlags)
        this->*f.field = regGetUserDword(f.name) ? 1 : 0;
    sortColumn = int32_t(regGetUserDword("sortColumn"));
    filterColumn = int32_t(regGetUserDword("filterColumn"));
    normalise();
    dirty = 0;
}

void listSettings::save() {
    for (const storedFlag& f : storedFlags)
        regSetUserDword(f.name, this->*f.field ? 1 : 0);
    regSetUserDword("sortColumn", uint32_t(sortColumn));
    regSetUserDword("filterColumn", uint32_t(filterColumn));
    dirty = 0;
}

void listSettings::normalise() {
    if (!showMAC && !showIP && !showHost && !showNote && !showLastlogin) showMAC = 1;
    if (filterColumn != 1 && filterColumn != 2 && filterColumn != 3 && filterColumn != 5) filterColumn = 1;
    if (shown(*this, sortColumn)) return;
    for (int32_t column : {1, 2, 3, 4, 6, 5})
        if (shown(*this, column)) {
            sortColumn = column;
            return;
        }
}
