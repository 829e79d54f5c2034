#include "saveFailedBox.h"

#include <string>

#include "appMessage.h"
#include "desktop.h"

void showSaveFailed(const char16_t* fileName) {
    std::u16string text = u"Невозможно сохранить файл ";
    text += fileName;
    text += u". Убедитесь, что у вас достаточно прав для доступа к файлу.";
    platform::messageBox(mainWindowHandle, text, u"Ошибка", platform::MB_OK);
}
