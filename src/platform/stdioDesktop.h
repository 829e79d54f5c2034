// A desktop on the program's standard input and output, for a person at a terminal or a program that drives
// the console (the tests of two console processes): each message box is one line on standard output, "box
// <flags> <caption>\t<text>" (line breaks of the text written as \n), followed by a line "note answer with
// 1 (ОК) or 2 (Отмена)" that names the numbers of its buttons, with the captions the browser's page shows;
// at a terminal a line break goes before it, so that it never follows typed keys. A line of standard input
// answers the oldest box open when it came, with the button's number (1 ОК, 2 Отмена, 6 Да, 7 Нет ...); a
// line that is no button of that box is told so in a note and leaves it open. A line typed while no box is
// open answers nothing: what waits unread in the input when a box is shown with none open is dropped before
// the box's line is written, a line whose start went with it whole, at a terminal its input whole, the line
// being typed too (a regular file as input is no typed input, and is read as it is). Standard input is read
// only once the first box shows, so that a console run as a background job does not stop for reading its
// terminal before it asks anything; such a job drops nothing typed at its terminal, which is the foreground
// job's. At the end of the input every box is declined, but one the program closes itself once its time is
// up (closesAtTimeLimit), which stays open until then. What the program tells the person besides its boxes
// is a line "note <text>". Chosen by the platform when FDK_DESKTOP is "stdio".
#pragma once

#include <cstdio>
#include <memory>

#include "desktop.h"

namespace platform {

// The desktop the environment asks for, or null for the headless default.
desktop* desktopFromEnvironment();
// Ends the thread that reads the answers of that desktop, and waits for it (the program's end).
void endDesktopFromEnvironment();
// The same desktop on other descriptors (the tests'): it reads `input` and writes `output`; its end
// ends its reader.
std::unique_ptr<desktop> makeStdioDesktop(int input, FILE* output);

} // namespace platform
