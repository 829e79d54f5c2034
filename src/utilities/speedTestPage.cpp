/*
 * Runs the two-way Remote Desktop speed test on the UI thread over a vChannel and writes the
 * result into p#result. speedTest_send pushes the server's data and returns how much it sent and
 * how long that took. waitFor then takes the terminal's result message. Next, the terminal's start
 * message opens an upload phase, whose data messages are counted until its end message arrives or
 * speedTestUploadMs passes. Rates come from speedTestRate and times from speedTestSeconds.
 */
#include "speedTestPage.h"

#include <cstring>

#include "channelMessages.h"
#include "clock.h"
#include "desktop.h"
#include "programEnd.h"
#include "programLog.h"
#include "speedTest.h"
#include "testSettings.h"
#include "textFormat.h"
#include "utilityPages.h"
#include "vChannel.h"

namespace {

constexpr const char* fdkModule = "utilities";

constexpr char16_t noTerminalText[] = u"Для измерения скорости конфигуратор надо запустить на терминале.";

// The next valid message within the channel's read time-out; false when none came in that read.
bool readMessage(vChannel& channel, speedTestMessage& message) {
    uint8_t buffer[channelMessageMax];
    // A read shorter than 4 bytes has no length field, and a read longer than the struct would not
    // fit in it.
    int n = channel.read(buffer, speedTestMessageEnd);
    if (n < 4 || n > int(sizeof message)) return false;
    memset(&message, 0, sizeof message);
    memcpy(&message, buffer, size_t(n));
    // The length is read little-endian from bytes 2 and 3: the bytes 0x10, 0x00 give 16.
    message.length = uint16_t(buffer[2] | buffer[3] << 8);
    return checkSpeedTestMessage(message, n);
}

// Reads until a valid message of the code came, `limitMs` have passed since `since` or the program's end
// came.
bool waitFor(vChannel& channel, uint8_t code, uint32_t since, uint32_t limitMs, speedTestMessage& message) {
    memset(&message, 0, sizeof message);
    // Written as a do-while, so one read happens even when the limit has already passed.
    do {
        if (readMessage(channel, message) && message.code == code) return true;
    } while (platform::tickCount() - since < limitMs && !platform::programEnding());
    return false;
}

pageText numberText(uint32_t n) {
    return pageNumber(int(n));
}

} // namespace

uint32_t speedTestRate(uint32_t count, uint32_t ms) {
    // A phase the clock saw as taking no time at all is taken as one millisecond.
    double seconds = (ms ? ms : 1) / 1000.0;
    return uint32_t(count * 100.0 / seconds) / 100;
}

pageText speedTestSeconds(uint32_t ms) {
    char16_t text[32];
    // The milliseconds are zero-padded to three digits: 5 ms gives "0.005".
    swprintfN(text, 32, u"%u.%03u", ms / 1000, ms % 1000);
    return text;
}

pageText utility_speedPage() {
    pageText out;
    appendUtilityHeader(out, u"Тест скорости RDP");
    out +=
        u"<div .utility_contents>Измерение скорости передачи данных между терминалом и сервером по RDP.<br>"
        u"<br><div .div_h ><button class=\"command border\"  id=\"startMeasure\">Начать тест</button></div>"
        u"<p id=\"result\"/></p>\n</div>";
    return out;
}

bool measureRdpSpeed() {
    HELEMENT result = findElement("p#result");
    if (!result) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    elementRef keep(result);
    setInnerText(result, u"");
    vChannel channel;
    if (!channel.channel) {
        utilityBox(noTerminalText, u"Ошибка");
        return false;
    }
    platform::cursorKind cursor = platform::setCursor(platform::cursorKind::wait);
    uint32_t sent = 0, sendMs = 0;
    const uint32_t reportWaitMs = platform::waitSettingMs("FDK_TEST_SPEED_REPORT_WAIT_MS", speedTestReportWaitMs);
    bool sendOk = speedTest_send(&sent, &sendMs, channel);
    speedTestMessage report;
    // The report wait is timed from this point, after the send has finished.
    if (!sendOk || !waitFor(channel, speedTestResult, platform::tickCount(), reportWaitMs, report)) {
        platform::setCursor(cursor);
        // A test the program's end cut short is no failure to show.
        if (!platform::programEnding()) utilityBox(noTerminalText, u"Ошибка");
        channel.close();
        return false;
    }
    // The terminal's figure is outside text: it goes into the page as text, never as markup.
    pageText received;
    // Each byte is widened to a char16_t, up to the report's length or the first zero byte.
    for (uint32_t i = 0; i < report.length && report.data[i]; ++i)
        received.push_back(char16_t(report.data[i]));
    pageText out = u"<b>Скорость канала передачи данных от сервера терминалу: </b><br>";
    out += u"Сервер послал: " + numberText(sent) + u" Килобайт<br>";
    out += u"Прошло времени: " + speedTestSeconds(sendMs) + u" секунд<br>";
    out += u"Терминал получил: ";
    appendEscaped(out, received.c_str());
    out += u" Килобайт<br><br>";
    out += u"Скорость RDP: <b>" + numberText(speedTestRate(sent, sendMs)) + u" Килобайт в секунду</b><br>";

    // phase is taken before the wait for the start message, so receiveMs includes that wait.
    uint32_t phase = platform::tickCount();
    speedTestMessage message;
    if (!waitFor(channel, speedTestStart, phase, reportWaitMs, message)) {
        out += u"<br><br>Сообщения от терминала не были получены.<br>Невозможно измерить скорость канала "
               u"передачи "
               u"данных от терминала серверу.";
    } else {
        uint32_t started = platform::tickCount(), count = 0;
        do {
            // In a do-while, continue goes to the condition, so an empty read still checks the
            // time and the program's end.
            if (!readMessage(channel, message)) continue;
            if (message.code == speedTestEnd) break;
            // Each data message counts as one kilobyte, which is how the page labels the count.
            if (message.code == speedTestData) ++count;
        } while (platform::tickCount() - started < speedTestUploadMs && !platform::programEnding());
        uint32_t receiveMs = platform::tickCount() - phase;
        out += u"<br><b>Скорость обратного канала передачи данных от терминала серверу: </b><br>";
        out += u"Прошло времени: " + speedTestSeconds(receiveMs) + u" секунд<br>";
        out += u"Сервер получил: " + numberText(count) + u" Килобайт<br>";
        out += u"Скорость RDP: <b>" + numberText(speedTestRate(count, receiveMs)) +
               u" Килобайт в секунду</b><br>";
    }
    // A measurement the end cut short is no result: the page keeps what it showed.
    bool measured = !platform::programEnding();
    if (measured) {
        setElementHtml(result, out);
        HTMLayoutUpdateElement(result, true);
    }
    platform::setCursor(cursor);
    channel.close();
    return measured;
}
