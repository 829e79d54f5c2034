// The update files page with the sample plug-ins: rows only for versions whose plug-in generates update
// files, a generation that writes the files (and one that fails and leaves nothing), the folder opened,
// and a deletion that asks first.
#include <filesystem>

#include "toolsTest.h"

namespace {

using toolstest::toolsTest;
using toolstest::utf8;

class UpdateImages : public toolsTest {
  protected:
    void SetUp() override {
        toolsTest::SetUp();
        if (IsSkipped()) return;
        installVersions({"6.2.80", "5.4.80"});
        std::filesystem::create_directories(data("updateimages"));
    }
    std::string buttons() {
        std::string out;
        for (HELEMENT b : findAll("div.utility_contents button"))
            out += attr(b, "version") + ":" + attr(b, "id") + "(" + attr(b, "title") + ") ";
        return out;
    }
};

TEST_F(UpdateImages, GenerateOpenAndDelete) {
    startOn("updateImages");
    EXPECT_EQ("none", styleOf("div#updatewait", "display"));
    EXPECT_EQ("Пожалуйcта, ждите...", textOf("div#updatewait div#text"));
    // The sample plug-in of 5.4.80 generates nothing: no row.
    EXPECT_EQ("6.2.80:generateImage(Сгенерировать образы) ", buttons());

    EXPECT_TRUE(click("button#generateImage"));
    EXPECT_EQ("norvex.pxe 3\n", readData("updateimages/6.2.80/update.lst"));
    EXPECT_EQ("6.2.80:openImage(Открыть папку) 6.2.80:removeImage(Удалить файлы) ", buttons());
    EXPECT_EQ("none", styleOf("div#updatewait", "display"));
    std::vector<platform::cursorKind> cursors = desk.cursorChanges();
    ASSERT_FALSE(cursors.empty());
    EXPECT_EQ(platform::cursorKind::wait, cursors.front());
    EXPECT_EQ(platform::cursorKind::arrow, cursors.back());

    EXPECT_TRUE(click("button#openImage"));
    EXPECT_EQ(std::vector<std::u16string>{fromNativePath(data("updateimages/6.2.80"))},
              desk.openedDocuments());

    // Deleting asks first; No keeps the files.
    desk.queueAnswer(platform::IDNO);
    EXPECT_TRUE(click("button#removeImage"));
    EXPECT_EQ(std::vector<std::string>{"Внимание: Удалить файлы для обновления версии 6.2.80?"}, boxTexts());
    EXPECT_TRUE(fdktest::fileExists(data("updateimages/6.2.80/update.lst")));
    desk.queueAnswer(platform::IDYES);
    EXPECT_TRUE(click("button#removeImage"));
    EXPECT_FALSE(fdktest::fileExists(data("updateimages/6.2.80")));
    EXPECT_EQ("6.2.80:generateImage(Сгенерировать образы) ", buttons());
    EXPECT_EQ(0, closeAndRun());
}

// Boot files the generator cannot use (Raspberry Pi's only): the box, and no folder left behind.
TEST_F(UpdateImages, AGenerationThatFails) {
    std::filesystem::remove(dir.path() + "prog/tftpdroot/6.2.80/norvex.pxe");
    spectest::installBootFiles(dir.path() + "prog/tftpdroot/", "6.2.80", false, true);
    startOn("updateImages");
    desk.queueAnswer(platform::IDOK);
    EXPECT_TRUE(click("button#generateImage"));
    EXPECT_EQ(std::vector<std::string>{"Ошибка: Не удалось сгенерировать образ"}, boxTexts());
    EXPECT_FALSE(fdktest::fileExists(data("updateimages/6.2.80")));
    EXPECT_EQ("6.2.80:generateImage(Сгенерировать образы) ", buttons());
    EXPECT_EQ(0, closeAndRun());
}

} // namespace
