// The password field every page of the console uses (the remote-control and master-password windows,
// the storage, HTTPS and setup password utilities, DHCP option 18, the boot-media wizard): an input of
// type password taking at most 16 characters from space to tilde, with a placeholder while it is empty,
// a view button that shows or hides the text, and optionally an enter button.
#pragma once

#include <string>

#include "htmlayout.h"

// The HTML of one row. The texts go in as they are: every caller passes fixed ids, an empty value and
// a fixed placeholder. No enter button when its id is empty.
std::u16string htmlPasswordInputRow(const std::u16string& value, const std::u16string& id,
                                    const std::u16string& tabindex, const std::u16string& viewButtonId,
                                    const std::u16string& viewInputId, const std::u16string& enterButtonId,
                                    const std::u16string& placeholder, const std::u16string& size);

// The view button's click in `window`: the input its attribute "input" names switches between type
// password and type text, and takes the focus. A missing input is an internal error report.
void passwordInput_toggleView(HWND window, HELEMENT viewButton);
