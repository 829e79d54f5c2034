// The password pages: the HTTPS administrator's key file (byte for byte as Python's hashlib and
// cryptography compute it), its questions and refusals, and the setup password's hash shown while
// typing; the view button and the help document.
#include <filesystem>

#include "openFileChoice.h"
#include "setupPassword.h"
#include "toolsTest.h"
#include "utilityPages.h"

namespace {

using toolstest::hex;
using toolstest::toolsTest;
using toolstest::utf8;

class Passwords : public toolsTest {
  protected:
    // What HTTPS_key.fdk must hold for the password.
    std::string expectedKeyFile(const std::string& password) {
        std::vector<std::string> hashes = reference(
            {"hash " + std::to_string(toolstest::testSeparator) + " " + hex(toolstest::testPassphrase),
             "hash " + std::to_string(toolstest::testSeparator) + " " + hex(password)});
        std::string material = hashes.at(0), digits = hashes.at(1);
        std::string cipher =
            reference({"encrypt " + hex(std::string(reinterpret_cast<const char*>(toolstest::testSalt), 8)) +
                       " " + material + " " + hex(digits)})
                .at(0);
        std::string bytes = "0";
        for (size_t i = 0; i + 1 < cipher.size(); i += 2)
            bytes += char(std::stoi(cipher.substr(i, 2), nullptr, 16));
        return bytes;
    }
    void openBlock() {
        ASSERT_TRUE(engine::toggle(find("button#https_change_password")));
        drain();
    }
    std::string keyFile() { return data("keys/HTTPS_key.fdk"); }
};

TEST_F(Passwords, HttpsKeyFileIsTheEncryptedHash) {
    services.install("Norvex HTTPS", platform::SERVICE_RUNNING);
    startOn("httpsservice");
    EXPECT_EQ("none", styleOf("div#div_password", "display"));
    openBlock();
    EXPECT_EQ("block", styleOf("div#div_password", "display"));
    EXPECT_EQ("", attr(find("input#input_https_password"), "novalue"));

    // An empty field: no question, no file.
    EXPECT_TRUE(click("button#save_httpspass"));
    EXPECT_TRUE(desk.boxes().empty());
    // No: nothing written, the page stays as it is.
    const std::string password = "Sixteen-chars-OK";
    typedPasswords.push_back(password);
    ASSERT_TRUE(type("input#input_https_password", password + "x")); // the field takes 16
    EXPECT_EQ(password, textOf("input#input_https_password"));
    desk.queueAnswer(platform::IDNO);
    EXPECT_TRUE(click("button#save_httpspass"));
    EXPECT_FALSE(fdktest::fileExists(keyFile()));
    EXPECT_TRUE(checked("button#https_change_password"));
    // Yes: the file, and the page built again with the field empty and its placeholder.
    desk.queueAnswer(platform::IDYES);
    EXPECT_TRUE(click("button#save_httpspass"));
    std::string written = fdktest::readFile(keyFile());
    EXPECT_EQ(49u, written.size());
    EXPECT_EQ(expectedKeyFile(password), written);
    EXPECT_FALSE(checked("button#https_change_password"));
    EXPECT_EQ("** encrypted **", attr(find("input#input_https_password"), "novalue"));
    EXPECT_EQ("", textOf("input#input_https_password"));
    EXPECT_EQ((std::vector<std::string>{"Norvex: Сохранить пароль службы HTTPS для пользователя admin?",
                                        "Norvex: Сохранить пароль службы HTTPS для пользователя admin?"}),
              boxTexts());
    EXPECT_EQ(platform::MB_YESNO, desk.boxes()[0].flags);
    EXPECT_EQ(mainWindowHandle.load(), desk.boxes()[0].owner);
    EXPECT_EQ(0, closeAndRun());
}

// Characters up to U+00FF are hashed as their byte; one above is refused after the question.
TEST_F(Passwords, HttpsPasswordCharactersAreBytes) {
    services.install("Norvex HTTPS", platform::SERVICE_STOPPED);
    startOn("httpsservice");
    openBlock();
    std::u16string withUmlaut = u"p\u00E4ss";
    setInnerText(find("input#input_https_password"), withUmlaut);
    desk.queueAnswer(platform::IDYES);
    EXPECT_TRUE(click("button#save_httpspass"));
    EXPECT_EQ(expectedKeyFile("p\xE4ss"), fdktest::readFile(keyFile()));

    std::filesystem::remove(keyFile());
    openBlock();
    setInnerText(find("input#input_https_password"), u"p\u0101ss");
    desk.queueAnswers({platform::IDYES, platform::IDOK});
    EXPECT_TRUE(click("button#save_httpspass"));
    EXPECT_FALSE(fdktest::fileExists(keyFile()));
    EXPECT_EQ("Norvex: Некорректный пароль.", boxTexts().back());
    EXPECT_TRUE(checked("button#https_change_password")) << "the page is not built again";
    EXPECT_EQ(0, closeAndRun());
}

// A keys folder that cannot be written: the box with the path and the error; no file.
TEST_F(Passwords, HttpsKeyFileThatCannotBeWritten) {
    services.install("Norvex HTTPS", platform::SERVICE_RUNNING);
    std::filesystem::remove_all(data("keys"));
    fdktest::writeFile(data("keys"), "not a folder");
    startOn("httpsservice");
    openBlock();
    ASSERT_TRUE(type("input#input_https_password", "secret"));
    typedPasswords.push_back("secret");
    desk.queueAnswers({platform::IDYES, platform::IDOK});
    EXPECT_TRUE(click("button#save_httpspass"));
    ASSERT_EQ(2u, boxTexts().size());
    EXPECT_EQ("Norvex: Failed to open file " + data("keys/HTTPS_key.fdk") + ".\nError code: 20",
              boxTexts()[1]);
    EXPECT_EQ("not a folder", fdktest::readFile(data("keys")));
    EXPECT_FALSE(checked("button#https_change_password")) << "the page is built again";
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(Passwords, SetupPasswordHashWhileTyping) {
    startOn("setuppass");
    EXPECT_EQ("", textOf("input#utility_hash"));
    // Typed texts, each hashed as it stands; clearing the field shows the hash of the empty password.
    const std::string cases[] = {"a", "", "Sixteen-chars-OK"};
    std::vector<std::string> requests;
    for (const std::string& bytes : {std::string("a"), std::string(), std::string("Sixteen-chars-OK"),
                                     std::string("0123456789abcdef"), std::string("\xC3\xA9t\xC3\xA9")})
        requests.push_back("hash " + std::to_string(toolstest::testSeparator) + " " + hex(bytes));
    std::vector<std::string> expected = reference(requests);
    ASSERT_EQ(5u, expected.size());
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].size() > 4) typedPasswords.push_back(cases[i]);
        ASSERT_TRUE(type("input#utility_pass", cases[i]));
        EXPECT_EQ(expected[i], textOf("input#utility_hash")) << cases[i];
    }
    // More than 16 bytes count as their first 16; a character beyond ASCII counts with its UTF-8 bytes.
    HELEMENT input = find("input#utility_pass");
    setInnerText(input, u"0123456789abcdefXYZ");
    utility_updatePasswordHash(input);
    EXPECT_EQ(expected[3], textOf("input#utility_hash"));
    setInnerText(input, u"\u00E9t\u00E9");
    utility_updatePasswordHash(input);
    EXPECT_EQ(expected[4], textOf("input#utility_hash"));
    EXPECT_EQ(0, closeAndRun());
}

