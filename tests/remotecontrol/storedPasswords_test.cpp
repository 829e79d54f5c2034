// Stored remote-control passwords: the two settings as the registry holds them, the 49-byte file of
// both modes byte for byte as the reference encrypts it, what reading does with files of other sizes,
// modes and keys, the master key asked for in the right mode, and the Retry/Cancel boxes of a keys
// folder that cannot be used.
#include "remoteTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sessionLink.h"

using namespace remotetest;

namespace {

const char* const macA = "00:1A:2B:3C:4D:5E";

class StoredPasswords : public remoteTest {
  protected:
    void SetUp() override {
        remoteTest::SetUp();
        hash = hashText("terminal password"); // once the installation has its hash settings
        t = add(macA, ipOf("10.0.0.5"));
        // The console's ends of a viewer's pipes, as a start would give them.
        int toViewer[2], fromViewer[2];
        ASSERT_EQ(pipe2(toViewer, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(fromViewer, O_CLOEXEC), 0);
        viewerInput = toViewer[0];
        viewerOutput = fromViewer[1];
        auto pipes = std::make_shared<viewerPipes>(fromViewer[0], toViewer[1]);
        t->session.attachPipes(pipes);
        link = std::make_unique<sessionLink>(*t, pipes);
        secrets.push_back(hash);
    }
    void TearDown() override {
        link.reset();
        close(viewerInput);
        close(viewerOutput);
        remoteTest::TearDown();
    }
    void settings(std::optional<uint32_t> save, std::optional<uint32_t> type) {
        platform::regDeleteKey(platform::regRoot::currentUser, "Software\\Norvex\\Fleetdesk");
        platform::regKey* key =
            platform::regCreateKey(platform::regRoot::currentUser, "Software\\Norvex\\Fleetdesk");
        if (save) platform::regSetDwordValue(key, "Dexlink_savePasswords", *save);
        if (type) platform::regSetDwordValue(key, "Dexlink_saveType", *type);
        platform::regCloseKey(key);
    }
    std::string load() {
        char out[33];
        memset(out, 'x', sizeof out);
        bool loaded = loadDexlinkPassword(*link, out);
        std::string text(out, strnlen(out, sizeof out));
        EXPECT_EQ(loaded, !text.empty());
        return loaded ? text : "none";
    }
    // What reached the viewer's input so far.
    std::string viewerReceived() {
        std::string bytes;
        char b[64];
        int flags = fcntl(viewerInput, F_GETFL);
        fcntl(viewerInput, F_SETFL, flags | O_NONBLOCK);
        for (ssize_t n; (n = read(viewerInput, b, sizeof b)) > 0;)
            bytes.append(b, size_t(n));
        fcntl(viewerInput, F_SETFL, flags);
        return bytes;
    }
    void writeCheckFile(const std::string& keyHex) {
        fdktest::writeFile(keyCheckFile(), referenceCiphers({{keyHex, dexlinkVerifierPhrase}}).at(0));
    }

    std::string hash;
    terminal* t = nullptr;
    std::unique_ptr<sessionLink> link;
    int viewerInput = -1, viewerOutput = -1;
};

TEST_F(StoredPasswords, SettingsAsTheRegistryHoldsThem) {
    struct {
        std::optional<uint32_t> save, type;
        bool savePasswords;
        uint32_t saveType;
    } cases[] = {
        {std::nullopt, std::nullopt, false, 1}, // missing: off, and the master key
        {1, 0, true, 0},
        {0x100, 1, false, 1}, // only the low byte counts
        {0x1FF, 7, true, 7},
    };
    for (const auto& c : cases) {
        settings(c.save, c.type);
        dexlinkSettings = dexlinkSaveSettings{true, 5};
        readDexlinkSaveSettings();
        EXPECT_EQ(dexlinkSettings.savePasswords, c.savePasswords);
        EXPECT_EQ(dexlinkSettings.saveType, c.saveType);
    }
    // Without the key both keep their values.
    platform::regDeleteKey(platform::regRoot::currentUser, "Software\\Norvex\\Fleetdesk");
    dexlinkSettings = dexlinkSaveSettings{true, 0};
    readDexlinkSaveSettings();
    EXPECT_TRUE(dexlinkSettings.savePasswords);
    EXPECT_EQ(dexlinkSettings.saveType, 0u);

    ASSERT_TRUE(saveDexlinkSaveSettings(dexlinkSaveSettings{true, 1}));
    platform::regKey* key =
        platform::regOpenKey(platform::regRoot::currentUser, "Software\\Norvex\\Fleetdesk");
    uint32_t type = 0, value = 0, size = 4;
    ASSERT_EQ(platform::regQueryValue(key, "Dexlink_savePasswords", &type, &value, &size),
              platform::regResult::ok);
    EXPECT_EQ(type, platform::REG_DWORD);
    EXPECT_EQ(value, 1u);
    ASSERT_EQ(platform::regQueryValue(key, "Dexlink_saveType", &type, &value, &size),
              platform::regResult::ok);
    EXPECT_EQ(value, 1u);
    platform::regCloseKey(key);
}

TEST_F(StoredPasswords, TheFileOfBothModesIsWhatTheReferenceWrites) {
    std::vector<std::string> keys = referenceKeys({testPassphrase, "master password"});
    std::vector<std::string> ciphers = referenceCiphers({{keys[0], hash}, {keys[1], hash}});
    ASSERT_TRUE(deriveDexlinkMasterKey("master password"));
    for (uint32_t type : {0u, 1u}) {
        settings(1, type);
        storeDexlinkPassword(t->mac, hash.c_str());
        std::string file = fdktest::readFile(passwordFile(macA));
        EXPECT_EQ(file, (type ? "1" : "0") + ciphers[type]);
        EXPECT_EQ(file.size(), 49u);
        struct stat st;
        ASSERT_EQ(stat(passwordFile(macA).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u); // a secret: the owner's only
        EXPECT_EQ(load(), hash);             // read back whatever the setting is now
        settings(1, 1 - type);
        EXPECT_EQ(load(), hash);
        std::filesystem::remove(passwordFile(macA));
    }
    // A 48-byte file is the ciphertext alone, under the master key.
    fdktest::writeFile(passwordFile(macA), ciphers[1]);
    EXPECT_EQ(load(), hash);
    EXPECT_TRUE(masterWindowModes.empty()); // the key was known throughout
    EXPECT_EQ(viewerReceived(), "");

    // Storing off: nothing written, but a stored file is still used.
    settings(0, 0);
    std::filesystem::remove(passwordFile(macA));
    storeDexlinkPassword(t->mac, hash.c_str());
    EXPECT_FALSE(fdktest::fileExists(passwordFile(macA)));
    fdktest::writeFile(passwordFile(macA), "0" + ciphers[0]);
    EXPECT_EQ(load(), hash);
}

TEST_F(StoredPasswords, FilesThatGiveNoPassword) {
    std::vector<std::string> keys = referenceKeys({testPassphrase, "another key"});
    std::vector<std::string> ciphers =
        referenceCiphers({{keys[0], hash}, {keys[1], hash}, {keys[0], "short"}});
    struct {
        const char* what;
        std::string bytes;
        bool kept;
    } cases[] = {
        {"empty", "", false},
        {"one byte", "0", true},
        {"47 bytes", ciphers[0].substr(1), true},
        {"50 bytes", "0" + ciphers[0] + "x", true},
        {"256 bytes", std::string(256, '0'), true},
        {"an unknown mode", "2" + ciphers[0], true},
        {"another key", "0" + ciphers[1], true}, // decrypts to bytes that are no password hash
        {"another text", "0" + ciphers[2] + std::string(32, 'A'), true},
    };
    for (const auto& c : cases) {
        fdktest::writeFile(passwordFile(macA), c.bytes);
        EXPECT_EQ(load(), "none") << c.what;
        EXPECT_EQ(fdktest::fileExists(passwordFile(macA)), c.kept) << c.what;
    }
    // A missing file gives none and is not created.
    std::filesystem::remove(passwordFile(macA));
    EXPECT_EQ(load(), "none");
    EXPECT_FALSE(fdktest::fileExists(passwordFile(macA)));
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(viewerReceived(), "");
}

TEST_F(StoredPasswords, AMasterKeyFileAsksForTheMasterPasswordOnce) {
    std::vector<std::string> keys = referenceKeys({"master password"});
    std::string file = "1" + referenceCiphers({{keys[0], hash}}).at(0);
    fdktest::writeFile(passwordFile(macA), file);

    // No valid check file: the user is told, the viewer detached, no password.
    EXPECT_EQ(load(), "none");
    EXPECT_EQ(viewerReceived(), std::string(1, '\0'));
    EXPECT_FALSE(t->session.attached());
    EXPECT_EQ(boxTexts(),
              std::vector<std::u16string>{u"Указано шифровать пароли при сохранении, но не задан пароль "
                                          u"шифрования паролей. Задайте пароль в Утилиты > Хранение "
                                          u"паролей удаленного управления"});
    EXPECT_TRUE(masterWindowModes.empty());

    // With the check file: asked in reading mode; cancelled gives none, the right password the hash,
    // and afterwards the key is known without asking.
    writeCheckFile(keys[0]);
    answerMasterWindows({std::nullopt, "master password"});
    EXPECT_EQ(load(), "none");
    EXPECT_EQ(load(), hash);
    EXPECT_EQ(load(), hash);
    EXPECT_EQ(masterWindowModes, (std::vector<bool>{masterPasswordReading, masterPasswordReading}));

    // Storing under the master key asks in saving mode when the key is not known.
    clearDexlinkMasterKey();
    settings(1, 1);
    std::filesystem::remove(passwordFile(macA));
    answerMasterWindows({std::nullopt, "master password"});
    storeDexlinkPassword(t->mac, hash.c_str());
    EXPECT_FALSE(fdktest::fileExists(passwordFile(macA))); // cancelled: nothing stored
    storeDexlinkPassword(t->mac, hash.c_str());
    EXPECT_EQ(fdktest::readFile(passwordFile(macA)), file);
    EXPECT_EQ(masterWindowModes.back(), masterPasswordSaving);
    // A value of the setting other than 0 and 1 stores under the master key too, with its mode.
    settings(1, 2);
    storeDexlinkPassword(t->mac, hash.c_str());
    EXPECT_EQ(fdktest::readFile(passwordFile(macA)), file);
}

TEST_F(StoredPasswords, AKeysFolderThatCannotBeUsedAsksRetryOrCancel) {
    // A folder where the file should be: it can be neither read nor replaced.
    std::filesystem::create_directories(passwordFile(macA));
    desk.queueAnswers({platform::IDRETRY, platform::IDCANCEL});
    EXPECT_EQ(load(), "none");
    settings(1, 0);
    desk.queueAnswers({platform::IDCANCEL});
    storeDexlinkPassword(t->mac, hash.c_str());

    std::u16string path = fromNativePath(passwordFile(macA));
    std::u16string reading = u"Ошибка при чтении из файла " + path +
                             u". (Errno 21)\nВероятно у вас нет прав доступа к каталогу ключей.";
    std::u16string writing = u"Ошибка при записи в файл " + path +
                             u". (Errno 21)\nВероятно у вас нет прав доступа к каталогу ключей.";
    EXPECT_EQ(boxTexts(), (std::vector<std::u16string>{reading, reading, writing}));
    for (const platform::boxRecord& b : boxes()) {
        EXPECT_EQ(b.caption, u"Norvex");
        EXPECT_EQ(b.flags, platform::MB_RETRYCANCEL);
        EXPECT_EQ(b.owner, mainWindow);
    }
    EXPECT_TRUE(std::filesystem::is_directory(passwordFile(macA)));
}

} // namespace
