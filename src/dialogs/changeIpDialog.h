// The dialog that sets or clears the address the console records for the current terminal: checked
// against the registry and the server's interfaces, written to the terminal's ip file, with the offer
// to restart the terminal so that it takes the address.
#pragma once

// False without a current terminal or when the window cannot be made; otherwise true when the address
// was edited and the dialog not cancelled.
bool DHCP_IPDialog();
