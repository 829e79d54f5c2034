// The console program: program-wide objects in their initial state, the desktop joined so that the
// windows of other programs (the remote-control viewer) can be found, then the start-up.
#include "htmlayout.h"
#include "programObjects.h"
#include "programStart.h"
#include "window.h"

int main() {
    initialiseProgramObjects();
    platform::joinDesktop();
    return WinMain(platform::SW_SHOWDEFAULT);
}
