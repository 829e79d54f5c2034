// A desktop on the program's standard input and output, for a person at a terminal or a program that
// drives the console (the tests of two console processes): each message box is one line on standard
// output, "box <flags> <caption>\t<text>" (line breaks of the text written as \n), and its answer is
// the next line of standard input, the button's number (1 OK, 2 Cancel, 6 Yes, 7 No ...). At the end
// of the input every box is declined. What the program tells the person besides its boxes is a line
// "note <text>". Chosen by the platform when FDK_DESKTOP is "stdio".
#pragma once

#include "desktop.h"

namespace platform {

// The desktop the environment asks for, or null for the headless default.
desktop* desktopFromEnvironment();
// Ends the thread that reads the answers of that desktop, and waits for it (the program's end).
void endDesktopFromEnvironment();

} // namespace platform
