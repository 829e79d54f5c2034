// One check for the program's own invariants, the things its code guarantees itself (an element handle
// released once, no message left for a destroyed window), usable from every layer:
//     FDK_INVARIANT(refs > 0, "element handle released twice");
// A failure is a bug. Test and sanitizer builds (FDK_FATAL_INVARIANTS) stop at once with the place and
// the text on standard error; a release build hands the failure to the program's error report (the
// base library installs it; standard error until then) and goes on, and the caller handles the case as
// it would any refused request.
#pragma once

namespace platform {

// Reports a failed invariant; returns only in a release build.
void invariantFailed(const char* file, int line, const char* what);

// Where a release build reports failed invariants; null restores standard error.
using invariantReporter = void (*)(const char* file, int line, const char* what);
void setInvariantReporter(invariantReporter reporter);

} // namespace platform

#define FDK_INVARIANT(condition, what)                                                                     \
    ((condition) ? static_cast<void>(0) : ::platform::invariantFailed(__FILE__, __LINE__, (what)))
