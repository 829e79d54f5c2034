// Writing a USB disk (PC) or an SD card (Raspberry Pi): the medium is assembled in a private folder
// first, so that a wrong field stops the write before the disk is touched; then, after the user's
// consent, the chosen volume is emptied, made bootable (PC) and filled. Only the volume the disk page
// checked in this opening of the wizard is ever written, and only while it is still the same device,
// unmounted and FAT.
#pragma once

// True when the medium is complete or the user declined; false on any failure.
bool USBwizard_writeDisk();
