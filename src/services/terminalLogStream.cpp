/*
 * Runs each terminal's log connection on its own worker thread. The thread finds the terminal's
 * address, connects, reads and checks the hello, then reads frames until the connection closes or
 * a frame fails. Failures return numeric codes that are also internal error reports and end up as
 * a log line. stopLogThreads ends connections by shutting down duplicated descriptors, kept in a
 * locked set that each connection belongs to for its lifetime.
 */
#include "terminalLogStream.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "allocator.h"
#include "announceListener.h"
#include "appMessage.h"
#include "arpLookup.h"
#include "boundedText.h"
#include "fstream.h"
#include "ipv4.h"
#include "loggingRecord.h"
#include "programLog.h"
#include "streamInOps.h"
#include "terminal.h"
#include "terminalSignature.h"
#include "textFormat.h"
#include "udpHello.h"
#include "workerThreads.h"

namespace {

constexpr const char* fdkModule = "terminalLogStream";

// The log threads, and a duplicate descriptor of each open connection's socket, by which the end of
// the program shuts the connection down: the thread may close its own descriptor at any time, and a
// shutdown through that number could then reach a socket opened after it.
platform::workerThreads& logThreads = *new platform::workerThreads;
std::mutex openLock;
std::set<int> openSockets;

// Registers a duplicate of a connection's socket. It is declared after the stream in
// runLogConnection, so it is destroyed, and its number unregistered, before the stream closes the
// socket.
class openConnection {
  public:
    explicit openConnection(int fd) {
        std::lock_guard<std::mutex> guard(openLock);
        wake = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (wake < 0) return;
        openSockets.insert(wake);
        // A connection registered after stopLogThreads swept the set still ends, because the stop
        // request comes before the sweep and is seen here under the same lock.
        if (logThreads.stopping()) shutdown(wake, SHUT_RDWR);
    }
    ~openConnection() {
        std::lock_guard<std::mutex> guard(openLock);
        if (wake < 0) return;
        openSockets.erase(wake);
        // Erased and closed under the lock, so a sweep never shuts down a number that was closed
        // and reused.
        close(wake);
    }
    openConnection(const openConnection&) = delete;
    openConnection& operator=(const openConnection&) = delete;

  private:
    int wake = -1;
};

const char consoleMarker[] = "[fdk.exe]";
const char forgedMarkerPrefix[] = "[terminal] ";

// A failure code that is also an internal error report, with the code as its line.
int failed(int code) {
    internalError(fdkModule, code);
    return code;
}

void postLine(const MAC& mac, const char16_t* text) {
    logging_postTerminalLineW(mac, text);
}

// An 8-bit formatted line (ASCII only).
void postLineF(const MAC& mac, const char* format, ...) __attribute__((format(printf, 2, 3)));
void postLineF(const MAC& mac, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    vsprintfA(text, sizeof text, format, args);
    va_end(args);
    logging_postTerminalLine(mac, text, strlen(text));
}

void postMacConflict(const terminalID& record, const MAC& other) {
    char ip[16], first[macTextSize], second[macTextSize];
    // All four lines go to the log of the record's terminal. 16 bytes hold the longest dotted
    // address with its NUL.
    postLineF(record.mac, "ERROR! Seems that IP %s is used by", ipToTextA(ip, record.ip));
    postLineF(record.mac, "ERROR! two terminals:");
    postLineF(record.mac, "ERROR! first %s", record.mac.macToTextInto(first, false));
    postLineF(record.mac, "ERROR! second %s", other.macToTextInto(second, false));
}

bool startsConsoleLine(const uint8_t* bytes, uint32_t at, uint32_t n) {
    // Nine bytes. A marker counts only at the start of the text or right after a CR, LF or NUL,
    // and the length test keeps the comparison inside the n bytes.
    constexpr uint32_t markerLength = sizeof consoleMarker - 1;
    bool lineStart = at == 0 || bytes[at - 1] == '\n' || bytes[at - 1] == '\r' || bytes[at - 1] == 0;
    return lineStart && n - at >= markerLength && memcmp(bytes + at, consoleMarker, markerLength) == 0;
}

// Receives the rest of a frame after its type byte; the code, 0 when the frame was handled.
int receiveFrame(logConnection* record, fstream& stream, uint8_t type) {
    // The type byte was already read; the four length bytes follow it.
    uint8_t head[5] = {type};
    if (!stream.recvExact(head + 1, 4)) return failed(424);
    uint32_t length = 0;
    if (readFrameHead(head, type, length) != 0) return failed(425);
    uint8_t* payload = nullptr;
    // An empty frame allocates nothing and reaches handleFrame with a null payload, which a text
    // frame then ignores.
    if (length > 0) {
        payload = static_cast<uint8_t*>(fdkheap::allocate(length));
        if (!payload || !stream.recvExact(payload, length)) {
            fdkheap::release(payload);
            return failed(429);
        }
    }
    handleFrame(record->mac, type, payload, length);
    fdkheap::release(payload);
    return 0;
}

} // namespace

