// The remote-control password storage page: the mode radios and the master-password block, the saved
// mode beside the untouched storing switch, the master password's checks and question, and the
// key-check file byte for byte against Python's cryptography.
#include <filesystem>

#include "masterPassword.h"
#include "storedSecrets.h"
#include "toolsTest.h"

namespace {

using toolstest::hex;
using toolstest::toolsTest;

class DexlinkStorage : public toolsTest {
  protected:
    void TearDown() override {
        clearDexlinkMasterKey();
        toolsTest::TearDown();
    }
    std::string keyCheck() { return data("keys/dexlink_key.fdk"); }
    void enter(const std::string& first, const std::string& second) {
        ASSERT_TRUE(type("input#NVMaster", first));
        ASSERT_TRUE(type("input#NVMaster2", second));
        for (const std::string& p : {first, second})
            if (p.size() > 4) typedPasswords.push_back(p);
    }
    // The key-check file the master password must give: the fixed phrase under its hash.
    std::string expectedKeyCheck(const std::string& password) {
        std::string material =
            reference({"hash " + std::to_string(toolstest::testSeparator) + " " + hex(password)}).at(0);
        std::string cipher =
            reference({"encrypt " + hex(std::string(reinterpret_cast<const char*>(toolstest::testSalt), 8)) +
                       " " + material + " " + hex(dexlinkVerifierPhrase)})
                .at(0);
        std::string bytes;
        for (size_t i = 0; i + 1 < cipher.size(); i += 2)
            bytes += char(std::stoi(cipher.substr(i, 2), nullptr, 16));
        return bytes;
    }
};

TEST_F(DexlinkStorage, ModeRadiosAndTheBuiltInKey) {
    storeUserDword("Dexlink_saveType", 0);
    storeUserDword("Dexlink_savePasswords", 1);
    startOn("dexlink");
    EXPECT_TRUE(checked("button#Dexlink_save"));
    EXPECT_FALSE(checked("button#Dexlink_saveencrypted"));
    EXPECT_TRUE(disabled("div#div_encrypted"));
    ASSERT_TRUE(engine::toggle(find("button#Dexlink_saveencrypted")));
    EXPECT_FALSE(disabled("div#div_encrypted"));
    ASSERT_TRUE(engine::toggle(find("button#Dexlink_save")));
    EXPECT_TRUE(disabled("div#div_encrypted"));
    ASSERT_TRUE(engine::toggle(find("button#Dexlink_saveencrypted")));
    EXPECT_TRUE(click("button#restoreDexlinkSettings"));
    EXPECT_TRUE(checked("button#Dexlink_save"));
    EXPECT_TRUE(disabled("div#div_encrypted"));
    // The built-in key: the mode stored, the storing switch kept, no key-check file.
    storeUserDword("Dexlink_saveType", 1);
    EXPECT_TRUE(click("button#saveDexlinkSettings"));
    EXPECT_EQ(0u, userDword("Dexlink_saveType"));
    EXPECT_EQ(1u, userDword("Dexlink_savePasswords"));
    EXPECT_FALSE(fdktest::fileExists(keyCheck()));
    EXPECT_EQ(std::vector<std::string>{}, boxTexts());
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(DexlinkStorage, MasterPasswordChecksAndTheKeyCheckFile) {
    storeUserDword("Dexlink_saveType", 0);
    startOn("dexlink");
    ASSERT_TRUE(engine::toggle(find("button#Dexlink_saveencrypted")));
    const struct {
        const char* first;
        const char* second;
        const char* box;
    } refused[] = {
        {"Sixteen-chars-OK", "Sixteen-chars-OX", "Norvex: Пароли не совпадают."},
        {"", "", "Norvex: Не указан пароль для удаленного управления."},
    };
    for (const auto& r : refused) {
        enter(r.first, r.second);
        desk.queueAnswer(platform::IDOK);
        EXPECT_TRUE(click("button#saveDexlinkSettings"));
        EXPECT_EQ(r.box, boxTexts().back());
        EXPECT_FALSE(fdktest::fileExists(keyCheck()));
        EXPECT_EQ(0u, userDword("Dexlink_saveType"));
    }
    // Two equal entries: the key is set, the key-check file written, the mode stored, the page rebuilt.
    enter("Sixteen-chars-OK", "Sixteen-chars-OK");
    EXPECT_TRUE(click("button#saveDexlinkSettings"));
    EXPECT_EQ(1u, userDword("Dexlink_saveType"));
    std::string written = fdktest::readFile(keyCheck());
    EXPECT_EQ(expectedKeyCheck("Sixteen-chars-OK"), written);
    uint8_t key[16];
    ASSERT_TRUE(passwordHash("Sixteen-chars-OK", key));
    EXPECT_EQ(1, verifyDexlinkMasterKey(key));
    EXPECT_TRUE(dexlinkMasterKeyKnown());
    EXPECT_EQ("** encrypted **", attr(find("input#NVMaster"), "novalue"));
    EXPECT_EQ("", textOf("input#NVMaster"));
    // The same password again asks nothing and writes the same file.
    enter("Sixteen-chars-OK", "Sixteen-chars-OK");
    size_t boxes = boxTexts().size();
    EXPECT_TRUE(click("button#saveDexlinkSettings"));
    EXPECT_EQ(boxes, boxTexts().size());
    EXPECT_EQ(written, fdktest::readFile(keyCheck()));
    // Another password over a valid key-check file: the question; No keeps everything.
    enter("another-master", "another-master");
    desk.queueAnswer(platform::IDNO);
    EXPECT_TRUE(click("button#saveDexlinkSettings"));
    EXPECT_NE(std::string::npos,
              boxTexts().back().find("Пароль шифрования паролей уже был установлен ранее."));
    EXPECT_EQ(platform::MB_YESNO, desk.boxes().back().flags);
    EXPECT_EQ(written, fdktest::readFile(keyCheck()));
    EXPECT_EQ(1, verifyDexlinkMasterKey(key)) << "the key is still the first one";
    EXPECT_EQ(0, closeAndRun());
}

// A master password whose key begins with 0 under the separator is no key to the console: Save says
// so, writes nothing and keeps the page, a key set before and its file; a good password then saves.
TEST_F(DexlinkStorage, MasterPasswordThatGivesNoKey) {
    const char* const noKey[] = {"master-287", "master-625", "master-849"};
    for (const char* password : noKey) {
        uint8_t key[16];
        ASSERT_TRUE(passwordHash(password, key));
        ASSERT_EQ(0, key[0]) << password;
    }
    storeUserDword("Dexlink_saveType", 0);
    startOn("dexlink");
    ASSERT_TRUE(engine::toggle(find("button#Dexlink_saveencrypted")));
    const std::string refusal = "Norvex: Этот пароль нельзя использовать для шифрования паролей. "
                                "Придумайте другой пароль.";
    for (const char* password : noKey) {
        enter(password, password);
        desk.queueAnswer(platform::IDOK);
        EXPECT_TRUE(click("button#saveDexlinkSettings"));
        ASSERT_FALSE(boxTexts().empty()) << password;
        EXPECT_EQ(refusal, boxTexts().back()) << password;
        EXPECT_FALSE(fdktest::fileExists(keyCheck())) << password;
        EXPECT_EQ(0u, userDword("Dexlink_saveType")) << password;
        EXPECT_FALSE(dexlinkMasterKeyKnown()) << password;
        EXPECT_TRUE(checked("button#Dexlink_saveencrypted")) << "the page stays as it is";
        EXPECT_EQ(password, textOf("input#NVMaster"));
    }
    bool logged = false;
    for (const std::string& line : programLog())
        logged = logged || line.find("The master password gives no usable key") != std::string::npos;
    EXPECT_TRUE(logged);
    // A good password saves; a refused one after it keeps that key and its file, and asks nothing else.
    enter("Sixteen-chars-OK", "Sixteen-chars-OK");
    size_t boxes = boxTexts().size();
    EXPECT_TRUE(click("button#saveDexlinkSettings"));
    EXPECT_EQ(boxes, boxTexts().size());
    EXPECT_EQ(1u, userDword("Dexlink_saveType"));
    std::string written = fdktest::readFile(keyCheck());
    EXPECT_EQ(expectedKeyCheck("Sixteen-chars-OK"), written);
    enter(noKey[0], noKey[0]);
    desk.queueAnswer(platform::IDOK);
    EXPECT_TRUE(click("button#saveDexlinkSettings"));
    EXPECT_EQ(boxes + 1, boxTexts().size());
    EXPECT_EQ(refusal, boxTexts().back());
    EXPECT_EQ(written, fdktest::readFile(keyCheck()));
    uint8_t key[16];
    ASSERT_TRUE(passwordHash("Sixteen-chars-OK", key));
    EXPECT_EQ(1, verifyDexlinkMasterKey(key));
    EXPECT_TRUE(dexlinkMasterKeyKnown()) << "the key set before stays";
    EXPECT_EQ(0, closeAndRun());
}

// An empty key-check file counts as present for the placeholder, but asks nothing.
TEST_F(DexlinkStorage, EmptyKeyCheckFile) {
    storeUserDword("Dexlink_saveType", 1);
    fdktest::writeFile(keyCheck(), "");
    startOn("dexlink");
    EXPECT_EQ("** encrypted **", attr(find("input#NVMaster2"), "novalue"));
    EXPECT_FALSE(disabled("div#div_encrypted"));
    enter("fresh-master", "fresh-master");
    EXPECT_TRUE(click("button#saveDexlinkSettings"));
    EXPECT_EQ(std::vector<std::string>{}, boxTexts());
    EXPECT_EQ(expectedKeyCheck("fresh-master"), fdktest::readFile(keyCheck()));
    EXPECT_EQ(0, closeAndRun());
}

// A key-check file that cannot be written: the box, nothing saved, and no master key that the file
// does not prove.
TEST_F(DexlinkStorage, KeyCheckFileThatCannotBeWritten) {
    storeUserDword("Dexlink_saveType", 0);
    std::filesystem::remove_all(data("keys"));
    fdktest::writeFile(data("keys"), "not a folder");
    startOn("dexlink");
    ASSERT_TRUE(engine::toggle(find("button#Dexlink_saveencrypted")));
    enter("Sixteen-chars-OK", "Sixteen-chars-OK");
    desk.queueAnswer(platform::IDOK);
    EXPECT_TRUE(click("button#saveDexlinkSettings"));
    ASSERT_EQ(1u, boxTexts().size());
    EXPECT_EQ(0u, boxTexts()[0].find("Norvex: Ошибка при записи в файл "));
    EXPECT_EQ(0u, userDword("Dexlink_saveType"));
    EXPECT_FALSE(dexlinkMasterKeyKnown());
    EXPECT_TRUE(checked("button#Dexlink_saveencrypted")) << "the page stays as it is";
    EXPECT_EQ(0, closeAndRun());
}

} // namespace
