// Tools page 2: the hash that DHCP option 18 gives a terminal so that it lets into its own setup only
// the matching password, computed while the user types (neither the password nor the hash is kept);
// and the view button of the password fields of the tools pages.
#pragma once

#include "pageElements.h"

pageText utility_setuppassPage();
// The hash of the input's text into input#utility_hash.
void utility_updatePasswordHash(HELEMENT input);
// The input that the button's attribute "input" names, inside `scope`, switches between a password
// field and a text field and takes the focus; false when there is no such input.
bool togglePasswordView(HELEMENT button, HELEMENT scope);
