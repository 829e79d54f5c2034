/*
 * Checks the IPv4 and MAC text helpers. Dotted addresses are parsed from narrow and wide text into
 * a 32-bit value and printed back, and the prefix length of a mask is counted. MAC addresses are
 * printed and parsed with several separators and in both cases. Each parse case runs through the
 * narrow and the wide parser, so the two must agree. The MAC fixture collects internal errors, so
 * its tests can check that null arguments are reported and that well-formed calls report nothing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "MAC.h"
#include "ipv4.h"
#include "testsupport.h"

namespace {

// Each byte becomes one char16_t unit, which is enough for the ASCII test texts.
std::u16string widen(const char* text) {
    return std::u16string(text, text + std::strlen(text));
}

TEST(Ipv4, ParsesDottedText) {
    struct Case {
        const char* text;
        bool ok;
        uint8_t bytes[4];
    };
    const Case cases[] = {
        {"192.168.0.1", true, {0xC0, 0xA8, 0x00, 0x01}},
        {" 192.+168. 0.1 ", true, {192, 168, 0, 1}},
        {"0.0.0.0", true, {0, 0, 0, 0}},
        {"255.255.255.255", true, {255, 255, 255, 255}},
        {"192.168.0.256", false, {}},
        {"192.168.0", false, {}},
        {"192.168.0.1.5", false, {}},
        {"192 .168.0.1", false, {}},
        {"192.168.-1.1", false, {}},
        {"192..0.1", false, {}},
        {"1.2.3.4x", false, {}},
        {"", false, {}},
        {"a.b.c.d", false, {}},
    };
    for (const Case& c : cases) {
        // Both outputs start at the same sentinel, which `want` also keeps for failing cases, so a
        // failed parse must leave them untouched.
        uint32_t narrowIp = 0xDEADBEEF, wideIp = 0xDEADBEEF;
        EXPECT_EQ(c.ok, ipFromTextA(c.text, &narrowIp)) << c.text;
        EXPECT_EQ(c.ok, ipFromTextW(widen(c.text).c_str(), &wideIp)) << c.text;
        uint32_t want = 0xDEADBEEF;
        if (c.ok) std::memcpy(&want, c.bytes, 4);
        EXPECT_EQ(want, narrowIp) << c.text << ": the first octet is the lowest byte; untouched on failure";
        EXPECT_EQ(want, wideIp) << c.text;
    }
    // Null text fails, while a null address output is accepted when the text parses.
    EXPECT_FALSE(ipFromTextA(nullptr, nullptr));
    EXPECT_TRUE(ipFromTextA("10.0.0.1", nullptr)) << "the address output may be null";
}

TEST(Ipv4, RestPointer) {
    uint32_t ip = 0;
    const char16_t* text = u"10.0.0.1:80";
    const char16_t* rest = nullptr;
    EXPECT_TRUE(ipFromTextW(text, &ip, &rest));
    EXPECT_EQ(text + 8, rest);
    EXPECT_EQ(0x0100000Au, ip);
    // Without a rest pointer, the trailing ":80" makes the same text fail.
    EXPECT_FALSE(ipFromTextW(text, &ip));

    const char* whole = "10.0.0.2  ";
    const char* narrowRest = nullptr;
    // Trailing blanks are consumed, so rest lands on the terminating zero.
    EXPECT_TRUE(ipFromTextA(whole, &ip, &narrowRest));
    EXPECT_EQ(whole + std::strlen(whole), narrowRest) << "at the end of the text";
    // With rest given, a fifth dotted part is left in rest rather than refused, but an octet over
    // 255 still fails.
    EXPECT_TRUE(ipFromTextA("10.0.0.3.4", &ip, &narrowRest));
    EXPECT_STREQ(".4", narrowRest);
    EXPECT_FALSE(ipFromTextA("10.0.0.300:1", &ip, &narrowRest));
}

TEST(Ipv4, TextAndPrefixLength) {
    char16_t wide[16];
    char narrow[16];
    EXPECT_EQ(u"0.0.0.0", std::u16string(ipToTextW(wide, 0)));
    EXPECT_EQ(u"255.255.255.255", std::u16string(ipToTextW(wide, 0xFFFFFFFF)));
    // Printing reads the lowest byte first: 0x0A00A8C0 gives C0, A8, 00, 0A, that is 192.168.0.10.
    EXPECT_STREQ("192.168.0.10", ipToTextA(narrow, 0x0A00A8C0));
    EXPECT_STREQ("10.100.9.1", ipToTextA(narrow, 0x0109640A));

    struct Case {
        const char* mask;
        int length;
    };
    const Case cases[] = {{"255.255.255.0", 24},   {"0.0.0.0", 0},        {"255.0.255.0", 8},
                          {"255.255.255.255", 32}, {"255.255.240.0", 20}, {"127.255.255.255", 0},
                          {"255.255.255.254", 31}};
    for (const Case& c : cases) {
        uint32_t mask;
        ASSERT_TRUE(ipFromTextA(c.mask, &mask));
        EXPECT_EQ(c.length, prefixLengthOfMask(mask)) << c.mask;
    }
}

class Mac : public fdktest::LoggedTest {};

// `sample` is the value that every successful MAC parse below must produce.
const MAC sample = [] {
    MAC m;
    const uint8_t b[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    std::memcpy(m.bytes, b, 6);
    return m;
}();

TEST_F(Mac, TextForms) {
    // Each text form is 17 characters long: six hex pairs and five separators.
    char16_t wide[macTextSize];
    char narrow[macTextSize];
    EXPECT_EQ(u"00:1A:2B:3C:4D:5E", std::u16string(sample.macToDisplayText(wide)));
    EXPECT_EQ(u"00.1A.2B.3C.4D.5E", std::u16string(sample.macToPathText(wide)));
    // A true case flag gives lowercase digits and false gives uppercase.
    EXPECT_STREQ("00:1a:2b:3c:4d:5e", macToTextCase(narrow, true, sample.bytes));
    EXPECT_STREQ("00:1A:2B:3C:4D:5E", sample.macToTextInto(narrow, false));
    const uint8_t ff[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07};
    EXPECT_EQ(u"FF-FF-FF-FF-FF-07", std::u16string(macToText(wide, u'-', ff)));
    EXPECT_EQ(17u, std::char_traits<char16_t>::length(wide));
}

TEST_F(Mac, ParsesExactly17Characters) {
    struct Case {
        const char* text;
        char separator;
        bool ok;
    };
    // Only texts of exactly 17 characters with the requested separator between every pair parse,
    // and hex digits may be in either case.
    const Case cases[] = {
        {"00:1a:2B:3c:4D:5e", ':', true},   {"00:1a:2B:3c:4D:5e", '.', false},
        {"00.1A.2B.3C.4D.5E", '.', true},   {"00:1A:2B:3C:4D:5", ':', false},
        {"00:1A:2B:3C:4D:5E:", ':', false}, {"00:1A:2B:3C:4D:5G", ':', false},
        {"00:1A:2B:3C:4D5E0", ':', false},  {"", ':', false},
        {"G0:1A:2B:3C:4D:5E", ':', false},  {"00:1A:2B:3C:4D:5 ", ':', false},
    };
    for (const Case& c : cases) {
        MAC narrow, wide;
        EXPECT_EQ(c.ok, narrow.macFromTextA(c.text, c.separator)) << c.text;
        EXPECT_EQ(c.ok, wide.macFromTextW(widen(c.text).c_str(), char16_t(c.separator))) << c.text;
        // A failed parse is compared with a default MAC, the state both objects start in.
        EXPECT_TRUE(narrow.macEqual(c.ok ? sample : MAC()))
            << c.text << ": unchanged unless the whole text parses";
        EXPECT_TRUE(wide.macEqual(c.ok ? sample : MAC())) << c.text;
    }
    MAC m;
    EXPECT_TRUE(m.macFromTextColonA("00:1A:2B:3C:4D:5E"));
    EXPECT_FALSE(m.macFromTextDotA("00:1A:2B:3C:4D:5E"));
    EXPECT_TRUE(m.macFromTextDotA("00.1a.2b.3c.4d.5e"));
    EXPECT_FALSE(m.macFromTextA(nullptr, ':'));
    EXPECT_TRUE(m.macEqual(sample));

    uint8_t byte = 0;
    // A pair needs two hex digits: "aF" gives 0xAF, and one digit alone fails.
    EXPECT_TRUE(hexPairToByte("aF", &byte));
    EXPECT_EQ(0xAF, byte);
    EXPECT_TRUE(hexPairToByteW(u"09", &byte));
    EXPECT_EQ(0x09, byte);
    EXPECT_FALSE(hexPairToByte("a", &byte));
    EXPECT_FALSE(hexPairToByteW(u"x1", &byte));
    EXPECT_TRUE(internalErrors().empty());
}

TEST_F(Mac, NullArgumentsAreInternalErrors) {
    MAC m(&sample);
    EXPECT_TRUE(m.macEqual(sample));
    EXPECT_FALSE(m.isEmpty());
    MAC fromNull(nullptr);
    EXPECT_TRUE(fromNull.isEmpty());
    EXPECT_FALSE(m.copyMac(nullptr));
    EXPECT_TRUE(m.macEqual(sample)) << "unchanged";
    // With a null argument, equalMac and macDiffers both return false, so neither is the negation
    // of the other.
    EXPECT_FALSE(m.equalMac(nullptr));
    EXPECT_FALSE(m.macDiffers(nullptr));
    // The four null-argument calls above are expected to leave exactly these four internal-error
    // records, in this order.
    EXPECT_EQ((std::vector<std::string>{"MAC:22", "MAC:51", "MAC:97", "MAC:98"}), internalErrors());

    MAC other;
    EXPECT_TRUE(other.copyMac(&sample));
    EXPECT_TRUE(other.equalMac(&sample));
    other.bytes[5] ^= 1;
    EXPECT_TRUE(other.macDiffers(&sample));
    EXPECT_FALSE(other == sample);
    other.clear();
    EXPECT_TRUE(other.isEmpty());
}

} // namespace
