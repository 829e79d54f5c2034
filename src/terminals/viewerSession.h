// Remote-control sessions with terminals through the viewer program: the session a terminal record
// holds (the two pipes to its viewer and the terminal's remote-control password), the detach of a
// viewer and the name of a terminal's stored password file.
#pragma once

#include <cstdint>
#include <mutex>

#include "MAC.h"

class terminal;

// One end of an anonymous pipe to a viewer: a file descriptor; noPipe is the null handle.
using pipeHandle = int;
constexpr pipeHandle noPipe = -1;

// 32 lower-case hex digits of the password hash and a NUL.
constexpr uint32_t remotePasswordSize = 33;

// The session fields of a terminal record. The UI thread and the session's pipe reader both read and
// write them, so every access goes through one small lock; the two pipes are always set and cleared
// together.
class dexlinkSession {
  public:
    dexlinkSession() = default;
    dexlinkSession(const dexlinkSession&) = delete;
    dexlinkSession& operator=(const dexlinkSession&) = delete;

    pipeHandle readPipe() const;
    pipeHandle writePipe() const;
    bool attached() const;
    // The ends of the most recent start become the session's pipes.
    void attachPipes(pipeHandle read, pipeHandle write);
    // Forgets both pipes without writing anything.
    void clearPipes();
    // With both pipes set: writes one 0x00 byte to the viewer (which ends a password wait), closes the
    // write end and clears both fields. The read end belongs to the session's pipe reader, which
    // closes it when its pipe ends. False when no viewer was attached or the byte was not written.
    bool detach();
    // All n bytes to the viewer in one write, under the lock so that a detach cannot close the pipe
    // meanwhile. False without a write pipe or when the write failed (the viewer has gone).
    bool writeToViewer(const void* bytes, uint32_t n);

    void clearPassword();
    // A bounded copy of at most 33 bytes: a null source, or one without a NUL within 33 bytes, clears
    // the whole field.
    void copyPassword33(const char* source);
    // The password and its NUL into out33; false (out33 empty) when none is known.
    bool getPassword(char* out33) const;
    bool hasPassword() const;

  private:
    mutable std::mutex lock;
    pipeHandle viewerReadPipe = noPipe;
    pipeHandle viewerWritePipe = noPipe;
    char remotePassword[remotePasswordSize] = {};
};

// Detaches the terminal's viewer (dexlinkSession::detach); false when it had none.
bool detachDexlinkViewer(terminal& t);

// The keys folder + the MAC as six upper-case hex pairs joined by "." + ".dexlinkpassword", into 260
// units. False (and an internal error report) when the keys folder is unknown.
bool dexlinkPasswordFile(const MAC& mac, char16_t* out260);
