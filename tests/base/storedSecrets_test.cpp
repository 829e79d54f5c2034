/*
 * Tests the stored-secret helpers against settings written to a test registry under a temporary
 * platform root. It covers the 16-byte password hash, which depends on a separator setting, AES
 * encryption and decryption padded to whole 16-byte blocks with the salt setting, and the stored
 * key derived from the installation passphrase. Expected hashes and ciphertexts come from
 * secretsReference, an independent implementation that answers text requests in order. Missing or
 * malformed settings must fail and log an installation error naming the value, and TearDown checks
 * that the passphrase never appears in the log.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platformRoot.h"
#include "registry.h"
#include "storedSecrets.h"
#include "testsupport.h"

using fdktest::LoggedTest;

namespace {

// The installation values of these tests; no real installation uses them.
constexpr uint8_t testSeparator = 0x3A;
const uint8_t testSalt[8] = {0x9C, 0x41, 0x07, 0xE2, 0x5B, 0x10, 0xD3, 0x6F};
const char* const testPassphrase = "FixturePhrase15";

// Two lower-case hex digits per byte, high half first: 0xAB gives "ab".
std::string hex(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}
std::string hex(const std::string& s) {
    return hex(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

class Secrets : public LoggedTest {
  protected:
    void SetUp() override {
        LoggedTest::SetUp();
        // The root is set before any key is created, and TearDown clears it again.
        platform::setPlatformRoot(dir.path() + "root/");
        platform::regKey* key = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
        ASSERT_NE(nullptr, key);
        // The three settings go in as a DWORD, 8 bytes of REG_BINARY and a string; the tests below
        // change or remove one at a time.
        EXPECT_TRUE(platform::regSetDwordValue(key, "PasswordHashSeparator", testSeparator));
        EXPECT_TRUE(platform::regSetValue(key, "StoredSecretSalt", platform::REG_BINARY, testSalt, 8));
        EXPECT_TRUE(platform::regSetString(key, "StoredSecretPassphrase", testPassphrase));
        platform::regCloseKey(key);
    }
    void TearDown() override {
        // The passphrase is a secret: no test may leave it in the program log.
        for (const std::string& line : programLog())
            EXPECT_EQ(std::string::npos, line.find(testPassphrase));
        platform::setPlatformRoot("");
        LoggedTest::TearDown();
    }

    void setValue(const char* name, uint32_t type, const void* data, uint32_t size) {
        platform::regKey* key = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
        platform::regSetValue(key, name, type, data, size);
        platform::regCloseKey(key);
    }
    void removeValue(const char* name) {
        platform::regKey* key = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
        platform::regDeleteValue(key, name);
        platform::regCloseKey(key);
    }

    // Answers of the independent reference (Python's hashlib and cryptography), one per request.
    std::vector<std::string> reference(const std::vector<std::string>& requests) {
        // Requests read "hash <separator> <hex text>" or "encrypt <hex salt> <hex key> <hex
        // plaintext>", and the answers come back one per request in the same order.
        return fdktest::secretsReference(requests, dir.path());
    }
};

std::string hashOf(const std::string& text) {
    uint8_t out[16];
    // A refusal gives a word that no 32-digit hex answer can equal.
    if (!passwordHash(text.c_str(), out)) return "refused";
    return hex(out, 16);
}

TEST_F(Secrets, PasswordHashMatchesTheReference) {
    // The texts cover empty input, lengths on both sides of 16, and a byte above 127 after the
    // 16th character.
    const std::vector<std::string> texts = {"",
                                            "a",
                                            "secret",
                                            "fifteen-chars-x",
                                            "sixteen-chars-xy",
                                            "0123456789abcdefXYZW",
                                            std::string("0123456789abcdef") + char(200)};
    std::vector<std::string> requests;
    for (const std::string& t : texts)
        requests.push_back("hash " + std::to_string(testSeparator) + " " + hex(t));
    std::vector<std::string> expected = reference(requests);
    ASSERT_EQ(texts.size(), expected.size());
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(expected[i], hashOf(texts[i])) << texts[i];

    // Only the first 16 characters count, also when a later one has its high bit set.
    EXPECT_EQ(hashOf("0123456789abcdef"), hashOf("0123456789abcdefXYZW"));
    EXPECT_EQ(hashOf("0123456789abcdef"), hashOf(std::string("0123456789abcdef") + char(200)));
    uint8_t out[16];
    memset(out, 0xEE, sizeof out);
    // A byte above 127 within the first 16 characters makes passwordHash refuse and leave the
    // output as it was, as the 0xEE fill shows.
    EXPECT_FALSE(passwordHash((std::string("ab") + char(200) + "cd").c_str(), out));
    EXPECT_EQ(std::string(16, '\xEE'), std::string(reinterpret_cast<char*>(out), 16));

    // The byte form hashes what it is given, high bits included.
    std::string high = std::string("ab") + char(200) + "cd";
    EXPECT_TRUE(passwordHashBytes(reinterpret_cast<const uint8_t*>(high.data()), uint32_t(high.size()), out));
    EXPECT_EQ(reference({"hash " + std::to_string(testSeparator) + " " + hex(high)}).at(0), hex(out, 16));

    // As text: the same 16 bytes in lower-case hex and a NUL.
    char text[33];
    memset(text, 'x', sizeof text);
    EXPECT_TRUE(passwordHashText(reinterpret_cast<const uint8_t*>(high.data()), uint32_t(high.size()), text));
    EXPECT_EQ(hex(out, 16), std::string(text));
    removeValue("PasswordHashSeparator");
    memset(text, 'x', sizeof text);
    // Without the separator setting, passwordHashText fails and zeroes all 33 bytes.
    EXPECT_FALSE(passwordHashText(reinterpret_cast<const uint8_t*>("a"), 1, text));
    EXPECT_EQ(std::string(33, '\0'), std::string(text, 33));
}

TEST_F(Secrets, CipherMatchesTheReferenceAndRoundTrips) {
    uint8_t keys[2][16];
    ASSERT_TRUE(passwordHash("master", keys[0]));
    ASSERT_TRUE(deriveStoredKey(keys[1]));
    // A key whose first byte is 0 is refused as no key, so the chosen test values must avoid it.
    for (auto& key : keys)
        ASSERT_NE(0, key[0]) << "pick other test values";

    // Lengths around block multiples, up to 239, the largest whose padded result and NUL still
    // fit.
    const size_t lengths[] = {0, 1, 15, 16, 32, 42, 200, 239};
    std::vector<std::string> requests, plaintexts;
    for (auto& key : keys)
        for (size_t n : lengths) {
            std::string plain;
            for (size_t i = 0; i < n; ++i)
                plain += char('A' + (i * 7 + n) % 50);
            plaintexts.push_back(plain);
            requests.push_back("encrypt " + hex(testSalt, 8) + " " + hex(key, 16) + " " + hex(plain));
        }
    std::vector<std::string> expected = reference(requests);
    ASSERT_EQ(requests.size(), expected.size());

    size_t k = 0;
    for (auto& key : keys)
        for (size_t n : lengths) {
            const std::string& plain = plaintexts[k];
            uint8_t cipher[256], back[256];
            uint32_t length = uint32_t(n);
            ASSERT_TRUE(aesEncrypt(key, reinterpret_cast<const uint8_t*>(plain.data()), cipher, &length));
            EXPECT_EQ(16 * (n / 16 + 1), length) << n; // 32 and 42 bytes give 48, 0 gives 16
            EXPECT_EQ(expected[k], hex(cipher, length)) << n;
            // aesEncrypt writes a NUL after the ciphertext, so the output needs one byte more than
            // the length.
            EXPECT_EQ(0, cipher[length]);

            // length goes in as the ciphertext length and comes back as the plaintext length.
            ASSERT_TRUE(aesDecrypt(key, cipher, back, &length));
            EXPECT_EQ(n, length);
            EXPECT_EQ(plain, std::string(reinterpret_cast<char*>(back), length));
            EXPECT_EQ(0, back[length]); // the NUL after the result
            ++k;
        }
    EXPECT_TRUE(internalErrors().empty());
}

TEST_F(Secrets, StoredKeyIsTheHashOfTheInstallationPassphrase) {
    uint8_t stored[16], direct[16];
    ASSERT_TRUE(deriveStoredKey(stored));
    ASSERT_TRUE(passwordHash(testPassphrase, direct));
    // The stored key equals passwordHash of the installation passphrase.
    EXPECT_EQ(hex(direct, 16), hex(stored, 16));
    EXPECT_EQ(reference({"hash " + std::to_string(testSeparator) + " " + hex(testPassphrase)}).at(0),
              hex(stored, 16));
}

TEST_F(Secrets, RefusedKeysAndSizes) {
    uint8_t key[16], out[256];
    ASSERT_TRUE(passwordHash("master", key));
    uint8_t noKey[16] = {0, 1, 2, 3};
    std::string input(250, 'p');
    const uint8_t* in = reinterpret_cast<const uint8_t*>(input.data());

    struct Case {
        const uint8_t* key;
        uint32_t length;
        bool encrypt;
    } cases[] = {
        {noKey, 32, true},
        {noKey, 48, false}, // first byte 0: no key
        {key, 240, true},   // the result would not fit with its NUL
        {key, 272, false},
    };
    // A refused key leaves the output as filled; a refused size zeroes all 256 bytes; each of the
    // four refusals leaves one report.
    for (const Case& c : cases) {
        memset(out, 0x55, sizeof out);
        uint32_t length = c.length;
        EXPECT_FALSE(c.encrypt ? aesEncrypt(c.key, in, out, &length) : aesDecrypt(c.key, in, out, &length));
        if (c.key == noKey)
            EXPECT_EQ(0x55, out[0]); // refused before anything is touched
        else
            EXPECT_EQ(std::string(256, '\0'), std::string(reinterpret_cast<char*>(out), 256));
    }
    EXPECT_EQ(4u, internalErrors().size());

    // 239 bytes pad to 240, one block fewer than the refused 240 bytes need.
    uint32_t length = 239;
    EXPECT_TRUE(aesEncrypt(key, in, out, &length));
    EXPECT_EQ(240u, length);
}

TEST_F(Secrets, WrongKeyIsNotDetectedByDecryption) {
    uint8_t key[16], other[16], cipher[256], back[256];
    ASSERT_TRUE(passwordHash("master", key));
    ASSERT_TRUE(passwordHash("another", other));
    ASSERT_NE(0, other[0]);
    std::string plain(32, 'h');
    uint32_t length = 32;
    ASSERT_TRUE(aesEncrypt(key, reinterpret_cast<const uint8_t*>(plain.data()), cipher, &length));
    // 32 bytes, a whole number of blocks, gain a full block of padding.
    ASSERT_EQ(48u, length);
    // Callers tell a wrong key by what they get: the blocks before the bad padding.
    EXPECT_TRUE(aesDecrypt(other, cipher, back, &length));
    EXPECT_EQ(32u, length);
    EXPECT_NE(plain, std::string(reinterpret_cast<char*>(back), 32));
}

TEST_F(Secrets, MissingOrMalformedSettingsAreInstallationErrors) {
    const char* message =
        "-- ERROR -- Installation error: the value %s of HKLM\\Software\\Norvex is missing or invalid.";
    // Looks for the message, filled in with the value's name, on any line of the log.
    auto expectInstallationError = [&](const char* name) {
        char text[200];
        snprintf(text, sizeof text, message, name);
        bool found = false;
        for (const std::string& line : programLog())
            found = found || line.find(text) != std::string::npos;
        EXPECT_TRUE(found) << name;
    };
    uint8_t key[16], out[256];
    ASSERT_TRUE(passwordHash("master", key));

    // A DWORD of 300, above any byte value, is refused like a missing separator.
    uint32_t wide = 300;
    setValue("PasswordHashSeparator", platform::REG_DWORD, &wide, 4);
    EXPECT_FALSE(passwordHash("x", out));
    removeValue("PasswordHashSeparator");
    EXPECT_FALSE(passwordHash("x", out));
    EXPECT_FALSE(deriveStoredKey(out));
    expectInstallationError("PasswordHashSeparator");

    // Seven salt bytes instead of eight make encryption fail; it logs the installation error, a
    // line about the AES cipher and, last, an internal error.
    setValue("StoredSecretSalt", platform::REG_BINARY, testSalt, 7);
    uint32_t length = 5;
    EXPECT_FALSE(aesEncrypt(key, reinterpret_cast<const uint8_t*>("hello"), out, &length));
    expectInstallationError("StoredSecretSalt");
    EXPECT_NE(std::string::npos, programLog().back().find("INTERNAL ERROR"));
    bool cipherLine = false;
    for (const std::string& line : programLog())
        cipherLine = cipherLine || line.find("] Couldn't initialize AES cipher\n") != std::string::npos;
    EXPECT_TRUE(cipherLine);

    // A 5-character, a 16-character and a non-ASCII passphrase are each refused, while the
    // 15-character one written in SetUp is accepted.
    for (const char* phrase : {"short", "sixteen-letters!", "non-ascii-\xD0\x96\xD0\x96\xD0\x96"}) {
        platform::regKey* k = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
        platform::regSetString(k, "StoredSecretPassphrase", phrase);
        platform::regCloseKey(k);
        EXPECT_FALSE(deriveStoredKey(out)) << phrase;
    }
    // With the value removed, derivation fails too, and the log must name the passphrase setting.
    removeValue("StoredSecretPassphrase");
    EXPECT_FALSE(deriveStoredKey(out));
    expectInstallationError("StoredSecretPassphrase");
}

} // namespace
