// The addresses the administrator chose to serve on: the value BindIP of HKLM Software\Norvex, dotted
// addresses separated by NUL, CR or LF. An empty list means every private address.
#pragma once

#include <cstdint>

#include "nvvector.h"

class bindIPs {
  public:
    static constexpr uint32_t capacity = 64;

    // Empties the list and reads the registry value again.
    void load();
    uint32_t size() const { return list.count; }
    // A bad index is an internal error and gives 0.
    uint32_t at(uint32_t index);
    bool contains(uint32_t ip) const { return indexOf(ip) >= 0; }
    int indexOf(uint32_t ip) const;
    void clear() { list.count = 0; }

  private:
    nvvector<uint32_t, capacity> list;
};

// The program-wide list.
extern bindIPs bindAddresses;

// With an empty list, true exactly for 10/8, 172.16/12 and 192.168/16; otherwise whether it is listed.
bool isBindableIp(uint32_t ip);
