/*
 * Builds the small texts of a boot medium as strings, with no file access. The setup type maps to
 * a keyword: 1 gives hide_setup, 2 gives no_setup, and anything else gives none. That keyword is
 * spliced into the syslinux and GRUB kernel lines, and it leads a Raspberry Pi's cmdline.txt.
 * configTxtLines turns the wizard's display choices into config.txt lines.
 */
#include "mediumTexts.h"

#include <cstdlib>

namespace {

const char* setupKeyword(int setupType) {
    // Every value other than 1 and 2, including 0 and out-of-range ones, yields null.
    return setupType == 1 ? "hide_setup" : setupType == 2 ? "no_setup" : nullptr;
}

std::string setupOption(int setupType) {
    const char* keyword = setupKeyword(setupType);
    // The leading blank lets it sit between options: setup type 1 turns "nvboot=usb1 quiet" into
    // "nvboot=usb1 hide_setup quiet".
    return keyword ? std::string(" ") + keyword : std::string();
}

// Folds only ASCII capitals in `text`, so `ascii` must be lower case, and the lengths must match:
// "AUTO" equals "auto", "autox" does not.
bool equalsNoCase(std::u16string_view text, const char* ascii) {
    size_t i = 0;
    for (; ascii[i]; ++i) {
        if (i >= text.size()) return false;
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
        if (c != char16_t(ascii[i])) return false;
    }
    return i == text.size();
}

} // namespace

std::string syslinuxCfgText(int setupType) {
    return "default norvex\n"
           "label norvex\n"
           "  kernel packages\\kernel\n"
           "  append nvboot=usb1" +
           setupOption(setupType) +
           " quiet\n"
           "label memtest\n"
           "  kernel packages\\memtest\n";
}

std::string isolinuxCfgText(bool cdImage) {
    return std::string("default norvex\n"
                       "label norvex\n"
                       "  kernel KERNEL\n") +
           (cdImage ? "  append nvboot=cdrom quiet\n" : "  append nvboot=usb1 quiet\n") +
           "label memtest\n"
           "  kernel MEMTEST\n"
           "label local\n"
           "  localboot 0\n";
}

std::string grubCfgText(int setupType) {
    return "set timeout=0\n"
           "set timeout_style=hidden\n"
           "set default=0\n"
           "menuentry \"Thin Client OS\" {\n"
           "\tlinux /EFI/BOOT/bootx64.efi nvboot=usb" +
           setupOption(setupType) +
           " quiet\n"
           "}\n";
}

std::string installReadmeText() {
    return "During installation to a local disk\n"
           "files from this directory will be copied\n"
           "to configs/ directory.\n";
}

std::string configTxtLines(std::u16string_view resolution, std::u16string_view rotation) {
    std::string out;
    // The resolution's characters are narrowed, with non-ASCII ones turned into '?', and atoi
    // reads the leading digits. "1920" gives "hdmi_group=2\nhdmi_mode=1920\n", and text without
    // leading digits gives hdmi_mode=0.
    if (!equalsNoCase(resolution, "auto")) {
        std::string digits;
        for (char16_t c : resolution)
            digits.push_back(c < 0x80 ? char(c) : '?');
        out += "hdmi_group=2\nhdmi_mode=" + std::to_string(std::atoi(digits.c_str())) + "\n";
    }
    if (!rotation.empty()) {
        out += "display_rotate=";
        // The rotation is copied as it is, non-ASCII characters as '?'. "1" gives
        // "display_rotate=1\n".
        for (char16_t c : rotation)
            out.push_back(c < 0x80 ? char(c) : '?');
        out += "\n";
    }
    return out;
}

bool cmdlineTxtText(int setupType, std::string_view oldContent, std::string& out) {
    // The bytes 0xFF 0xFE at the start mark UTF-16LE text, which this byte-level edit cannot
    // handle.
    if (oldContent.size() >= 2 && uint8_t(oldContent[0]) == 0xFF && uint8_t(oldContent[1]) == 0xFE)
        return false;
    const char* keyword = setupKeyword(setupType);
    if (!keyword) return false;
    // The whole first line is kept: the kernel's command line must not lose its tail.
    size_t end = oldContent.find_first_of("\n\r\a");
    // When there is no line end, `end` is npos and substr keeps everything. With setup type 2 and
    // old text "console=tty1 rootwait\n", the result is "no_setup console=tty1 rootwait".
    out = std::string(keyword) + " " + std::string(oldContent.substr(0, end));
    return true;
}
