// The announcement parser over bytes: fields, tags in either order, versions, the signature at the end
// of the datagram, and a cross-check of the signature test against Debian's python3-nacl.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "netTestSupport.h"
#include "udpHello.h"

using namespace nettest;
using termsim::bytes;

namespace {

class Announcement : public consoleTest {
  protected:
    // Version 6.2.80, host T1 and MAC 00:1A:2B:3C:4D:5E, with the other fields as termsim leaves
    // them.
    termsim::announcement basic() {
        termsim::announcement a;
        a.version = "6.2.80";
        a.host = "T1";
        termsim::parseMac("00:1A:2B:3C:4D:5E", a.mac);
        return a;
    }
    // Parses with the sender 10.9.8.7.
    bool parse(const bytes& datagram, udpHello& hello) {
        // The sender's address and platform 1 are set first, so fields the datagram does not set
        // read as these values.
        hello.ip = ipOf("10.9.8.7");
        hello.platform = 1;
        return hello.readUdpHello(datagram.data(), uint32_t(datagram.size()));
    }
    termsim::signingKey key = testKey();
};

// Each pair of hex digits becomes one byte; spaces only separate fields and are skipped, so every
// group needs an even count of digits.
bytes hex(const char* text) {
    bytes out;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        unsigned b;
        sscanf(p, "%2x", &b);
        out.push_back(uint8_t(b));
        p += 2;
    }
    return out;
}

TEST_F(Announcement, FieldsAndTagsOfAnUnsignedAnnouncement) {
    // The reading notes' example: version 6.2.80, host T1, platform 3, tag 6 10.0.0.7.
    udpHello h;
    ASSERT_TRUE(parse(hex("02 07000000 362E322E383000 03000000 543100 001A2B3C4D5E 05 03 06 0A000007"), h));
    EXPECT_STREQ("6.2.80", h.version);
    EXPECT_STREQ("T1", h.host);
    EXPECT_EQ(macOf("00:1A:2B:3C:4D:5E"), h.mac);
    // Platform and address come from the datagram and replace the preset platform 1 and sender
    // 10.9.8.7.
    EXPECT_EQ(3, h.platform);
    EXPECT_EQ(ipOf("10.0.0.7"), h.ip);
    // The datagram has no signature, so isSigned stays 0.
    EXPECT_EQ(0, h.isSigned);

    // Without tags: the sender's address, x86.
    termsim::announcement a = basic();
    // h is reset for each parse, so no field of the previous datagram survives.
    ASSERT_TRUE(parse(buildAnnouncement(a, nullptr), h = udpHello()));
    EXPECT_EQ(ipOf("10.9.8.7"), h.ip);
    EXPECT_EQ(1, h.platform);
    EXPECT_EQ(0u, h.tag1Address);

    // Tags 2, 3, 4 anywhere, an unknown tag with its length, tag 8 of an odd or too long length.
    bytes d = buildAnnouncement(a, nullptr);
    bytes tags = hex("02 01 0A000001 03 09 03 AABBCC 08 07 01020304050607 04 08 80");
    tags.insert(tags.end(), 128, 0x55);
    tags.insert(tags.end(), {5, 4});
    d.insert(d.end(), tags.begin(), tags.end());
    ASSERT_TRUE(parse(d, h = udpHello()));
    EXPECT_EQ(ipOf("10.0.0.1"), h.tag1Address);
    EXPECT_EQ(4, h.platform);
    // Tag 8 entries of odd or too long length leave lastlogin empty without refusing the datagram.
    EXPECT_EQ(u'\0', h.lastlogin[0]);
}

TEST_F(Announcement, VersionTexts) {
    struct {
        const char* version;
        const char* stored; // null: refused
    } cases[] = {
        {"5.4.80", "5.4.80"}, {"5.4.8 beta", "5.4.8"}, {"5.4.08", "5.4.8"}, {"6.2.801", "6.2.80"},
        {"", nullptr},        {"x.4.8", nullptr},      {"5.4", nullptr},    {"54.8.1", nullptr},
    };
    for (auto& c : cases) {
        termsim::announcement a = basic();
        a.version = c.version;
        udpHello h;
        bool ok = parse(buildAnnouncement(a, nullptr), h);
        EXPECT_EQ(c.stored != nullptr, ok) << c.version;
        // The stored text is compared only when the case expects one and the parse passed, so a
        // wrong verdict is reported once.
        if (c.stored && ok) {
            EXPECT_STREQ(c.stored, h.version) << c.version;
        }
    }
}

