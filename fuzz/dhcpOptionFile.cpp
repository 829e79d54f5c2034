// One DHCP option file: the first byte picks the value type (the file's extension), the rest is the
// file; a value that parses is also turned back into text as the dialogs show it.
#include "fuzzCommon.h"
#include "dhcpOptionFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 20) return 0;
    uint32_t type = data[0] % 8;
    dhcpOption option;
    option.code = 3;
    if (parseDhcpOptionFile(type, data + 1, uint32_t(size - 1), option)) dhcpOptionText(option, ", ");
    return 0;
}
