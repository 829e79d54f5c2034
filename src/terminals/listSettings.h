// The terminals list's view settings: which columns it shows, its sort column and filter, and whether
// log lines carry their time. The registry sorts and filters by them; the main window loads them from
// and stores them in the user's registry key. The columns themselves are listColumns.h's table.
#pragma once

#include <cstdint>

class listSettings {
  public:
    uint8_t dirty = 0; // a field changed since the last load or save
    uint8_t showMAC = 1;
    uint8_t showIP = 1;
    uint8_t showHost = 1;
    uint8_t showNote = 1;
    uint8_t showTime = 1;
    uint8_t showOnline = 1;
    uint8_t showLastlogin = 1;
    uint8_t showVersion = 1;
    int32_t sortColumn = 1;   // 1 MAC, 2 IP, 3 host, 4 comment, 5 last access, 6 last login
    int32_t filterColumn = 1; // 1 not hidden, 2 Norvex, 3 with config.fdk, 5 all
    uint8_t serverTime = 1;

    // Each value from HKCU Software\Norvex\Fleetdesk (a missing one reads as 1), then normalised.
    void load();
    // The eleven values in one write, the flags as 0 or 1; dirty := 0. Values the registry does not take
    // (all or none) are logged, and the settings in memory stay for the run.
    void save();
    // At least one of the name columns is shown; an unknown filter is 1; the sort column is shown.
    void normalise();

    void setShowMAC(uint8_t value) { change(showMAC, value); }
    void setShowIP(uint8_t value) { change(showIP, value); }
    void setShowHost(uint8_t value) { change(showHost, value); }
    void setShowNote(uint8_t value) { change(showNote, value); }
    void setShowTime(uint8_t value) { change(showTime, value); }
    void setShowOnline(uint8_t value) { change(showOnline, value); }
    void setShowLastlogin(uint8_t value) { change(showLastlogin, value); }
    void setShowVersion(uint8_t value) { change(showVersion, value); }
    // The show flag of a column (listColumn::shown).
    void setShown(uint8_t listSettings::*flag, uint8_t value) { change(this->*flag, value); }
    void setSortColumn(int32_t value) { change(sortColumn, value); }
    void setFilterColumn(int32_t value) { change(filterColumn, value); }

  private:
    template <typename T> void change(T& field, T value) {
        if (field == value) return;
        field = value;
        normalise();
        dirty = 1;
    }
};
