/* A library that bears the HTML engine's file name and entry-point names, each of which does
   nothing. Built with -nostdlib and DllMain as the entry, so it has no runtime and no imports. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    (void)module;
    (void)reason;
    (void)reserved;
    return TRUE;
}

/* Every export is bound to this one body. It is caller-clean (a plain ret): a single body cannot
   pop the different argument sizes of the callee-clean names, and nothing ever calls them. */
void engineStubNoop(void) {}
