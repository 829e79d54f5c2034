// The boot type page: the radios from the boot mode, what a save stores in HKLM "httpboot" and in
// memory, the restore button, and a key that cannot be opened.
#include "toolsTest.h"

namespace {

using toolstest::toolsTest;

class BootType : public toolsTest {
  protected:
    std::string stored() {
        uint32_t type = 0;
        std::string bytes = machineBytes("httpboot", &type);
        if (bytes == "missing") return bytes;
        return type == platform::REG_DWORD && bytes.size() == 4 ? std::to_string(uint8_t(bytes[0]))
                                                                : "not a DWORD";
    }
};

TEST_F(BootType, SaveStoresTheChoiceAndRestoreShowsIt) {
    platform::regKey* key = platform::regCreateKey(platform::regRoot::localMachine, "Software\\Norvex");
    platform::regSetDwordValue(key, "httpboot", 1);
    platform::regCloseKey(key);
    startOn("httpboot");
    EXPECT_EQ(bootModeHttp, mainState.bootMode);
    EXPECT_TRUE(checked("button#HTTPboot"));
    EXPECT_FALSE(checked("button#TFTPboot"));

    ASSERT_TRUE(engine::toggle(find("button#TFTPboot")));
    EXPECT_TRUE(click("button#saveBootType"));
    EXPECT_EQ("0", stored());
    EXPECT_EQ(bootModeTftp, mainState.bootMode);
    ASSERT_TRUE(engine::toggle(find("button#HTTPboot")));
    EXPECT_TRUE(click("button#restoreBootType"));
    EXPECT_TRUE(checked("button#TFTPboot"));
    EXPECT_FALSE(checked("button#HTTPboot"));
    ASSERT_TRUE(engine::toggle(find("button#HTTPboot")));
    EXPECT_TRUE(click("button#saveBootType"));
    EXPECT_EQ("1", stored());
    EXPECT_EQ(bootModeHttp, mainState.bootMode);

    // The key cannot be opened (an input/output error): the box says so, not that a right is missing,
    // and the mode in memory stays what the services read.
    ASSERT_TRUE(engine::toggle(find("button#TFTPboot")));
    desk.queueAnswer(platform::IDOK);
    platform::regFailOpens(1);
    EXPECT_TRUE(click("button#saveBootType"));
    EXPECT_EQ(
        std::vector<std::string>{"Ошибка: Невозможно сохранить тип загрузки. Ошибка при записи в файл " +
                                 platform::regHivePath(platform::regRoot::localMachine) + ". (Errno 5)"},
        boxTexts());
    EXPECT_EQ("1", stored());
    EXPECT_EQ(bootModeHttp, mainState.bootMode);
    EXPECT_TRUE(click("button#restoreBootType"));
    EXPECT_TRUE(checked("button#HTTPboot"));
    EXPECT_EQ(0, closeAndRun());
}

} // namespace
