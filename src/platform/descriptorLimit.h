// The process's limit of open descriptors. A server that holds many connections raises it; the
// programs the console starts keep the limit the console had before, since many of them are not
// written for more descriptors than that (select, loops over every descriptor).
#pragma once

#include <sys/resource.h>

namespace platform {

// Raises the soft limit to the hard one; the soft limit then in force (RLIM_INFINITY possible), 0 when
// it cannot be read. The limit before the raise is kept for the programs started from then on.
rlim_t raiseDescriptorLimit();

// The limit a started program gets: the one before the first raise; false when no raise changed it.
bool descriptorLimitForChildren(rlimit* limit);

} // namespace platform
