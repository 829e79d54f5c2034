#include "viewerSession.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "fileSystem.h"
#include "installPaths.h"
#include "programLog.h"
#include "terminal.h"
#include "textHelpers.h"

namespace {

constexpr const char* fdkModule = "dexlink_win";

// A viewer that has already exited must not end the console: a write to its pipe fails with EPIPE
// instead of raising SIGPIPE, which is held back for this thread and taken away again.
bool writePipeAll(pipeHandle pipe, const void* bytes, uint32_t n) {
    sigset_t pipeSignal, before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    bool ok = platform::writeAllBytes(pipe, bytes, n);
    if (!ok && errno == EPIPE) {
        const timespec noWait = {0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) == SIGPIPE) {}
    }
    int error = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return ok;
}

} // namespace

pipeHandle dexlinkSession::readPipe() const {
    std::lock_guard<std::mutex> guard(lock);
    return viewerReadPipe;
}

pipeHandle dexlinkSession::writePipe() const {
    std::lock_guard<std::mutex> guard(lock);
    return viewerWritePipe;
}

bool dexlinkSession::attached() const {
    std::lock_guard<std::mutex> guard(lock);
    return viewerReadPipe != noPipe && viewerWritePipe != noPipe;
}

void dexlinkSession::attachPipes(pipeHandle read, pipeHandle write) {
    std::lock_guard<std::mutex> guard(lock);
    viewerReadPipe = read;
    viewerWritePipe = write;
}

void dexlinkSession::clearPipes() {
    std::lock_guard<std::mutex> guard(lock);
    viewerReadPipe = noPipe;
    viewerWritePipe = noPipe;
}

bool dexlinkSession::detach() {
    std::lock_guard<std::mutex> guard(lock);
    if (viewerReadPipe == noPipe || viewerWritePipe == noPipe) return false;
    const uint8_t detachByte = 0;
    bool written = writePipeAll(viewerWritePipe, &detachByte, 1);
    close(viewerWritePipe);
    viewerReadPipe = noPipe;
    viewerWritePipe = noPipe;
    return written;
}

bool dexlinkSession::writeToViewer(const void* bytes, uint32_t n) {
    std::lock_guard<std::mutex> guard(lock);
    return viewerWritePipe != noPipe && writePipeAll(viewerWritePipe, bytes, n);
}

void dexlinkSession::clearPassword() {
    std::lock_guard<std::mutex> guard(lock);
    memset(remotePassword, 0, sizeof remotePassword);
}

void dexlinkSession::copyPassword33(const char* source) {
    std::lock_guard<std::mutex> guard(lock);
    memset(remotePassword, 0, sizeof remotePassword);
    if (!source || strnlen(source, remotePasswordSize) == remotePasswordSize) return;
    strcpy(remotePassword, source);
}

bool dexlinkSession::getPassword(char* out33) const {
    std::lock_guard<std::mutex> guard(lock);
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
