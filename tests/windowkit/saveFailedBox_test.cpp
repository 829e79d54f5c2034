// What a setting the registry did not take says, for each cause a write gives: its file held by another
// writer, no right to write it (to run as administrator only for the installation's settings), a
// read-only or full disk, another error by its number; and nothing when the program's end cut the write
// short.
#include <gtest/gtest.h>

#include <cerrno>

#include "platformRoot.h"
#include "saveFailedBox.h"
#include "scriptedDesktop.h"
#include "testsupport.h"
#include "utf.h"
#include "window.h"

namespace {

TEST(SaveFailedBox, ASettingNotStoredSaysWhyAndNothingAtTheEnd) {
    fdktest::TempDir dir;
    platform::platformRootScope root{dir.path()};
    platform::scriptedDesktop desk;
    platform::resetWindowing();
    platform::registerClass(platform::windowClass{u"BoxOwner", 0, platform::defWindowProc, 0, 0});
    HWND owner = platform::createWindow(0, u"BoxOwner", u"owner", platform::WS_POPUP | platform::WS_VISIBLE,
                                        0, 0, 100, 100, nullptr, nullptr);
    ASSERT_NE(nullptr, owner);
    using platform::regRoot;
    const std::string machine = platform::regHivePath(regRoot::localMachine);
    const std::string user = platform::regHivePath(regRoot::currentUser);
    const struct {
        regRoot root;
        int error;
        std::string why; // empty: no box
    } cases[] = {
        {regRoot::currentUser, ETIMEDOUT,
         "Файл настроек " + user +
             " занят другой программой (возможно, другой копией конфигуратора). Повторите сохранение позже."},
        {regRoot::localMachine, EACCES,
         "Запустите конфигуратор под администратором, чтобы использовать эту утилиту."},
        {regRoot::localMachine, EPERM,
         "Запустите конфигуратор под администратором, чтобы использовать эту утилиту."},
        {regRoot::currentUser, EACCES,
         "Убедитесь, что у вас достаточно прав для доступа к файлу " + user + "."},
        {regRoot::localMachine, EROFS,
         "Файл настроек " + machine + " находится на диске, доступном только для чтения."},
        {regRoot::localMachine, ENOSPC, "На диске недостаточно места для файла настроек " + machine + "."},
        {regRoot::currentUser, EIO, "Ошибка при записи в файл " + user + ". (Errno 5)"},
        {regRoot::localMachine, ECANCELED, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        size_t before = desk.boxes().size();
        if (!c.why.empty()) desk.queueAnswer(platform::IDOK);
        showSettingNotStored(owner, u"тип загрузки", c.root, c.error);
        if (c.why.empty()) {
            EXPECT_EQ(before, desk.boxes().size()) << "the end says nothing";
            continue;
        }
        ASSERT_EQ(before + 1, desk.boxes().size());
        const platform::boxRecord box = desk.boxes().back();
        EXPECT_EQ("Невозможно сохранить тип загрузки. " + c.why, platform::utf16ToUtf8(box.text));
        EXPECT_EQ(u"Ошибка", box.caption);
        EXPECT_EQ(owner, box.owner);
        EXPECT_EQ(platform::MB_OK, box.flags);
    }
    EXPECT_EQ(0, desk.unexpectedBoxes());
    platform::destroyWindow(owner);
    platform::resetWindowing();
}

} // namespace
