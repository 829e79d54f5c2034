/*
 * Keeps the console's ends of a viewer's pipes and a terminal's remote-control password behind
 * locks shared by the UI thread and the pipe reader. A dexlinkSession holds a shared viewerPipes.
 * Callers copy that pointer under the session lock, then write or detach through the pipes' own
 * lock, so a pipe is closed only by viewerPipes::detach or when the last holder lets go. Writes
 * hold back SIGPIPE, so a viewer that has exited only makes the write fail.
 */
#include "viewerSession.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "boundedText.h"
#include "fileSystem.h"
#include "installPaths.h"
#include "programLog.h"
#include "terminal.h"
#include "textConversions.h"

namespace {

constexpr const char* fdkModule = "dexlink_win";

// A viewer that has already exited must not end the console: a write to its pipe fails with EPIPE
// instead of raising SIGPIPE, which is held back for this thread and taken away again.
bool writePipeAll(pipeHandle pipe, const void* bytes, uint32_t n) {
    sigset_t pipeSignal, before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // The old mask is saved so that only SIGPIPE changes and the caller's mask returns afterwards.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    bool ok = platform::writeAllBytes(pipe, bytes, n);
    int error = errno; // the write's: the signal's wait below ends with EAGAIN
    if (!ok && error == EPIPE) {
        const timespec noWait = {0, 0};
        // A SIGPIPE left pending would be delivered as soon as the mask is restored; the zero
        // timeout takes any pending one without waiting.
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) == SIGPIPE) {}
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // Restored so callers see the write's errno, not one left by the mask or wait calls.
    errno = error;
    return ok;
}

} // namespace

viewerPipes::~viewerPipes() {
    // read is never cleared, so it is always closed here; write is closed only if no detach closed
    // it first.
    if (read != noPipe) close(read);
    if (write != noPipe) close(write);
}

pipeHandle viewerPipes::writeEnd() const {
    std::lock_guard<std::mutex> guard(lock);
    return write;
}

bool viewerPipes::detached() const {
    std::lock_guard<std::mutex> guard(lock);
    return write == noPipe;
}

bool viewerPipes::writeAll(const void* bytes, uint32_t n) {
    std::lock_guard<std::mutex> guard(lock);
    return write != noPipe && writePipeAll(write, bytes, n);
}

bool viewerPipes::detach() {
    std::lock_guard<std::mutex> guard(lock);
    if (write == noPipe) return false;
    const uint8_t detachByte = 0;
    // The write end is closed and cleared even when the byte failed, so a second detach returns
    // false.
    bool written = writePipeAll(write, &detachByte, 1);
    close(write);
    write = noPipe;
    return written;
}

dexlinkSession::~dexlinkSession() {
    detach();
    // explicit_bzero is used so the wipe cannot be dropped as a dead store.
    explicit_bzero(remotePassword, sizeof remotePassword);
}

pipeHandle dexlinkSession::readPipe() const {
    std::lock_guard<std::mutex> guard(lock);
    return viewer ? viewer->readEnd() : noPipe;
}

pipeHandle dexlinkSession::writePipe() const {
    std::lock_guard<std::mutex> guard(lock);
    return viewer ? viewer->writeEnd() : noPipe;
}

bool dexlinkSession::attached() const {
    std::lock_guard<std::mutex> guard(lock);
    return viewer != nullptr;
}

void dexlinkSession::attachPipes(std::shared_ptr<viewerPipes> pipes) {
    std::lock_guard<std::mutex> guard(lock);
    viewer = std::move(pipes);
}

std::shared_ptr<viewerPipes> dexlinkSession::pipes() const {
    std::lock_guard<std::mutex> guard(lock);
    return viewer;
}

bool dexlinkSession::holds(const viewerPipes* pipes) const {
    std::lock_guard<std::mutex> guard(lock);
    return pipes && viewer.get() == pipes;
}

void dexlinkSession::clearPipes(const viewerPipes* only) {
    // old is declared before the guard, so it is destroyed after the lock is released: pipes
    // closed by its release are never closed under the session lock.
    std::shared_ptr<viewerPipes> old;
    std::lock_guard<std::mutex> guard(lock);
    if (!only || viewer.get() == only) old = std::move(viewer);
}

bool dexlinkSession::detach() {
    // The pipes are taken out under the session lock and detached after it, so writing the byte
    // never holds up other users of the session.
    std::shared_ptr<viewerPipes> old;
    {
        std::lock_guard<std::mutex> guard(lock);
        old = std::move(viewer);
    }
    return old && old->detach();
}

bool dexlinkSession::writeToViewer(const void* bytes, uint32_t n) {
    // The shared copy keeps the pipes alive for the write even if the session detaches or clears
    // them meanwhile.
    std::shared_ptr<viewerPipes> current = pipes();
    return current && current->writeAll(bytes, n);
}

void dexlinkSession::clearPassword() {
    std::lock_guard<std::mutex> guard(lock);
    explicit_bzero(remotePassword, sizeof remotePassword);
}

void dexlinkSession::copyPassword33(const char* source) {
    std::lock_guard<std::mutex> guard(lock);
    explicit_bzero(remotePassword, sizeof remotePassword);
    // strnlen reaching 33 means no NUL within the field; such a source leaves it cleared,
    // otherwise at most 32 characters and a NUL fit.
    if (!source || strnlen(source, remotePasswordSize) == remotePasswordSize) return;
    strcpy(remotePassword, source);
}

bool dexlinkSession::getPassword(char* out33) const {
    std::lock_guard<std::mutex> guard(lock);
    // All 33 bytes are copied, so out33 must hold 33 even when no password is set.
    memcpy(out33, remotePassword, remotePasswordSize);
    return remotePassword[0] != 0;
}

bool dexlinkSession::hasPassword() const {
    std::lock_guard<std::mutex> guard(lock);
    return remotePassword[0] != 0;
}

bool detachDexlinkViewer(terminal& t) {
    return t.session.detach();
}

bool dexlinkPasswordFile(const MAC& mac, char16_t* out260) {
    // Emptied first, so a failure leaves an empty path.
    out260[0] = 0;
    const strokaW& keys = installFolders.folder(folderKeys);
    if (keys.empty()) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    char16_t macText[macTextSize];
    char name[macTextSize + 16];
    wideToNarrow(mac.macToPathText(macText), name, sizeof name);
    strAppendN(name, ".dexlinkpassword", sizeof name);
    folderFilePath(out260, keys, name);
    return true;
}
