// The dialog that copies the current terminal's whole configuration onto one other terminal chosen
// from the list; the target keeps its identity and DHCP settings.
#pragma once

// True when a copy was made and saved; the target is then the current terminal.
bool copyToDialog();
