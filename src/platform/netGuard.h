// Test builds must never send to a real network. When the build defines FDK_NET_GUARD (every build
// with the test suites), the socket helpers ask destinationAllowed() before each connect or send: an
// address outside 127.0.0.0/8 is refused unless the calling thread runs in a network namespace that a
// test made and announced in the environment variable FDK_TEST_NETNS (the namespace's
// /proc/thread-self/ns/net link text), and that is not the namespace of process 1.
// Other builds allow every destination.
#pragma once

#include <cstdint>

namespace platform {

// `ipv4` is in network byte order. A refusal sets errno to EACCES and writes one line to stderr.
bool destinationAllowed(uint32_t ipv4);

// For tests: moves the calling thread (of a single-threaded child process) into a new network
// namespace with the loopback interface up, and announces it in FDK_TEST_NETNS. False when the
// system does not allow it.
bool enterTestNetworkNamespace();

} // namespace platform
