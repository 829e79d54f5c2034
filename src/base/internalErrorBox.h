// The internal-error box: shown where the program cannot go on (a window or dialog cannot be made).
// The user either goes on (Retry) or ends the program.
#pragma once

// The support contact the box names; our own text, no setting.
inline constexpr const char internalErrorSupportContact[] = "the administrator of this Fleetdesk server";

// Exit code of the program ended from the box. Not 0: ending on an internal error is a failure.
inline constexpr int internalErrorExitCode = 4;

// Shows "INTERNAL ERROR" with the source file, line, function and the thread's last platform error,
// owned by the main window when it exists, with Retry and Cancel. Returns true for Retry. Cancel or
// closing the box asks the platform to end the program with internalErrorExitCode and returns false
// (only a test desktop lets that return).
bool internalErrorBox(const char* sourceFile, int line, const char* function);
