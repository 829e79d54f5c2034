#include "elementIn.h"

#include "consoleFrame.h"

HELEMENT elementIn(HELEMENT scope, const char* selector) {
    return scope ? findElement(selector, scope) : nullptr;
}