int readFrameHead(const uint8_t (&head)[5], uint8_t& type, uint32_t& length) {
    type = head[0];
    // Little-endian: bytes 01 04 00 00 00 give type 1 and length 4.
    length = uint32_t(head[1]) | uint32_t(head[2]) << 8 | uint32_t(head[3]) << 16 | uint32_t(head[4]) << 24;
    return length > logFrameMaxLength ? 425 : 0;
}

void handleFrame(const MAC& mac, uint8_t type, const uint8_t* payload, uint32_t length) {
    if (type != logFrameText)
        postLineF(mac, "Unsupported FDK message %d.", int(type));
    else if (length > 0)
        postTerminalText(mac, payload, length);
}

void postTerminalText(const MAC& mac, const uint8_t* bytes, uint32_t n) {
    // Lines that speak with the console's own voice are the terminal's all the same: they are marked
    // so that nobody takes them for the console's.
    std::string text;
    uint32_t copied = 0;
    // Each marked line start flushes the bytes since the last one and adds the prefix. Copied
    // stops at the marker, so the marker is kept after the prefix: "a\n[fdk.exe] b" becomes
    // "a\n[terminal] [fdk.exe] b".
    for (uint32_t at = 0; at < n; ++at) {
        if (!startsConsoleLine(bytes, at, n)) continue;
        text.append(reinterpret_cast<const char*>(bytes + copied), at - copied);
        text += forgedMarkerPrefix;
        copied = at;
    }
    // With no marker the bytes are posted as they came. The empty test tells this apart from a
    // marker at offset 0, which also leaves copied at 0.
    if (copied == 0 && text.empty()) {
        logging_postTerminalLine(mac, reinterpret_cast<const char*>(bytes), n);
        return;
    }
    text.append(reinterpret_cast<const char*>(bytes + copied), n - copied);
    logging_postTerminalLine(mac, text.data(), text.size());
}

int readNV5Hello(const uint8_t* body, uint32_t length, terminalID* record, bool merge) {
    if (!record) {
        FDK_INTERNAL_ERROR();
        return 251;
    }
    streamIn in(body, length);
    char version[16] = {}, host[32] = {};
    if (in.remaining < 4 || !in.readString16(version)) return failed(251);
    if (!normaliseVersionText(version, sizeof version)) return failed(254);
    if (!in.readString32(host)) return failed(259);
    MAC mac;
    if (in.remaining < 6 || !in.readMac(mac)) return failed(262);
    // A MAC different from the record's is logged as an address conflict, and the record is not
    // saved.
    if (!(mac == record->mac)) {
        postMacConflict(*record, mac);
        return 281;
    }
    uint32_t tag1Address = 0, platform = 1;
    bool isSigned = false;
    while (in.remaining > 0) {
        const uint8_t* tagAt = in.pos;
        uint8_t tag = in.readU8(fdkModule, __LINE__);
        if (tag == helloTagDhcpAddress) {
            if (in.remaining < 4) return failed(293);
            in.readBytes(&tag1Address, 4);
        } else if (tag == helloTagPlatform) {
            if (in.remaining < 1) return failed(298);
            platform = in.readU8(fdkModule, __LINE__);
        } else if (tag == helloTagSignature) {
            if (in.remaining < terminalSignatureSize) return failed(303);
            // The signature covers every byte of the body before its tag byte.
            if (!verifyTerminalSignature(in.pos, body, uint32_t(tagAt - body))) {
                postLine(record->mac, u"Signature check failed.");
                return 314;
            }
            in.skip(terminalSignatureSize);
            isSigned = true;
        } else {
            // An unknown tag is printed and ends the parse with 324, with no internal error
            // report.
            printMessage("Wrong logging mantra message %d, %d bytes left.", int(tag), int(in.remaining));
            return 324;
        }
    }
    // As with announcements, a terminal known to sign does not have its identity changed by a hello
    // whose signature was cut off.
    if (merge && (isSigned || !record->isNorvex))
        record->updateFromHello(tag1Address, 0, host, version, platform);
    // A valid signature marks the terminal as signing. The record is saved on every successful
    // parse, merged or not, and a failed save is reported without failing the hello.
    if (isSigned) record->isNorvex = 1;
    if (!record->save()) FDK_INTERNAL_ERROR();
    return 0;
}