TEST_F(Announcement, MalformedDatagramsAreRefused) {
    bytes good = buildAnnouncement(basic(), nullptr);
    std::vector<std::pair<const char*, bytes>> cases = {
        {"empty", {}},
        {"a probe", {1}},
        {"cut in the version length", bytes(good.begin(), good.begin() + 3)},
        {"version not ended by NUL", hex("02 03000000 352E34 00000000 001A2B3C4D5E")},
        {"version field of 33",
         [] {
             bytes d = hex("02 21000000");
             std::string v = "5.4.80" + std::string(26, 'x');
             d.insert(d.end(), v.begin(), v.end());
             d.push_back(0);
             bytes rest = hex("00000000 001A2B3C4D5E");
             d.insert(d.end(), rest.begin(), rest.end());
             return d;
         }()},
        {"host of 33",
         [] {
             bytes d = hex("02 07000000 362E322E383000 21000000");
             d.insert(d.end(), 32, 'h');
             d.push_back(0);
             bytes rest = hex("001A2B3C4D5E");
             d.insert(d.end(), rest.begin(), rest.end());
             return d;
         }()},
        {"MAC cut", hex("02 07000000 362E322E383000 00000000 001A2B")},
        {"MAC all zero", hex("02 07000000 362E322E383000 00000000 000000000000")},
        {"MAC all 44", hex("02 07000000 362E322E383000 00000000 444444444444")},
        {"MAC all FF", hex("02 07000000 362E322E383000 00000000 FFFFFFFFFFFF")},
        {"tag 6 cut", hex("02 07000000 362E322E383000 00000000 001A2B3C4D5E 06 0A00")},
        {"tag 5 without its byte", hex("02 07000000 362E322E383000 00000000 001A2B3C4D5E 05")},
        {"tag 9 cut", hex("02 07000000 362E322E383000 00000000 001A2B3C4D5E 09 05 0102")},
        {"tag 7 not 64 bytes", hex("02 07000000 362E322E383000 00000000 001A2B3C4D5E 07 0102")},
    };
    // Every malformed datagram is refused without setting badSignature, which is set only by the
    // signature cases below.
    for (auto& [name, datagram] : cases) {
        udpHello h;
        EXPECT_FALSE(parse(datagram, h)) << name;
        EXPECT_FALSE(h.badSignature) << name;
    }
    EXPECT_TRUE(logged("Not enough data in stream in udpHello line ")); // the empty one
}

TEST_F(Announcement, LastLoginFollowsTheAddressHeldWhenTag8IsRead) {
    for (bool loginFirst : {false, true}) {
        termsim::announcement a = basic();
        a.address = ipOf("10.0.0.7");
        a.login = u"Пётр Иванов";
        a.loginFirst = loginFirst;
        a.sourceAddress = ipOf("10.9.8.7"); // the console's view of the sender
        udpHello h;
        // With the scramble address equal to the sender preset by parse, the login reads back
        // whichever order the tags come in.
        ASSERT_TRUE(parse(buildAnnouncement(a, nullptr), h)) << loginFirst;
        EXPECT_EQ(std::u16string(u"Пётр Иванов"), std::u16string(h.lastlogin)) << loginFirst;
        EXPECT_EQ(ipOf("10.0.0.7"), h.ip);
        // Scrambled with the other address it reads as something else.
        a.sourceAddress = ipOf("10.0.0.7");
        udpHello wrong;
        ASSERT_TRUE(parse(buildAnnouncement(a, nullptr), wrong));
        EXPECT_EQ(loginFirst, std::u16string(u"Пётр Иванов") != std::u16string(wrong.lastlogin))
            << loginFirst;
    }
    // The first unit uses mac[5] and ipb[3]: "A" alone.
    termsim::announcement a = basic();
    a.login = u"A";
    a.sourceAddress = ipOf("10.9.8.7");
    bytes d = buildAnnouncement(a, nullptr);
    // Tag 8 and a length of 2 bytes for one UTF-16 unit, followed by that unit's two bytes.
    EXPECT_EQ(hex("08 02"), bytes(d.end() - 4, d.end() - 2));
    EXPECT_EQ(uint8_t('A' ^ 7), d[d.size() - 2]);
    EXPECT_EQ(uint8_t(0x5E), d[d.size() - 1]);
}

