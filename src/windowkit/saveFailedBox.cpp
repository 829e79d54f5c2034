/*
 * Turns a failed save into a message box. A file name gets a fixed hint about access rights, and a
 * registry write's errno is mapped to a cause that names the hive's file.
 */
#include "saveFailedBox.h"

#include <cerrno>
#include <string>

#include "appMessage.h"
#include "desktop.h"
#include "utf.h"

namespace {

std::u16string notStoredCause(platform::regRoot root, int error) {
    std::u16string file = platform::utf8ToUtf16(platform::regHivePath(root));
    switch (error) {
    case ETIMEDOUT:
        return u"Файл настроек " + file +
               u" занят другой программой (возможно, другой копией конфигуратора). Повторите сохранение "
               u"позже.";
    case EACCES:
    case EPERM:
        // For the machine-wide hive an access error gets the administrator text instead of the
        // hint naming the file.
        if (root == platform::regRoot::localMachine) return runAsAdministratorText;
        return u"Убедитесь, что у вас достаточно прав для доступа к файлу " + file + u".";
    case EROFS:
        return u"Файл настроек " + file + u" находится на диске, доступном только для чтения.";
    case ENOSPC:
    case EDQUOT:
        return u"На диске недостаточно места для файла настроек " + file + u".";
    // Any other errno is shown as its number; an errno of 5, say, ends the text with "(Errno 5)".
    default:
        return u"Ошибка при записи в файл " + file + u". (Errno " +
               platform::utf8ToUtf16(std::to_string(error)) + u")";
    }
}

} // namespace

void showSaveFailed(const char16_t* fileName) {
    std::u16string text = u"Невозможно сохранить файл ";
    text += fileName;
    text += u". Убедитесь, что у вас достаточно прав для доступа к файлу.";
    platform::messageBox(mainWindowHandle, text, u"Ошибка", platform::MB_OK);
}

void showSettingNotStored(HWND owner, const char16_t* what, platform::regRoot root, int error) {
    // A cancelled write returns before any text is built.
    if (error == ECANCELED) return;
    std::u16string text = u"Невозможно сохранить ";
    text += what;
    text += u". " + notStoredCause(root, error);
    platform::messageBox(owner, text, u"Ошибка", platform::MB_OK);
}
