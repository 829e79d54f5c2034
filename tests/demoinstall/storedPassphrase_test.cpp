// The demonstration installation's stored-secret passphrase: drawn again until the console's key of
// stored secrets under the installation's separator is one it protects secrets with.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platformRoot.h"
#include "registry.h"
#include "storedPassphrase.h"
#include "storedSecrets.h"
#include "testsupport.h"

namespace {

constexpr uint8_t testSeparator = 0x3A;
const uint8_t testSalt[8] = {0x9C, 0x41, 0x07, 0xE2, 0x5B, 0x10, 0xD3, 0x6F};

// The random bytes the passphrase is drawn from: picks of letters, 15 a draw (each the letter's place in
// the passphrase alphabet), then failure.
std::vector<uint8_t> scripted;
size_t draws = 0;
bool scriptedRandom(void* out, size_t size) {
    if (scripted.size() < size) return false;
    std::memcpy(out, scripted.data(), size);
    scripted.erase(scripted.begin(), scripted.begin() + long(size));
    ++draws;
    return true;
}

// 15 letters of the alphabet as picks: "A" is 0 ... "z" is 48, "2" is 49.
std::vector<uint8_t> picks(const std::string& letters) {
    static const std::string alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    std::vector<uint8_t> out;
    for (char c : letters)
        out.push_back(uint8_t(alphabet.find(c)));
    return out;
}

class DemoPassphrase : public fdktest::LoggedTest {
  protected:
    void SetUp() override {
        LoggedTest::SetUp();
        platform::setPlatformRoot(dir.path() + "root/");
        platform::regKey* key = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
        ASSERT_NE(nullptr, key);
        EXPECT_TRUE(platform::regSetDwordValue(key, "PasswordHashSeparator", testSeparator));
        EXPECT_TRUE(platform::regSetValue(key, "StoredSecretSalt", platform::REG_BINARY, testSalt, 8));
        platform::regCloseKey(key);
        scripted.clear();
        draws = 0;
    }
    void TearDown() override {
        platform::setPlatformRoot("");
        LoggedTest::TearDown();
    }
};

// Under separator 0x3A these give key material that begins with 0; "AAAAAAAAAAAAAAA" does not.
const char* const noKey[] = {"AAAAAAAAAAAAAM7", "AAAAAAAAAAAAAQf"};
const char* const usable = "AAAAAAAAAAAAAAA";

TEST_F(DemoPassphrase, DrawnAgainUntilTheConsoleHasAKey) {
    for (const char* p : noKey) {
        uint8_t key[16];
        ASSERT_TRUE(passwordHash(p, key));
        ASSERT_EQ(0, key[0]) << p;
    }
    const struct {
        std::vector<std::string> drawn;
    } cases[] = {
        {{usable}},
        {{noKey[0], usable}},
        {{noKey[0], noKey[1], usable}},
    };
    for (const auto& c : cases) {
        scripted.clear();
        draws = 0;
        for (const std::string& letters : c.drawn) {
            std::vector<uint8_t> p = picks(letters);
            scripted.insert(scripted.end(), p.begin(), p.end());
        }
        char passphrase[16];
        ASSERT_TRUE(drawStoredPassphrase(scriptedRandom, passphrase)) << c.drawn.size();
        EXPECT_EQ(std::string(usable), passphrase);
        EXPECT_EQ(c.drawn.size(), draws);
        // The console's own key of stored secrets protects under it.
        platform::regKey* key = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
        platform::regSetString(key, "StoredSecretPassphrase", passphrase);
        platform::regCloseKey(key);
        uint8_t material[16], out[aesBufferSize];
        uint32_t length = 6;
        ASSERT_TRUE(deriveStoredKey(material));
        EXPECT_TRUE(aesEncrypt(material, reinterpret_cast<const uint8_t*>("secret"), out, &length));
    }
    EXPECT_EQ(std::vector<std::string>{}, internalErrors());
}

// No random bytes, or no separator: no passphrase.
TEST_F(DemoPassphrase, Failures) {
    char passphrase[16];
    std::vector<uint8_t> p = picks(noKey[0]);
    scripted = p;
    EXPECT_FALSE(drawStoredPassphrase(scriptedRandom, passphrase)) << "the only draw gives no key";
    EXPECT_EQ(std::string(), passphrase);
    platform::regKey* key = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
    platform::regDeleteValue(key, "PasswordHashSeparator");
    platform::regCloseKey(key);
    scripted = picks(usable);
    EXPECT_FALSE(drawStoredPassphrase(scriptedRandom, passphrase));
    EXPECT_EQ(std::string(), passphrase);
}

} // namespace
