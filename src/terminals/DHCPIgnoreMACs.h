// The DHCP ignore list in the DHCP folder: `ignore_macs` (one MAC a line) and `ignore_flag` (0: the
// DHCP service ignores the listed MACs; 1: it serves only them). The files are the shared state: every
// user loads its own list before use and saves it after a change.
#pragma once

#include <cstdint>

#include "MAC.h"
#include "nvvector.h"

class ignoreMacList {
  public:
    uint32_t flag;
    nvvector<MAC*, 1024> macs; // heap copies owned by the list

    ignoreMacList() : flag(0) {}
    ~ignoreMacList() { macs.clearItems(); }
    ignoreMacList(const ignoreMacList&) = delete;
    ignoreMacList& operator=(const ignoreMacList&) = delete;

    // Flag 1 only when `ignore_flag` holds the number 1; the list from `ignore_macs` (':' or '.'
    // between the pairs). A line that is not a MAC that can be a terminal is logged and skipped.
    void load();
    // Flag 0 and no MACs, as the program starts.
    void clear();
    // The MACs of an `ignore_macs` text (the flag is left alone).
    void loadMacsFromBytes(const uint8_t* bytes, uint32_t n);
    // Both files, each as a whole new file; false when either could not be written.
    bool save();
    // Appends a copy of a MAC that can be a terminal and is not listed yet; true when appended.
    bool add(const MAC& mac);
    MAC* find(const MAC& mac);
    // Removes the first equal entry; false when the MAC is not listed.
    bool remove(const MAC& mac);
    // A MAC that can be a terminal and is listed.
    bool contains(const MAC& mac);
    // The DHCP service leaves this MAC alone: it cannot be a terminal, or flag 0 and listed, or flag 1
    // and not listed. Any other flag value ignores no terminal.
    bool ignores(const MAC& mac);

  private:
    void readMacs(class byteLineReader& reader);
};

// The program's two lists: the network panel's, and the one the ignore-list page of the tools mode
// edits. Each user reloads its own from the files before use.
extern ignoreMacList networkPanelIgnoreList;
extern ignoreMacList utilityIgnoreList;
