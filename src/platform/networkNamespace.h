// Moving the calling thread into another network namespace. A thread's network namespace is its own:
// the threads it starts afterwards are born in the new one, the threads started before stay where
// they were. So a program can open a listening socket for the host first (the browser view) and then
// live, with every socket it opens later, in a namespace of its own.
#pragma once

#include <string>

namespace platform {

// `path` names a namespace (a bind mount such as /run/netns/NAME, or /proc/PID/ns/net): the thread
// joins it (setns, which needs CAP_SYS_ADMIN). "new" makes a fresh namespace for the thread
// (unshare, which needs CAP_SYS_ADMIN in the thread's user namespace) with its loopback up. False,
// with the reason in `error`, when it cannot.
bool enterNetworkNamespace(const std::string& path, std::string* error = nullptr);

} // namespace platform
