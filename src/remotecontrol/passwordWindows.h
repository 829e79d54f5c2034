// The windows that ask the user for a password on behalf of a session: the remote-control password
// window and the master-password window. Both are modal dialogs of the UI thread.
#pragma once

// Runs the password window; the 33 bytes are cleared first and receive the password hash as 32
// lower-case hex digits and a NUL. True when a password was entered.
bool DexlinkPasswordDialog(char* inOut33);
// Runs the master-password window in the given mode (masterPassword.h); true when the master key is
// known afterwards.
bool NVMasterDialog(bool reading);