int readLogHello(logConnection* record, fstream& stream) {
    uint32_t length = 0;
    if (!stream.recvU32(length)) return failed(348);
    // Only lengths 1 to 127 pass, so the 128-byte buffer always holds the body.
    if (length < 1 || length > logHelloMaxLength) return failed(351);
    uint8_t body[128];
    if (!stream.recvExact(body, length)) return failed(352);
    int code = readNV5Hello(body, length, record, true);
    if (code != 0) {
        printMessage("readNV5Hello failed in line %d.", code);
        return code;
    }
    sendMacToMainWindow(terminalNotice, record->mac);
    return 0;
}

int runLogConnection(logConnection* record) {
    // An address of 0 means unknown: it is looked up from the MAC and saved. A failed lookup ends
    // the log with an explanatory line and code 0.
    if (record->ip == 0) {
        uint32_t ip = 0;
        if (!findIpOfMac(record->mac, &ip)) {
            postLine(record->mac, u"[fdk.exe] Невозможно определить IP по МАКу терминала.");
            return 0;
        }
        if (ip == 0) return failed(384);
        record->ip = ip;
        record->save();
    }
    fstream stream(true);
    if (!stream.connectTcpQuick(record->ip, terminalPort)) {
        char16_t line[256] = u"[fdk.exe] Не удалось подключиться к ";
        char16_t ip[16];
        wcsAppendN(line, ipToTextW(ip, record->ip), 256);
        wcsAppendAscii(line, ":779.", 256);
        postLine(record->mac, line);
        return 0;
    }
    openConnection open(stream.fd);
    stream.setKeepAlive();
    stream.setRecvTimeoutPair(logStallLimitMs, 0); // the hello must come
    int code = readLogHello(record, stream);
    if (code != 0) return code; // the stream closes itself
    for (;;) {
        stream.setRecvTimeoutPair(0, 0); // as long as the terminal likes between frames
        uint8_t type = 0;
        // A closed connection, including one shut down by stopLogThreads, ends here with code 0.
        if (!stream.recvByte(type)) {
            postLine(record->mac, u"[fdk.exe] Соединение закрыто.");
            return 0;
        }
        stream.setRecvTimeoutPair(logStallLimitMs, 0); // the rest of the frame must keep coming
        code = receiveFrame(record, stream, type);
        if (code != 0) return code;
    }
}

void terminalLogThread(logConnection* record) {
    if (!record) {
        FDK_INTERNAL_ERROR();
        return;
    }
    int code = runLogConnection(record);
    if (code != 0) postLineF(record->mac, "Internal logging error at line %d.", code);
    // Sent on every path once record is checked; after it the thread no longer touches record.
    sendMacToMainWindow(logConnectionEnded, record->mac);
}

bool startLogThread(logConnection* record) {
    if (!record || !currentTerminal) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    // Only the terminalID part is copied, and the thread works on that copy.
    static_cast<terminalID&>(*record) = static_cast<const terminalID&>(*currentTerminal);
    // The thread keeps the pointer, so the record must live until its end notice.
    if (!logThreads.start([record] { terminalLogThread(record); })) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    return true;
}

void stopLogThreads() {
    // The stop request comes before the sweep, so a connection registered later sees it in its
    // constructor. joinAll then waits for the threads.
    logThreads.requestStop();
    {
        std::lock_guard<std::mutex> guard(openLock);
        for (int wake : openSockets)
            shutdown(wake, SHUT_RDWR);
    }
    logThreads.joinAll();
}
