// Files opened the way the program's runtime opens them on Windows: binary, denying other writers.
// Readers share the file with readers; a writer shares it with nobody who opened it this way. Linux
// has no share modes, so an advisory lock (flock) taken at open stands in for them; it covers every
// open made through this function, in this process and in others.
#pragma once

#include <string>

namespace platform {

// Opens `path` (UTF-8) for reading, or for writing (created when missing, mode 0644 before the umask;
// appended to, or else truncated once the lock is held). A folder is not a file. Returns the
// descriptor (close-on-exec) or -1 with errno; EACCES means another open holds the file.
int openDenyWrite(const std::string& path, bool write, bool append);

} // namespace platform
