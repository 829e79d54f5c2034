// Sets of UDP sockets, one per chosen local address (and a second per address when a second port is
// given), each able to send and receive broadcasts on its own interface. The program-wide set of port
// 68 stands for the interfaces the DHCP boot service serves; the probe for other DHCP servers makes
// one of its own.
#pragma once

#include <cstdint>
#include <poll.h>
#include <vector>

class socketSet {
  public:
    struct entry {
        uint32_t ip;  // network order
        int32_t sock; // -1 when not open
    };
    static constexpr uint32_t pollCapacity = 64;

    uint16_t port;  // of the first socket of each address
    uint16_t port2; // of the second socket, 0 for none

    socketSet(uint16_t port, uint16_t port2) : port(port), port2(port2) {}
    ~socketSet() { closeAll(); }
    socketSet(const socketSet&) = delete;
    socketSet& operator=(const socketSet&) = delete;

    // Closes everything and binds one entry per address of listLocalIps; the first failure is an
    // internal error and ends the call with false.
    bool bindLocalIps();
    // Binds the last entry to `bindPort`: a socket on that port that sends and receives on the
    // interface of the entry's address. False, with the reasons in the program log, when it cannot.
    bool bindEntry(uint16_t bindPort);
    // Adds every open socket (not already there) to a poll set of at most pollCapacity sockets.
    void addToPollSet(pollfd* fds, uint32_t& count) const;
    // Whether the entry's socket is readable in a polled set.
    bool isReadable(uint32_t index, const pollfd* fds, uint32_t count) const;

    uint32_t count() const { return uint32_t(entries.size()); }
    // A bad index is an internal error and gives a spare entry {0, -1}.
    const entry& entryAt(uint32_t index) const;
    // An entry without a socket (the start-up list of the program-wide set).
    void appendUnbound(uint32_t ip) { entries.push_back({ip, -1}); }
    void append(uint32_t ip) { appendUnbound(ip); }
    // Sockets closed, entries kept.
    void closeAll();
    // Sockets closed and entries gone.
    void clear();
    // The entries of the address: their sockets closed, the entries gone.
    void remove(uint32_t ip);

  private:
    std::vector<entry> entries;
};

// Appends an entry for the address bound to the set's port, and a second one for port2 when the set
// has one. A failed bind is an internal error and false.
bool bindInterfaceSockets(socketSet& set, uint32_t ip);

// The program-wide set of port 68: one entry per address the DHCP boot service serves.
extern socketSet interfaceSockets;
