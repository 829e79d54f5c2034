// The loader and firmware texts of a medium, byte for byte, and the address rules of the pages.
#include <gtest/gtest.h>

#include "mediumTexts.h"
#include "wizardAddresses.h"
#include "wizardDiskScan.h"

namespace {

// The loop runs each setup type through both loader texts. The append text is inserted just before
// " quiet": nothing for 0, " hide_setup" for 1 and " no_setup" for 2. The syslinux text boots with
// nvboot=usb1, while the grub text uses nvboot=usb.
TEST(MediumTexts, LoaderConfigurationsBySetupType) {
    struct row {
        int setupType;
        // This holds the expected text with its leading space, so type 0 leaves "nvboot=usb1
        // quiet" with a single space.
        const char* append;
    } rows[] = {{0, ""}, {1, " hide_setup"}, {2, " no_setup"}};
    for (auto& r : rows) {
        EXPECT_EQ(
            std::string("default norvex\nlabel norvex\n  kernel packages\\kernel\n  append nvboot=usb1") +
                r.append + " quiet\nlabel memtest\n  kernel packages\\memtest\n",
            syslinuxCfgText(r.setupType));
        EXPECT_EQ(std::string(
                      "set timeout=0\nset timeout_style=hidden\nset default=0\nmenuentry \"Thin Client OS\" "
                      "{\n\tlinux /EFI/BOOT/bootx64.efi nvboot=usb") +
                      r.append + " quiet\n}\n",
                  grubCfgText(r.setupType));
    }
    // The isolinux text takes a flag instead of a setup type: false gives nvboot=usb1 and true
    // gives nvboot=cdrom. Unlike the syslinux text, both versions name the kernel KERNEL and
    // MEMTEST without a packages path and end with a local entry that runs localboot 0.
    EXPECT_EQ("default norvex\nlabel norvex\n  kernel KERNEL\n  append nvboot=usb1 quiet\nlabel memtest\n"
              "  kernel MEMTEST\nlabel local\n  localboot 0\n",
              isolinuxCfgText(false));
    EXPECT_EQ("default norvex\nlabel norvex\n  kernel KERNEL\n  append nvboot=cdrom quiet\nlabel memtest\n"
              "  kernel MEMTEST\nlabel local\n  localboot 0\n",
              isolinuxCfgText(true));
    EXPECT_EQ("During installation to a local disk\nfiles from this directory will be copied\nto configs/ "
              "directory.\n",
              installReadmeText());
}

TEST(MediumTexts, RaspberryPiFiles) {
    struct configRow {
        const char16_t* resolution;
        const char16_t* rotation;
        const char* lines;
    } configRows[] = {
        {u"auto", u"", ""},
        {u"AUTO", u"2", "display_rotate=2\n"},
        {u"82", u"", "hdmi_group=2\nhdmi_mode=82\n"},
        {u"16", u"3", "hdmi_group=2\nhdmi_mode=16\ndisplay_rotate=3\n"},
    };
    // Both "auto" and "AUTO" add no hdmi lines, so the word is matched without regard to case. A
    // number adds hdmi_group=2 and hdmi_mode set to that number. A non-empty rotation then adds
    // display_rotate after those lines, so "16" with "3" gives three lines in that order.
    for (auto& r : configRows)
        EXPECT_EQ(r.lines, configTxtLines(r.resolution, r.rotation));

    // The eighty characters show that the old command line is copied without being cut to some
    // length.
    std::string eighty(80, 'x');
    struct cmdlineRow {
        int setupType;
        std::string old;
        bool ok;
        std::string written;
    } cmdlineRows[] = {
        {1, "console=tty1 root=/dev/ram0\nsecond\n", true, "hide_setup console=tty1 root=/dev/ram0"},
        {2, "a b\rrest", true, "no_setup a b"},
        {2, "a\ab", true, "no_setup a"},
        {2, "", true, "no_setup "},
        // The kernel's whole command line is kept, however long.
        {2, eighty, true, "no_setup " + eighty},
        {1,
         std::string("\xFF\xFE"
                     "a\0",
                     4),
         false, ""},
        {0, "kept", false, ""},
    };
    // The setup word and a space are put before the old text. The old text is cut at the first
    // newline, carriage return or other control character, so "a\ab" keeps only "a", and an empty
    // old text leaves "no_setup " with a trailing space. Setup type 0 and the four-byte row return
    // false.
    for (auto& r : cmdlineRows) {
        std::string out;
        EXPECT_EQ(r.ok, cmdlineTxtText(r.setupType, r.old, out)) << r.old;
        if (r.ok) {
            // The output is compared only when the call succeeds, so whatever is left in out after
            // a failure is not checked.
            EXPECT_EQ(r.written, out);
        }
    }
}

TEST(WizardAddresses, StrictAddressesAndDnsLists) {
    struct addressRow {
        const char16_t* text;
        bool ok;
        const char* written;
    } addressRows[] = {
        {u"192.168.1.10", true, "192.168.1.10"},
        {u"", true, "0.0.0.0"},
        {u"010.0.0.1", true, "10.0.0.1"},
        {u"255.255.255.255", true, "255.255.255.255"},
        {u"256.1.1.1", false, ""},
        {u"1.2.3", false, ""},
        {u"1.2.3.4.5", false, ""},
        {u" 1.2.3.4", false, ""},
        {u"1.2.3.4 ", false, ""},
        {u"1..3.4", false, ""},
        {u"+1.2.3.4", false, ""},
        {u"1.2.3.4\n", false, ""},
    };
    for (auto& r : addressRows) {
        uint32_t ip = 0xFFFFFFFF;
        // A leading zero is accepted, so "010" reads as 10. The parse fails on an octet over 255,
        // on fewer or more than four parts, on an empty part, or on any space, sign or newline.
        EXPECT_EQ(r.ok, parseWizardAddress(r.text, ip)) << r.written;
        if (r.ok) {
            EXPECT_EQ(r.written, addressText(ip));
        }
    }
    uint32_t ip;
    // With the third argument set to false, empty text is refused, although the default call
    // accepts it as 0.0.0.0.
    EXPECT_FALSE(parseWizardAddress(u"", ip, false));

    struct dnsRow {
        const char16_t* text;
        bool ok;
    } dnsRows[] = {
        {u"", true},
        {u"8.8.8.8", true},
        {u"8.8.8.8; 1.1.1.1", true},
        {u"8.8.8.8,,1.1.1.1", true},
        {u"8.8.8.8 ,\t1.1.1.1", true},
        {u",8.8.8.8", true},
        {u"1.1.1.1;2.2.2.2;3.3.3.3;4.4.4.4", true},
        {u"1.1.1.1;2.2.2.2;3.3.3.3;4.4.4.4;5.5.5.5", false},
        {u"8.8.8.8;", false},
        {u"8.8.8.8, ", false},
        {u"8.8.8.8 ", false},
        {u"   ", false},
        {u"8.8.8.256", false},
        {u"8.8.8", false},
        {u"8.8.8.8 1.1.1.1", false},
        {u"8.8.8.8\r\n;1.1.1.1", true},
        {u"8.8.8.8;\n1.1.1.1", false},
    };
    // Items may be split by ';' or ',' with spaces or tabs around the separator. An empty item
    // between separators and a leading comma both pass, but a trailing separator, a trailing
    // space, text of only spaces, or a space used as the only separator fails. No more than four
    // addresses are allowed. "\r\n" before ';' passes, while "\n" after ';' fails.
    for (size_t i = 0; i < std::size(dnsRows); ++i)
        EXPECT_EQ(dnsRows[i].ok, checkDnsServers(dnsRows[i].text)) << "row " << i;
}

TEST(WizardDiskScan, SizeTexts) {
    // Exactly 1 GiB (1073741824 bytes) is still shown in whole MB, while 1.5 GiB switches to GB
    // with two decimals. 66060288 / 1048576 gives exactly 63 MB. 16009658368 / 1073741824 gives
    // about 14.91 GB.
    EXPECT_EQ(u"1024 MB", diskSizeText(1ull << 30));
    EXPECT_EQ(u"1.50 GB", diskSizeText(3ull << 29));
    EXPECT_EQ(u"63 MB", diskSizeText(66060288));
    EXPECT_EQ(u"14.91 GB", diskSizeText(16009658368ull));
}

} // namespace
