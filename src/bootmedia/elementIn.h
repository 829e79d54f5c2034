// Element lookups of the boot-media windows: always under the scope given, never elsewhere. A missing
// scope (a document or element that is not there) finds nothing, so a lookup can never fall through
// to another window's document.
#pragma once

#include "htmlayout.h"

// The first element under `scope` matching the selector; null when none or without a scope.
HELEMENT elementIn(HELEMENT scope, const char* selector);
