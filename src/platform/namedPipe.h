// Message pipes: a server serves a named pipe through instances, each talking to one client at a
// time; messages keep their boundaries. A pipe is a SOCK_SEQPACKET Unix socket in
// runtimeFolder()/pipe/ (mode 0700, so only this user and root reach it), named after the pipe in
// lower case. The name is served by one process at a time: a lock file held by the serving process
// marks it, so a crashed server leaves nothing that blocks the next one.
//
// The server keeps its instance limit: clients that connect while every instance is busy wait in the
// socket's queue (up to the limit again) until an instance is free; beyond that pipeOpen waits for
// room in the queue up to its time-out.
// A server that holds the name with pipeServe keeps its socket for as long as it holds it, so that a
// client whose connect succeeded is always served, even when no instance is left for a while.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct pipeInstance;
struct pipeClient;

// Accepts "\\.\pipe\Name" or "Name" (the characters of a mailslot name).
// Serves the name until pipeStopServing, with or without instances. False with errno EADDRINUSE when
// another process serves the name, EINVAL for a name that is not allowed, ENAMETOOLONG when its
// socket's path would be too long for the run-time folder it lies in (see pipeNameExcess).
bool pipeServe(const char* name, uint32_t maxInstances);
// By how many bytes the socket path of the name passes what a local socket's path may have; 0 when
// it fits.
size_t pipeNameExcess(const char* name);
// Lets go of the name that pipeServe held: it goes with its last instance, at once when none is left,
// and clients still queued for it are refused.
void pipeStopServing(const char* name);

// Creates one more instance of the pipe. Null with errno EBUSY when `maxInstances` instances exist,
// EADDRINUSE when another process serves the name, EINVAL for a name that is not allowed.
pipeInstance* pipeCreateInstance(const char* name, uint32_t maxInstances);

// Waits for a client to connect to the instance. False with errno EBADF when the instance was
// cancelled or closed, or with the socket's error.
bool pipeConnect(pipeInstance* instance);

// Reads one whole message into `buffer`: its length, or -1 with errno EPIPE (the client closed its
// end; an empty message cannot be told from that and reads the same), EMSGSIZE (the message was
// longer than `size`; it is gone), EBADF (cancelled or closed) or the socket's error.
int pipeRead(pipeInstance* instance, void* buffer, uint32_t size);

// Wakes a connect or read waiting on the instance on another thread; they fail with EBADF. The
// instance stays its owner's to close.
void pipeCancel(pipeInstance* instance);

// Ends the instance (its owner, once). The pipe's name goes when its last instance is closed, unless
// pipeServe holds it.
void pipeClose(pipeInstance* instance);

// Waits up to `timeoutMs` of real time for this process to hold fewer than `maxInstances` instances
// of the pipe. True when it does.
bool pipeWaitForFreeInstance(const char* name, uint32_t maxInstances, uint32_t timeoutMs);

// ---- The client's side.

// Connects to the pipe, waiting up to `timeoutMs` while the server's queue is full. Null with errno
// ENOENT or ECONNREFUSED (nobody serves the name), ETIMEDOUT, or ECANCELED at the program's end.
pipeClient* pipeOpen(const char* name, uint32_t timeoutMs);
// Sends one message whole, waiting for room while the server takes nothing, never past the program's
// end. False when the server has closed its end, or the end came.
bool pipeWrite(pipeClient* client, const void* data, uint32_t length);
// Waits up to `timeoutMs` (and not past the program's end) for the server to close its end; true when
// it has.
bool pipeServerClosed(pipeClient* client, uint32_t timeoutMs);
void pipeClientClose(pipeClient* client);

} // namespace platform
