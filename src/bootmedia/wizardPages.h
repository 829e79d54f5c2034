// The seven pages of the boot-media wizard: the HTML each page builder gives its panel, and the rules
// by which clicks on a page enable, disable, show, hide or fill its elements.
#pragma once

#include <string>
#include <string_view>

#include "pageElements.h"

// Pages 1 to 7 (page 2 and page 6 are empty where the mode has none).
pageText USBwizard_pageDisk();
pageText USBwizard_pageMediaType();
pageText USBwizard_pageNetwork();
pageText USBwizard_pageConfigSource();
pageText USBwizard_pageConfigFiles();
pageText USBwizard_pagePiDisplay();
pageText USBwizard_pageVersion();

pageText USBwizard_countryOptions(const std::u16string& storedCountry);
// Every registered terminal, the one whose MAC ("AA.BB.CC.DD.EE.FF", any case) is given selected.
pageText USBwizard_configSelectOptions(const char16_t* preselectedMac);
pageText USBwizard_individualConfigRows();
// Fills widget#version_select with the installed versions whose boot files the medium needs.
void USBwizard_fillVersionSelect(HELEMENT root);

// Whether this console may write disks: the service manager grants it administrative rights.
bool wizardAdministrator();

// Click rules of the pages, by the clicked element's id; false when an element they need is missing
// (reported).
bool USBwizard_onNetworkClick(HELEMENT root, const std::u16string& id);
bool USBwizard_onConfigSourceClick(HELEMENT root, const std::u16string& id);
bool USBwizard_onAskServerClick(HELEMENT root, HELEMENT box, const std::u16string& id);
bool USBwizard_onUsePasswordClick(HELEMENT root, HELEMENT box);
bool USBwizard_onViewClick(HELEMENT button);
// The live hash of the setup password, shown in input#str_editValue.
void USBwizard_showPasswordHash(HELEMENT root);

// Enables or disables an element (and so everything inside it).
void setEnabled(HELEMENT he, bool enabled);
bool isChecked(HELEMENT he);
// Equal texts, ASCII letters compared without case.
bool sameIgnoringCase(std::u16string_view a, std::u16string_view b);