TEST_F(Announcement, SignatureMustVerifyAndEndTheDatagram) {
    termsim::announcement a = basic();
    a.platform = 3;
    // A signed build ends with tag 7 and a 64-byte signature.
    bytes signedOne = buildAnnouncement(a, &key);
    udpHello h;
    ASSERT_TRUE(parse(signedOne, h));
    EXPECT_EQ(1, h.isSigned);

    bytes trailing = signedOne;
    trailing.push_back(0);
    // One byte after the signature makes the datagram malformed, not a bad signature.
    EXPECT_FALSE(parse(trailing, h = udpHello()));
    EXPECT_FALSE(h.badSignature);

    bytes altered = signedOne;
    altered[10] ^= 1; // in the signed part
    EXPECT_FALSE(parse(altered, h = udpHello()));
    EXPECT_TRUE(h.badSignature);
    bytes badSignature = signedOne;
    // Flips the top bit of the signature's last byte.
    badSignature.back() ^= 0x80;
    EXPECT_FALSE(parse(badSignature, h = udpHello()));
    EXPECT_TRUE(h.badSignature);
    EXPECT_TRUE(logged("Peer 10.9.8.7: signature check failed."));

    termsim::signingKey other;
    uint8_t otherSeed[32] = {9};
    other.fromSeed(otherSeed);
    // A key from another seed signs a datagram that fails against the console's key.
    EXPECT_FALSE(parse(buildAnnouncement(a, &other), h = udpHello()));
    EXPECT_TRUE(h.badSignature);

    // Cut at the tag boundary the rest is a valid unsigned announcement: anyone can strip it.
    bytes stripped(signedOne.begin(), signedOne.end() - 65);
    ASSERT_TRUE(parse(stripped, h = udpHello()));
    EXPECT_EQ(0, h.isSigned);
    EXPECT_TRUE(internalErrors().empty());
}

TEST_F(Announcement, WithoutTheKeySettingNoSignaturePasses) {
    // The value is deleted before the key already read is forgotten, so the next parse finds no
    // key.
    platform::regKey* k = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
    platform::regDeleteValue(k, "TerminalSignaturePublicKey");
    platform::regCloseKey(k);
    forgetTerminalSignatureKey();
    udpHello h;
    // A signed datagram then fails as a bad signature and logs the installation error.
    EXPECT_FALSE(parse(buildAnnouncement(basic(), &key), h));
    EXPECT_TRUE(h.badSignature);
    EXPECT_TRUE(
        logged("Installation error: the value TerminalSignaturePublicKey of HKLM\\Software\\Norvex is "
               "missing or invalid."));
    EXPECT_TRUE(parse(buildAnnouncement(basic(), nullptr), h = udpHello())); // unsigned ones still pass
}

// ---- The same verdicts as python3-nacl

std::string toHex(const bytes& b) {
    return nettest::toHex(b.data(), b.size());
}

// Runs Debian's python3-nacl on the script with the lines as input; its output lines.
std::vector<std::string> runNacl(const std::string& script, const std::vector<std::string>& lines,
                                 const std::string& folder) {
    // The script and its input go to files in the folder and the script reads the input on stdin;
    // each output line comes back without its newline.
    fdktest::writeFile(folder + "naclCheck.py", script);
    std::string input;
    for (const std::string& l : lines)
        input += l + "\n";
    fdktest::writeFile(folder + "nacl.in", input);
    std::string command = "/usr/bin/python3 " + folder + "naclCheck.py < " + folder + "nacl.in";
    FILE* p = popen(command.c_str(), "r");
    std::vector<std::string> out;
    char line[4096];
    while (p && fgets(line, sizeof line, p)) {
        std::string s = line;
        if (!s.empty() && s.back() == '\n') s.pop_back();
        out.push_back(s);
    }
    // If python3 or the library is missing, pclose is nonzero and this check fails, and out holds
    // whatever was read, possibly nothing.
    EXPECT_TRUE(p && pclose(p) == 0) << "python3-nacl did not run";
    return out;
}

