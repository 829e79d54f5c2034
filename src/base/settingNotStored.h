// A setting stored without a Save (a window's placement, the list's columns and sort, the USB wizard's
// remembered choices) that the registry did not take: the choice stays for the run, and the program log
// says why it was not stored. The Saves a person starts tell the person instead (saveFailedBox.h).
#pragma once

// One line "<what> not stored: <cause>." in the program log, under the module and line given. Nothing
// when the program's end cut the write short (ECANCELED): a wait the end cut short is no error.
void logSettingNotStored(const char* module, int line, const char* what, int error);

// The same, naming this module and line (the source file defines fdkModule).
#define FDK_SETTING_NOT_STORED(what, error) logSettingNotStored(fdkModule, __LINE__, what, error)
