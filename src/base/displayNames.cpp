/*
 * Maps a terminal's MAC to the text a list shows. Three MACs of one repeated byte name the boot
 * media, and a MAC starting with five 0xFF bytes is a group pseudo-terminal named by the installed
 * source. Any other MAC is shown as text.
 */
#include "displayNames.h"

#include "boundedText.h"
#include "programLog.h"

namespace {

constexpr const char* fdkModule = "misc3";

groupNameSource groupNames = nullptr;

bool sameBytes(const uint8_t* bytes, uint8_t value, int count) {
    for (int i = 0; i < count; ++i)
        if (bytes[i] != value) return false;
    return true;
}

} // namespace

bool terminalDisplayName(const MAC& mac, strokaW& out) {
    if (sameBytes(mac.bytes, 0xCD, 6)) {
        out.assignW(u"Загрузочный CD");
    } else if (sameBytes(mac.bytes, 0xBB, 6)) {
        out.assignW(u"Загрузочный USB");
    } else if (sameBytes(mac.bytes, 0x5D, 6)) {
        out.assignW(u"Загрузочная SD");
    } else if (sameBytes(mac.bytes, 0xFF, 5)) {
        if (groupNames) {
            groupNames(mac, out);
        } else {
            FDK_INTERNAL_ERROR();
            char16_t text[18];
            out.assignW(mac.macToDisplayText(text));
        }
    } else {
        char16_t text[18];
        out.assignW(mac.macToDisplayText(text));
        return false;
    }
    return true;
}

void setGroupNameSource(groupNameSource source) {
    groupNames = source;
}

void defaultImageName(char16_t* out260) {
    wcsCopy260(out260, u"norvex.iso");
}
