/*
 * Checks that terminalDisplayName gives fixed boot-media names for three MAC addresses and asks
 * the installed group-name source when the first five bytes are 0xFF. Any other address comes back
 * as colon-separated hex and is reported as not pseudo. defaultImageName gives the boot image's
 * file name.
 */
#include "displayNames.h"

#include <gtest/gtest.h>

#include "testsupport.h"

namespace {

// Group names for the test: a fixed prefix plus the last MAC byte in decimal, so 0x03 gives 3.
void fakeGroupName(const MAC& mac, strokaW& out) {
    out.assignW(u"Группа ");
    out.appendNarrowZ(std::to_string(mac.bytes[5]).c_str());
}

TEST(DisplayNames, PseudoTerminalsAndMacs) {
    setGroupNameSource(fakeGroupName);
    struct {
        std::vector<uint8_t> bytes;
        const char16_t* name;
        bool pseudo;
    } cases[] = {
        {{0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD}, u"Загрузочный CD", true},
        {{0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB}, u"Загрузочный USB", true},
        {{0x5D, 0x5D, 0x5D, 0x5D, 0x5D, 0x5D}, u"Загрузочная SD", true},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x03}, u"Группа 3", true},
        {{0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCE}, u"CD:CD:CD:CD:CD:CE", false},
    };
    for (auto& c : cases) {
        MAC mac;
        std::copy(c.bytes.begin(), c.bytes.end(), mac.bytes);
        strokaW out;
        EXPECT_EQ(terminalDisplayName(mac, out), c.pseudo);
        EXPECT_EQ(std::u16string(out.text), std::u16string(c.name));
    }
    // Removes the source so later tests start without it.
    setGroupNameSource(nullptr);
    char16_t image[260];
    defaultImageName(image);
    EXPECT_EQ(std::u16string(image), u"norvex.iso");
}

} // namespace
