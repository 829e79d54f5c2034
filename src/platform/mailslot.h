// Mailslots: one reader receives whole messages that any process of the same user writes to its
// name. A mailslot is a Unix datagram socket in a folder only its user can enter
// (runtimeFolder()/mailslot/, mode 0700), named after the mailslot in lower case. The name is held
// exactly while its lock file is held: by its reader, or by the process its reader handed the name to
// (below), which has no reader of it until it makes one. So a crashed holder leaves nothing that blocks
// the next one, and a reader that closes frees the name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "clock.h"
#include "ownedDescriptor.h"

namespace platform {

struct mailslot;

// Accepts "\\.\mailslot\Name" or "Name"; the name may hold letters, digits, '_', '-' and '.'
// (not first), at most 64 characters, and is compared ignoring case.
// Creates the reader; messages longer than `maxMessage` are refused. Null when a reader of that
// name exists (errno EEXIST), the name is not allowed (EINVAL), its socket's path would be too long
// for the run-time folder it lies in (ENAMETOOLONG: see mailslotNameExcess) or the socket cannot be made.
mailslot* mailslotCreate(const char* name, uint32_t maxMessage);
// By how many bytes the socket path of the name passes what a local socket's path may have; 0 when
// it fits.
size_t mailslotNameExcess(const char* name);

// Waits up to `timeoutMs` (INFINITE_WAIT: no limit) for one message and copies it into `buffer`.
// Returns its length, or -1 with errno ETIMEDOUT (nothing came), EPIPE (it takes no more and has nothing
// left, mailslotRefuse), EMSGSIZE (the message is longer
// than `size`; it stays queued), EBADF (the mailslot was closed, also while waiting) or ECANCELED (the
// program's end came, or `stopFd`, when one is given, became readable: a reader is woken through what
// it holds, never through the mailslot's name, which may have gone).
// Messages longer than the mailslot's maximum never come out: they are dropped.
int mailslotRead(mailslot* slot, void* buffer, uint32_t size, uint32_t timeoutMs, int stopFd = -1);

// Waits as mailslotRead for the next message and gives its length, leaving it queued for a read.
int mailslotPeek(mailslot* slot, uint32_t timeoutMs, int stopFd = -1);

// Takes no more messages, the name still held: from here on a writer finds nobody (a send fails with
// EPIPE, an open with ENOENT), while what was sent before stays to be read; once that has been read, a
// read fails at once (EPIPE). A send either reached the queue before this or fails, so a reader that
// reads until EPIPE after this has seen every message a writer was told it sent.
void mailslotRefuse(mailslot* slot);
// Closes the reader and frees its name. A read waiting on another thread returns -1 (EBADF).
void mailslotClose(mailslot* slot);

// Handing a mailslot's name to another process, so that it is never free between the two holders: the
// holder passes the descriptor that holds its name (mailslotWriteWith), the other process keeps it, and
// the holder closes its reader without letting the name go (mailslotHandOff). The other then makes its
// reader of the name with that descriptor (mailslotTakeOver).
// The descriptor that holds the reader's name; it stays the reader's (the receiver gets its own copy).
int mailslotNameHold(mailslot* slot);
// Whether process `pid` (of this user, or any as root) holds the name now, through a descriptor of its
// own or one handed over to it; it takes nothing and never blocks.
bool mailslotHeldBy(const char* name, int pid);
// Closes the reader as mailslotClose does, but the name stays held by every copy of its
// mailslotNameHold passed on (one still in a message not yet read too). Where none is left, the name is
// freed as mailslotClose frees it.
void mailslotHandOff(mailslot* slot);
// Makes the reader of `name` with the descriptor its holder handed over, as mailslotCreate makes one:
// null with errno EPERM when the descriptor does not hold that name, or as mailslotCreate. The
// descriptor is the reader's from then on; on failure it is closed.
mailslot* mailslotTakeOver(const char* name, uint32_t maxMessage, ownedDescriptor nameHold);
// Takes the name's locks through a descriptor its holder handed over, as soon as it came, without making
// the reader: a holder of the build before locks the name with its flock alone, which no look sees.
// True when the descriptor holds the name now; the descriptor stays the caller's.
bool mailslotHoldHanded(const char* name, int nameHold);
// Whether a process of the same user, this one too, holds the name now: a reader, or a copy handed the
// name that has not made its reader yet (its lock, tested without taking it), or a reader of the build
// before (a writer's connect to its socket). Takes nothing and never blocks.
bool mailslotHeld(const char* name);

// A writer's end of a mailslot, held across several steps (open, then write later).
struct mailslotWriter;

// How long a send waits for room while its reader is behind: the reader's queue holds only a few
// messages, and a burst of writers (lease queries of many new terminals) fills it in an instant. Five
// seconds; a test build takes another from FDK_TEST_MAILSLOT_SEND_WAIT_MS, so that a test can make the
// wait far longer than anything else it times.
uint32_t mailslotSendWaitMs();

// Opens the reader of `name` for writing: null when the name is not allowed (EINVAL) or nobody reads
// it (ENOENT or ECONNREFUSED).
mailslotWriter* mailslotOpen(const char* name);
// Sends one message to the opened reader. While the reader's queue is full it waits for room, at most
// `waitMs`, and never past the program's end (ECANCELED). False when the reader has gone meanwhile
// (EPIPE or ECONNREFUSED: nobody reads any more), the message is longer than its maximum (EMSGSIZE), or
// the queue stayed full (ETIMEDOUT: a reader that exists but takes nothing, which is a failed write,
// not a missing reader).
bool mailslotSend(mailslotWriter* writer, const void* data, uint32_t length,
                  uint32_t waitMs = mailslotSendWaitMs());
// Sends one message to each of `count` opened readers, waiting for room on all of them together, at
// most `waitMs`: a reader that takes nothing delays no other. `sent[i]` tells whether writer i's reader
// got it; returns how many did.
int mailslotSendEach(mailslotWriter* const* writers, bool* sent, int count, const void* data, uint32_t length,
                     uint32_t waitMs = mailslotSendWaitMs());
void mailslotCloseWriter(mailslotWriter* writer);

// The most descriptors one message carries.
constexpr int mailslotMaxDescriptors = 8;
// Opens, sends one message with `count` descriptors (copies of them reach the reader; at most
// mailslotMaxDescriptors, else EINVAL) and closes, without waiting for room: false as mailslotOpen or
// mailslotSend (ETIMEDOUT for a full queue).
bool mailslotWriteWith(const char* name, const void* data, uint32_t length, const int* descriptors, int count);
// Takes the next message at once as mailslotRead does with no wait, and the descriptors sent with it: at
// most `maxCount` into `descriptors` (closed on exec), their number in `count`; any beyond are closed, and
// so is whatever `descriptors` held before.
int mailslotReadWith(mailslot* slot, void* buffer, uint32_t size, ownedDescriptor* descriptors, int* count,
                     int maxCount);

// Opens, sends one message and closes: false as mailslotOpen or mailslotSend.
bool mailslotWrite(const char* name, const void* data, uint32_t length, uint32_t waitMs = mailslotSendWaitMs());

// Whether a failed open or send means that nobody reads the mailslot (as opposed to a write that failed).
bool mailslotReaderMissing(int error);

} // namespace platform