TEST_F(Passwords, ViewButtonAndHelp) {
    startOn("setuppass");
    HELEMENT input = find("input#utility_pass");
    EXPECT_EQ("password", attr(input, "type"));
    EXPECT_TRUE(click("button#view"));
    EXPECT_EQ("text", attr(input, "type"));
    EXPECT_TRUE(elementState(input) & STATE_FOCUS);
    EXPECT_TRUE(click("button#view"));
    EXPECT_EQ("password", attr(input, "type"));
    EXPECT_TRUE(elementState(input) & STATE_FOCUS);

    desk.setDocumentHandler(u"/usr/bin/browser");
    EXPECT_TRUE(click("button#utilitypass_info"));
    ASSERT_EQ(1u, desk.startedPrograms().size());
    EXPECT_EQ(u"/usr/bin/browser", desk.startedPrograms()[0].program);
    EXPECT_EQ("\"file://" + dir.path() + "prog/docs/dhcp.html#nvpassword\"",
              utf8(desk.startedPrograms()[0].parameters));
    // No program for the document: nothing opens.
    desk.setDocumentHandler(u"");
    EXPECT_TRUE(click("button#utilitypass_info"));
    EXPECT_EQ(1u, desk.startedPrograms().size());
    EXPECT_EQ(1u, utilityErrors().size());
    EXPECT_EQ(0, closeAndRun());
}

// The open dialog of the pages that take a file: what it asks the desktop, and what a choice or a
// cancel gives.
TEST_F(Passwords, ChoosingAFileToOpen) {
    startOn("setuppass");
    std::u16string chosen = u"untouched";
    desk.queueFileAnswer(std::nullopt);
    EXPECT_FALSE(chooseFileToOpen(mainWindowHandle, chosen, u""));
    EXPECT_EQ(u"untouched", chosen);
    desk.queueFileAnswer(u"/srv/boot/pxelinux.0");
    EXPECT_TRUE(chooseFileToOpen(mainWindowHandle, chosen, u"/srv/boot"));
    EXPECT_EQ(u"/srv/boot/pxelinux.0", chosen);
    std::vector<platform::fileDialogRecord> dialogs = desk.fileDialogs();
    ASSERT_EQ(2u, dialogs.size());
    const platform::fileDialogParams& p = dialogs[1].params;
    EXPECT_FALSE(dialogs[1].save);
    EXPECT_EQ(mainWindowHandle.load(), p.owner);
    EXPECT_EQ(u"/srv/boot", p.initialFolder);
    EXPECT_EQ(u"", dialogs[0].params.initialFolder);
    ASSERT_EQ(1u, p.filters.size());
    EXPECT_EQ(u"All files (*.*)", p.filters[0].first);
    EXPECT_EQ(u"*.*", p.filters[0].second);
    EXPECT_EQ(1, p.filterIndex);
    EXPECT_EQ(platform::OFN_PATHMUSTEXIST | platform::OFN_FILEMUSTEXIST, p.flags);
    EXPECT_EQ(0, closeAndRun());
}

} // namespace
