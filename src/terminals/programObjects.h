// The program-wide objects: they exist before the start code runs and outlive the message loop.
// initialiseProgramObjects puts each one into its initial state in the order the program builds them,
// so a test (or the start) never sees what an earlier run left behind.
#pragma once

// The first call also registers releaseProgramObjects with the exit list.
void initialiseProgramObjects();
// At exit, in reverse order: lists and texts freed, the plug-in table emptied (the libraries stay
// loaded), the UDP socket closed. Terminal records are not destroyed.
void releaseProgramObjects();
