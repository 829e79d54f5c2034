// The one message every window shows for a file that cannot be written.
#pragma once

// "Невозможно сохранить файл " + the name + a hint about access rights, in a box owned by the main
// window.
void showSaveFailed(const char16_t* fileName);
