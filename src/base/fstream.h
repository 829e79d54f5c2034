// One descriptor that is either a file or a socket: small files of the data folder, the TCP links to
// terminals and the UDP discovery traffic all go through it. The time-outs chosen here decide how the
// console copes with terminals that are slow, gone or unreachable.
#pragma once

#include <cstdint>

#include "stroka.h"

class streamOut;

class fstream {
  public:
    int32_t fd;
    bool isSocket;
    const int32_t& fdRef;

    // A closed file stream, or a closed stream of the given kind.
    explicit fstream(bool socket = false) : fd(-1), isSocket(socket), fdRef(fd) {}
    ~fstream() { closeQuiet(); }
    fstream(const fstream&) = delete;
    fstream& operator=(const fstream&) = delete;

    // Closing and state.
    int32_t close(); // the close result; -1 when already closed
    void closeQuiet();
    bool closeChecked(); // true when already closed or closed without error
    void attach(int32_t descriptor);
    bool isOpen() const { return fd != -1; }
    static void setNonBlocking(int32_t descriptor, bool on);
    int32_t setBlocking();
    int32_t waitReadable(int32_t seconds, int32_t microseconds); // 1 readable, 0 time-out, -1 error

    // Files: paths are wide; opens deny other writers while the stream holds the file.
    bool openRead(const char16_t* path);
    bool openRead(const strokaW& path) { return openRead(path.text); }
    bool openReadRetry(const char16_t* path); // 20 attempts, 150 ms apart
    bool openWrite(const char16_t* path, bool append);
    bool openWriteInFolder(const char16_t* folder, const char16_t* name, bool append);
    int32_t read(void* buffer, uint32_t n);
    bool readExact(void* buffer, uint32_t n);
    bool writeAll(const void* data, uint32_t n);
    int32_t printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A little-endian u32 count and that many bytes in a block of fdkheap (null for a count of 0 or
    // on failure); the caller releases it. `file` and `line` name the caller in the reports.
    uint8_t* readCountedBlock(const char* file, int line);
    uint32_t readU32(const char* file, int line);
    bool writeStreamOut(streamOut& out);

    // TCP. Addresses are IPv4 in network byte order, ports in host order.
    static bool setTcpNoDelay(int32_t descriptor);
    bool connectTcp(uint32_t address, uint16_t port, bool quiet);
    bool connectTcpQuick(uint32_t address, uint16_t port); // gives up after 300 ms
    bool sendAll(const void* data, uint32_t n);            // closes the stream on failure
    bool recvExact(void* buffer, uint32_t n);              // closes the stream on failure
    bool recvByte(uint8_t& value) { return recvExact(&value, 1); }
    bool recvU32(uint32_t& value);
    static constexpr uint32_t recvSomeSize = 1024;
    // Up to recvSomeSize bytes; 0 when the peer closed, -1 when the receive failed or the socket's
    // receive time-out passed (the stream closed), or (errno ECANCELED) the program's end came.
    int32_t recvSome(void* buffer);
    bool listen(uint16_t port, int32_t backlog);
    bool setKeepAlive();
    bool setLingerReset();

    // UDP.
    bool udpSocket();
    bool udpSendTo(uint32_t address, uint16_t port, const void* data, uint32_t n, bool quiet);
    bool broadcast(uint32_t interfaceAddress, uint32_t netmask, uint16_t port, const void* data, uint32_t n);
    // Binds the UDP socket; a failure is reported unless `quietWhenHeld` and another socket holds the port
    // (errno EADDRINUSE).
    bool bindUdp(uint32_t address, uint16_t port, bool quietWhenHeld = false);
    bool setRecvTimeout();
    bool setSendTimeout();
    bool setRecvTimeoutPair(uint32_t first, uint32_t second);
    bool setRecvBuffer(uint32_t minimum);

  private:
    bool takeNewSocket(int type, int reportLine);
    void closeAfterFailure();
    bool setStreamTimeout(int option, int reportLine, int optionLine);
};

// The program-wide UDP socket of the announce listener; it gets its socket on first use.
extern fstream udpAnnounceStream;
constexpr uint32_t udpDatagramSize = 2048;
// One datagram on udpAnnounceStream, its first udpDatagramSize bytes stored; the sender's address is
// stored when something arrived. The datagram's whole length (above udpDatagramSize for one that did
// not fit), or -1 (EAGAIN after the socket's receive time-out, ECANCELED at the program's end).
int32_t udpReceive(uint8_t* buffer, uint32_t* sender);
