// Names of the local rendezvous points (mailslots, pipes): a Windows-style name such as
// "\\.\mailslot\Name" or "\\.\pipe\Name", or the bare name, becomes a Unix socket path in a folder of
// the runtime folder that only this user can enter, the name in lower case.
#pragma once

#include <string>
#include <sys/un.h>

namespace platform {

// The most bytes a local socket's path may have: its address holds the path and a closing zero.
constexpr size_t maxLocalSocketPath = sizeof(sockaddr_un::sun_path) - 1;

// `prefix` is the Windows form's prefix ("\\.\mailslot\"), `kind` the folder ("mailslot"). The name
// may hold letters, digits, '_', '-' and '.' (not first), at most 64 characters. Empty when the name
// is not allowed or the folder cannot be had (errno EINVAL), or when the path would be longer than
// maxLocalSocketPath (ENAMETOOLONG: the run-time folder is too long for the name).
std::string localSocketPath(const char* name, const char* prefix, const char* kind);
// By how many bytes the name's socket path passes maxLocalSocketPath; 0 when it fits or the name is not
// allowed.
size_t localNameExcess(const char* name, const char* prefix, const char* kind);
// The socket address of such a path (which fits, as localSocketPath made sure).
sockaddr_un localSocketAddress(const std::string& path);

// The lock file "<path>.lock", held by the one holder of the name, marks it, so that a holder that
// crashed leaves nothing that blocks the next one. Its holder takes two locks through one open file: a
// flock, which a copy of the build before takes alone too, and an open file's lock (F_OFD_SETLK) on the
// whole file, which a look tests without taking it. Both go with every copy of that descriptor. Takes
// them: the descriptor, or -1 with errno EWOULDBLOCK when another holder has them, or the error of its
// open.
int takeNameLock(const std::string& path);
// Whether `lock`, a descriptor handed over by the name's holder, holds the name now: it is the lock file
// the path names, and the locks are held through it (taken through it where not: the open file's lock
// beside the flock alone of a holder of the build before, both should the name have been let go).
bool holdsNameLock(const std::string& path, int lock);
// Whether a holder of this build holds the name now (its open file's lock), looked at without taking
// anything, so that a copy taking the name at that instant is never refused for the look. A holder of
// the build before, which takes only the flock, is not seen.
bool nameLockHeld(const std::string& path);
// Removes the lock file and lets go of the name, so that names used once do not pile up.
void releaseNameLock(const std::string& path, int lock);
// Whether process `pid` holds the name: one of its descriptors is the lock file the path names now, and
// the lock is held through it (one handed over to it included). Reads only what the kernel shows of
// that process.
bool processHoldsNameLock(const std::string& path, int pid);

} // namespace platform
