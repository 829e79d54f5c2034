/*
 * Reads and queries the administrator's bind address list and decides whether an address may be
 * served on. load walks the registry text one dotted address at a time, and isBindableIp falls
 * back to the private ranges when the list is empty.
 */
#include "bindIPsList.h"

#include <cstring>

#include "ipv4.h"
#include "programLog.h"
#include "registry.h"

bindIPs bindAddresses;

namespace {

constexpr const char* fdkModule = "bindIPsList";

// Room in bytes for the value; the buffer below has one byte more, so its last byte stays 0 and
// ends the text even when the value fills the room.
constexpr uint32_t valueCapacity = 260;

bool isSeparator(char c) {
    return c == 0 || c == '\r' || c == '\n';
}

} // namespace

void bindIPs::load() {
    list.count = 0;
    platform::regKey* key = platform::regOpenKey(platform::regRoot::localMachine, "Software\\Norvex");
    if (!key) {
        FDK_INTERNAL_ERROR();
        return;
    }
    char data[valueCapacity + 1] = {};
    uint32_t type = 0, size = valueCapacity;
    platform::regResult r = platform::regQueryValueA(key, "BindIP", &type, data, &size);
    platform::regCloseKey(key);
    // A value larger than the room is treated like a missing one, so the list stays empty.
    if (r != platform::regResult::ok || size > valueCapacity) {
        printMessage("No BindIP key found in registry.");
        return;
    }
    uint32_t at = 0;
    // A NUL inside the value's reported size ends the walk too, so trailing separators or padding
    // add no address.
    while (at < size && data[at]) {
        uint32_t ip = 0;
        const char* rest = nullptr;
        if (!ipFromTextA(data + at, &ip, &rest)) {
            printMessage("Incorrect line in BindIP list: %s.", data + at);
            return;
        }
        char text[16];
        printMessage("BindIP: %s", ipToTextA(text, ip));
        // rest points just past the parsed address; a run of separators after it, such as CR LF,
        // is skipped whole before the next address is read.
        at = uint32_t(rest - data);
        while (at < size && isSeparator(data[at]))
            ++at;
        list.push(ip); // the 65th address is reported by the push
    }
}

uint32_t bindIPs::at(uint32_t index) {
    if (index >= list.count) {
        FDK_INTERNAL_ERROR();
        return 0;
    }
    return list.items[index];
}

int bindIPs::indexOf(uint32_t ip) const {
    for (uint32_t i = 0; i < list.count; ++i)
        if (list.items[i] == ip) return int(i);
    return -1;
}

bool isBindableIp(uint32_t ip) {
    if (bindAddresses.size() > 0) return bindAddresses.contains(ip);
    // The bytes are read in memory order, with b[0] taken as the first octet. For 172.16/12 the
    // second octet must be 16 to 31: 31 & 0xF0 is 16, while 32 & 0xF0 is 32 and fails.
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&ip);
    return b[0] == 10 || (b[0] == 172 && (b[1] & 0xF0) == 16) || (b[0] == 192 && b[1] == 168);
}
