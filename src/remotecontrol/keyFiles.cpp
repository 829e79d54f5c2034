/*
 * Reads and writes small secret files whole: readWhole fills a buffer from one descriptor, and
 * readKeyFile and writeKeyFile repeat their attempt for as long as the user answers Retry in the
 * box that askAfterFailure builds from the path and errno.
 */
#include "keyFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "appMessage.h"
#include "atomicFile.h"
#include "desktop.h"
#include "nativePath.h"

namespace {

// The box of a failed read or write; true for Retry.
bool askAfterFailure(const char16_t* what, const char16_t* path, int error, bool retry) {
    std::u16string text = what;
    text += path;
    text += u". (Errno ";
    // Each ASCII digit of the errno becomes one UTF-16 unit, so error 13 appends "13".
    for (char c : std::to_string(error))
        text += char16_t(c);
    text += u")\nВероятно у вас нет прав доступа к каталогу ключей.";
    // Without retry the box has OK only, which never answers IDRETRY, so the result is false.
    UINT buttons = retry ? platform::MB_RETRYCANCEL : platform::MB_OK;
    return platform::messageBox(mainWindowHandle, text, u"Norvex", buttons) == platform::IDRETRY;
}

// 0: read; ENOENT: missing; another errno: unreadable.
int readWhole(const std::string& path, uint8_t* buffer, uint32_t room, uint32_t& n) {
    n = 0;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = 0;
    // Ends when the buffer is full, at end of file or on an error other than EINTR, whose errno is
    // kept for the caller.
    while (n < room) {
        ssize_t got = read(fd, buffer + n, room - n);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = errno;
        if (got <= 0) break;
        n += uint32_t(got);
    }
    close(fd);
    return error;
}

} // namespace

bool readKeyFile(const char16_t* path, uint8_t (&buffer)[keyFileBufferSize], uint32_t& n) {
    std::string native = toNativePath(path);
    for (;;) {
        memset(buffer, 0, sizeof buffer);
        int error = readWhole(native, buffer, sizeof buffer, n);
        if (error == 0) return true;
        if (error == ENOENT) {
            n = 0;
            return true;
        }
        // A failed read may have left part of a secret here; explicit_bzero, unlike memset, is not
        // dropped by the optimiser.
        explicit_bzero(buffer, sizeof buffer);
        n = 0;
        if (!askAfterFailure(u"Ошибка при чтении из файла ", path, error, true)) return false;
    }
}

bool writeKeyFile(const char16_t* path, const uint8_t* bytes, uint32_t n, bool retry) {
    std::string native = toNativePath(path);
    for (;;) {
        if (platform::writeFileAtomic(native, bytes, n, 0600)) return true;
        if (!askAfterFailure(u"Ошибка при записи в файл ", path, errno, retry) || !retry) return false;
    }
}
