// The master password: its key, the key-check file byte for byte as the reference encrypts it, the
// verdicts on a candidate key, and making the key known by asking until the check file agrees.
#include "remoteTestSupport.h"

#include <sys/stat.h>

using namespace remotetest;

namespace {

class MasterPassword : public remoteTest {
  protected:
    std::vector<uint8_t> keyOf(const std::string& password) {
        uint8_t key[16] = {};
        EXPECT_TRUE(passwordHash(password.c_str(), key));
        return std::vector<uint8_t>(key, key + 16);
    }
};

TEST_F(MasterPassword, TheKeyIsTheHashOfTheFirstSixteenBytes) {
    EXPECT_FALSE(dexlinkMasterKeyKnown());
    ASSERT_TRUE(deriveDexlinkMasterKey("master password, longer than sixteen"));
    ASSERT_TRUE(dexlinkMasterKeyKnown());
    std::vector<uint8_t> key = keyOf("master password,");
    EXPECT_EQ(referenceKeys({"master password,"}).at(0), hex(key.data(), 16));
    // The check file written under it is the verifier phrase as the reference encrypts it.
    ASSERT_TRUE(writeDexlinkKeyCheck());
    std::string file = fdktest::readFile(keyCheckFile());
    EXPECT_EQ(file, referenceCiphers({{hex(key.data(), 16), dexlinkVerifierPhrase}}).at(0));
    EXPECT_EQ(file.size(), 48u);
    struct stat st;
    ASSERT_EQ(stat(keyCheckFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A byte above 0x7F is refused and leaves the key as it was.
    EXPECT_FALSE(deriveDexlinkMasterKey("p\xC3\xA4ss"));
    EXPECT_EQ(verifyDexlinkMasterKey(key.data()), 1);

    struct {
        const uint8_t* source;
        uint32_t length;
        int result;
        bool known;
    } sets[] = {
        {key.data(), 16, 0, true},
        {nullptr, 16, 22, false},
        {key.data(), 17, 34, false},
    };
    for (const auto& s : sets) {
        ASSERT_TRUE(deriveDexlinkMasterKey("other"));
        EXPECT_EQ(setDexlinkMasterKey(s.source, s.length), s.result);
        EXPECT_EQ(dexlinkMasterKeyKnown(), s.known);
    }
    // Nothing to encrypt the phrase under: an internal error, and no file.
    clearDexlinkMasterKey();
    EXPECT_FALSE(writeDexlinkKeyCheck());
    EXPECT_EQ(internalErrors().size(), 1u);
}

TEST_F(MasterPassword, VerdictsOnACandidateKey) {
    std::vector<uint8_t> right = keyOf("right"), wrong = keyOf("wrong");
    uint8_t none[16] = {0, 1, 2};
    EXPECT_EQ(verifyDexlinkMasterKey(right.data()), -3); // no check file
    EXPECT_FALSE(fdktest::fileExists(keyCheckFile()));   // and reading made none
    fdktest::writeFile(keyCheckFile(), "");
    EXPECT_EQ(verifyDexlinkMasterKey(right.data()), -3);
    ASSERT_EQ(setDexlinkMasterKey(right.data(), 16), 0);
    ASSERT_TRUE(writeDexlinkKeyCheck());
    EXPECT_EQ(verifyDexlinkMasterKey(right.data()), 1);
    EXPECT_EQ(verifyDexlinkMasterKey(wrong.data()), 0);
    EXPECT_EQ(verifyDexlinkMasterKey(none), -1);
    fdktest::writeFile(keyCheckFile(), fdktest::readFile(keyCheckFile()).substr(0, 47));
    EXPECT_EQ(verifyDexlinkMasterKey(right.data()), -3);

    // About one master password in 256 has a check file that begins with 0: it counts all the same.
    for (int i = 0;; ++i) {
        ASSERT_LT(i, 5000);
        std::vector<uint8_t> key = keyOf("pw" + std::to_string(i));
        uint8_t check[256];
        uint32_t length = 0;
        if (key[0] == 0 || !encryptVerifierWithKey(key.data(), check, &length) || check[0] != 0) continue;
        setDexlinkMasterKey(key.data(), 16);
        ASSERT_TRUE(writeDexlinkKeyCheck());
        EXPECT_EQ(verifyDexlinkMasterKey(key.data()), 1);
        clearDexlinkMasterKey();
        answerMasterWindows({"pw" + std::to_string(i)});
        EXPECT_TRUE(ensureDexlinkMasterKey(masterPasswordSaving));
        break;
    }
}

TEST_F(MasterPassword, EnsuringTheKeyAsksUntilTheCheckFileAgrees) {
    // No valid check file: the user is told where to set one, and nobody is asked.
    EXPECT_FALSE(ensureDexlinkMasterKey(masterPasswordReading));
    EXPECT_TRUE(masterWindowModes.empty());
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text,
              u"Указано шифровать пароли при сохранении, но не задан пароль шифрования паролей. "
              u"Задайте пароль в Утилиты > Хранение паролей удаленного управления");

    ASSERT_TRUE(deriveDexlinkMasterKey("right"));
    ASSERT_TRUE(writeDexlinkKeyCheck());
    EXPECT_TRUE(ensureDexlinkMasterKey(masterPasswordReading)); // known: nobody is asked
    EXPECT_TRUE(masterWindowModes.empty());

    struct {
        std::deque<std::optional<std::string>> answers;
        bool known;
        size_t wrongBoxes;
    } cases[] = {
        {{"right"}, true, 0},
        {{"wrong", "also wrong", "wrong again", "right"}, true, 3},
        {{"wrong", std::nullopt}, false, 1},
    };
    for (bool mode : {masterPasswordReading, masterPasswordSaving})
        for (const auto& c : cases) {
            clearDexlinkMasterKey();
            answerMasterWindows(c.answers);
            masterWindowModes.clear();
            size_t before = boxes().size();
            EXPECT_EQ(ensureDexlinkMasterKey(mode), c.known);
            EXPECT_EQ(dexlinkMasterKeyKnown(), c.known);
            EXPECT_EQ(masterWindowModes, std::vector<bool>(c.answers.size(), mode));
            std::vector<std::u16string> texts = boxTexts();
            EXPECT_EQ(
                std::vector<std::u16string>(texts.begin() + before, texts.end()),
                std::vector<std::u16string>(c.wrongBoxes, u"Введен неправильный пароль шифрования паролей."));
        }
    for (const platform::boxRecord& b : boxes()) {
        EXPECT_EQ(b.caption, u"Norvex");
        EXPECT_EQ(b.flags, platform::MB_OK);
        EXPECT_EQ(b.owner, mainWindow);
    }
}

TEST_F(MasterPassword, ACheckFileThatCannotBeWrittenIsShown) {
    ASSERT_TRUE(deriveDexlinkMasterKey("right"));
    std::filesystem::create_directories(keyCheckFile());
    EXPECT_FALSE(writeDexlinkKeyCheck());
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, u"Ошибка при записи в файл " + fromNativePath(keyCheckFile()) +
                                   u". (Errno 21)\nВероятно у вас нет прав доступа к каталогу ключей.");
    EXPECT_EQ(boxes()[0].flags, platform::MB_OK);
}

} // namespace
