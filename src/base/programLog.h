// The program log (fdk.log), the terminals' trace log (fdk_terminal.log) and the internal error report.
#pragma once

#include <cstddef>

// One line "[dd.mm.yyyy hh:mm:ss] <file> (<line>): -- <level> -- <text>" appended to fdk.log.
// A null level leaves out the "-- level -- " part. Returns nonzero when the line was written.
int reportError(const char* level, const char* sourceFile, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// One line "[dd.mm.yyyy hh:mm:ss] <text>" appended to fdk.log.
int printMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One line in the same form appended to fdk_terminal.log; returns the close result (0 on success).
int traceTerminal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Rows of "%08x:" and " %02x" per byte, 16 bytes a row, into fdk.log.
void logHexDump(const void* data, int length);

// The internal error report: "INTERNAL ERROR (errno). Please, contact Norvex tech support."
int internalError(const char* module, int line);

// Internal error report naming this module and line: a source file using it defines the constant
// fdkModule, the module name its reports carry.
#define FDK_INTERNAL_ERROR() internalError(fdkModule, __LINE__)

// The log folder; empty means the process's current folder. Set from the installation folder table.
void setLogsFolder(const char* folder);
const char* logsFolder();
