// TEMPORARY: stands for the terminal-links module until it is merged; removed at that merge.
#include "netInterfaces.h"
#include "terminalLogStream.h"

interfaceTable interfaces;

uint32_t interfaceCount() {
    return interfaces.count;
}

const netInterface& interfaceAt(uint32_t index) {
    static netInterface none{};
    return index < interfaces.count ? interfaces.items[index] : none;
}

int readNV5Hello(const uint8_t*, uint32_t, terminalID*, bool) {
    return -1;
}
