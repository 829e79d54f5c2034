// Sending one datagram on connected local sockets whose readers may be behind: a full queue is waited
// for, within a bound, so that a reader that takes nothing (stopped, stuck) holds the sender no longer,
// and never past the program's end.
#pragma once

#include <cstdint>

namespace platform {

// Sends `data` as one datagram on each of the `count` connected datagram sockets whose `outcome` is 0,
// waiting for room in full queues all together, at most `waitMs`: a reader that takes nothing delays no
// other. Each such outcome becomes -1 once sent, else the send's errno: ETIMEDOUT for a queue that stayed
// full, ECANCELED at the program's end, EIO for a datagram cut short. Other outcomes are left alone.
void sendDatagrams(const int* sockets, int* outcome, int count, const void* data, uint32_t length,
                   uint32_t waitMs);

} // namespace platform
