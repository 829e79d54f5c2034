// Tools page 16: whether the terminals of this server load their boot files over HTTP or TFTP, kept in
// memory as the boot mode and stored in HKLM Software\Norvex "httpboot" (1 HTTP, 0 TFTP).
#pragma once

#include "pageElements.h"

pageText utility_httpbootPage();
// Stores the radios' choice and makes it the boot mode; a choice not stored is told in a box, the boot
// mode stays what is stored and the radios keep the choice for another Save.
void bootType_save();
// The radios from the boot mode in memory.
void bootType_restore();
