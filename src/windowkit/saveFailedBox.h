// The messages every window shows for what a person saved that was not stored: a file that cannot be
// written, and a setting the registry did not take.
#pragma once

#include "handles.h"
#include "registry.h"

// What a page that changes the server says to a user without the right to control the boot services,
// and why a setting of the installation was not stored for such a user.
inline constexpr char16_t runAsAdministratorText[] =
    u"Запустите конфигуратор под администратором, чтобы использовать эту утилиту.";

// "Невозможно сохранить файл " + the name + a hint about access rights, in a box owned by the main
// window.
void showSaveFailed(const char16_t* fileName);

// "Невозможно сохранить " + what + "." and why the registry of `root` did not take it (`error`, the
// errno of the failed write): its file held by another writer, no right to write it (for the
// installation's settings, to run as administrator), a read-only or full disk, or the error's number.
// The box is owned by `owner`, caption "Ошибка". Nothing is shown when the program's end cut the write
// short (ECANCELED): a wait the end cut short is no error.
void showSettingNotStored(HWND owner, const char16_t* what, platform::regRoot root, int error);
