// Remote-control sessions with terminals through the viewer program: the session a terminal record
// holds (the two pipes to its viewer and the terminal's remote-control password), the detach of a
// viewer and the name of a terminal's stored password file.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "MAC.h"

class terminal;

// One end of an anonymous pipe to a viewer: a file descriptor; noPipe is the null handle.
using pipeHandle = int;
constexpr pipeHandle noPipe = -1;

// 32 lower-case hex digits of the password hash and a NUL.
constexpr uint32_t remotePasswordSize = 33;

// The console's ends of one viewer's two pipes, owned from the start: the terminal's session holds
// them while that viewer is its current one, the session's pipe reader for as long as it reads. The
// write end is closed by a detach; whatever is still open is closed when the last holder lets go.
class viewerPipes {
  public:
    viewerPipes(pipeHandle read, pipeHandle write) : read(read), write(write) {}
    ~viewerPipes();
    viewerPipes(const viewerPipes&) = delete;
    viewerPipes& operator=(const viewerPipes&) = delete;

    pipeHandle readEnd() const { return read; }
    pipeHandle writeEnd() const;
    bool detached() const;
    // All n bytes to the viewer, under the lock so that a detach cannot close the pipe meanwhile. False
    // after a detach or when the write failed (the viewer has gone, or with EAGAIN when the console's
    // end does not wait and the viewer has stopped reading).
    bool writeAll(const void* bytes, uint32_t n);
    // Writes one 0x00 byte (which ends a password wait of the viewer) and closes the write end. False
    // when already detached or the byte was not written.
    bool detach();

  private:
    mutable std::mutex lock;
    const pipeHandle read;
    pipeHandle write;
};

// The session fields of a terminal record. The UI thread and the session's pipe reader both use them,
// so every access goes through one small lock; the two pipes are always set and cleared together, as
// one viewerPipes.
class dexlinkSession {
  public:
    dexlinkSession() = default;
    // A record that goes away detaches its viewer: no pipe stays open behind it.
    ~dexlinkSession();
    dexlinkSession(const dexlinkSession&) = delete;
    dexlinkSession& operator=(const dexlinkSession&) = delete;

    pipeHandle readPipe() const;
    pipeHandle writePipe() const;
    bool attached() const;
    // The pipes of the most recent start become the session's.
    void attachPipes(std::shared_ptr<viewerPipes> pipes);
    std::shared_ptr<viewerPipes> pipes() const;
    // Whether these are the session's current pipes.
    bool holds(const viewerPipes* pipes) const;
    // Lets go of the pipes without writing anything; with `only`, just when they are those.
    void clearPipes(const viewerPipes* only = nullptr);
    // With a viewer attached: detaches it (viewerPipes::detach) and clears the session. False when no
    // viewer was attached or the byte was not written.
    bool detach();
    // All n bytes to the current viewer; false without one or when the write failed.
    bool writeToViewer(const void* bytes, uint32_t n);

    void clearPassword();
    // A bounded copy of at most 33 bytes: a null source, or one without a NUL within 33 bytes, clears
    // the whole field.
    void copyPassword33(const char* source);
    // The password and its NUL into out33; false (out33 empty) when none is known.
    bool getPassword(char* out33) const;
    bool hasPassword() const;

    // Expires when the record goes: what a pipe reader keeps of its record to know it is still there.
    std::weak_ptr<const void> lifetime() const { return alive; }

  private:
    mutable std::mutex lock;
    std::shared_ptr<viewerPipes> viewer;
    char remotePassword[remotePasswordSize] = {};
    std::shared_ptr<const void> alive = std::make_shared<char>(0);
};

// Detaches the terminal's viewer (dexlinkSession::detach); false when it had none.
bool detachDexlinkViewer(terminal& t);

// The keys folder + the MAC as six upper-case hex pairs joined by "." + ".dexlinkpassword", into 260
// units. False (and an internal error report) when the keys folder is unknown.
bool dexlinkPasswordFile(const MAC& mac, char16_t* out260);