TEST_F(Announcement, SignatureVerdictsMatchPythonNacl) {
    // A table of signed, unsigned, altered and truncated announcements.
    std::vector<bytes> table;
    termsim::announcement a = basic();
    a.address = ipOf("10.0.0.7");
    a.login = u"user";
    // Three platforms with nine entries each (signed, unsigned, five one-bit changes and two
    // cuts), 27 in all.
    for (int platform : {-1, 3, 100}) {
        a.platform = platform;
        bytes s = buildAnnouncement(a, &key);
        table.push_back(s);
        table.push_back(buildAnnouncement(a, nullptr));
        // 16 and 5 lie in the signed part, size-66 is its last byte, size-64 and size-1 are the
        // first and last signature bytes; the tag byte at size-65 stays untouched.
        for (size_t at : {size_t(16), size_t(5), s.size() - 66, s.size() - 64, s.size() - 1}) {
            bytes altered = s;
            altered[at] ^= 0x01;
            table.push_back(altered);
        }
        // Cuts of 1 and 32 bytes leave an incomplete signature.
        table.push_back(bytes(s.begin(), s.end() - 1));
        table.push_back(bytes(s.begin(), s.end() - 32));
    }
    // python: each line is a datagram; "signed" when it ends in tag 7 and 64 bytes that verify.
    std::string verify = R"(import sys
from nacl.signing import VerifyKey
from nacl.exceptions import BadSignatureError
key = VerifyKey(bytes.fromhex(sys.stdin.readline().strip()))
for line in sys.stdin:
    d = bytes.fromhex(line.strip())
    verdict = "unsigned"
    if len(d) >= 65 and d[-65] == 7:
        try:
            key.verify(d[:-65], d[-64:])
            verdict = "signed"
        except BadSignatureError:
            verdict = "bad"
    print(verdict)
)";
    // The first input line is the 32-byte public key in hex, which the script reads before the
    // datagrams.
    std::vector<std::string> lines = {toHex(bytes(key.publicKey, key.publicKey + 32))};
    for (const bytes& d : table)
        lines.push_back(toHex(d));
    std::vector<std::string> python = runNacl(verify, lines, dir.path());
    ASSERT_EQ(table.size(), python.size());
    int signedCount = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        udpHello h;
        bool ok = parse(table[i], h);
        // Signed needs both a successful parse and isSigned; a refusal with badSignature is "bad",
        // and one without it is "malformed".
        std::string ours = ok && h.isSigned ? "signed"
                           : h.badSignature ? "bad"
                           : ok             ? "unsigned"
                                            : "malformed";
        // A datagram python finds unsigned may still be malformed to the console (a cut signature).
        if (python[i] == "unsigned" && ours == "malformed") continue;
        EXPECT_EQ(python[i], ours) << "case " << i;
        signedCount += ours == "signed";
    }
    // Only the three uncut and unaltered signed datagrams verify.
    EXPECT_EQ(3, signedCount);

    // The other way: python signs, the console verifies.
    std::string sign = R"(import sys
from nacl.signing import SigningKey
key = SigningKey(bytes.fromhex(sys.stdin.readline().strip()))
for line in sys.stdin:
    print(key.sign(bytes.fromhex(line.strip())).signature.hex())
)";
    std::vector<bytes> messages;
    for (int platform : {1, 2, 3}) {
        a.platform = platform;
        messages.push_back(buildAnnouncement(a, nullptr));
    }
    // python derives its signing key from the same seed, so its signatures must verify under the
    // console's key.
    lines = {testSeedHex()};
    for (const bytes& m : messages)
        lines.push_back(toHex(m));
    std::vector<std::string> signatures = runNacl(sign, lines, dir.path());
    ASSERT_EQ(messages.size(), signatures.size());
    for (size_t i = 0; i < messages.size(); ++i) {
        bytes d = messages[i];
        // python signs the message alone; tag 7 and the 64 signature bytes are appended at the
        // end, where the console expects them.
        d.push_back(7);
        bytes sig = hex(signatures[i].c_str());
        d.insert(d.end(), sig.begin(), sig.end());
        udpHello h;
        EXPECT_TRUE(parse(d, h)) << i;
        EXPECT_EQ(1, h.isSigned) << i;
    }
}

} // namespace
