/*
 * Runs a selector lookup under a scope and gives null whenever the scope is null.
 */
#include "elementIn.h"

#include "pageElements.h"

HELEMENT elementIn(HELEMENT scope, const char* selector) {
    return scope ? findElement(selector, scope) : nullptr;
}
