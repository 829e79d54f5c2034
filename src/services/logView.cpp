#include "logView.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "appMessage.h"
#include "bootServices.h"
#include "boundedText.h"
#include "clock.h"
#include "desktop.h"
#include "fileSystem.h"
#include "installPaths.h"
#include "logStore.h"
#include "logWindow.h"
#include "loggingRecord.h"
#include "nativePath.h"
#include "programLog.h"
#include "terminal.h"
#include "terminalRegistry.h"
#include "textCompare.h"
#include "utf.h"

namespace {

constexpr const char* fdkModule = "logview";

bool fontMade = false;
platform::logFont logFontInUse;
int32_t charWidth = 0;
int32_t lineHeight = 0;

// The one behaviour instance; it lives for the run and enters the list of named behaviours.
htmlayout::logview logviewBehavior;

int32_t mulDiv(int32_t a, int32_t b, int32_t c) {
    int64_t product = int64_t(a) * b;
    return int32_t((product + (product >= 0 ? c / 2 : -c / 2)) / c);
}

// The prefix and text of a line are one run of units.
const char16_t* lineUnits(const logLine* line, bool withPrefix) {
    const char* base = reinterpret_cast<const char*>(line);
    return reinterpret_cast<const char16_t*>(
        base + (withPrefix ? offsetof(logLine, prefix) : offsetof(logLine, text)));
}

// The bottom index of the first page.
int32_t firstPage(const logBuffer& buffer) {
    int32_t a = logview_visible - 1, b = int32_t(buffer.count) - 1;
    return a < b ? a : b;
}

int32_t lastLine(const logBuffer& buffer) {
    return int32_t(buffer.count) - 1;
}

int32_t pageBack(const logBuffer& buffer, int32_t bottom) {
    int32_t b = bottom - logview_visible;
    return b < logview_visible - 1 ? firstPage(buffer) : b;
}

int32_t pageForward(const logBuffer& buffer, int32_t bottom) {
    int32_t b = bottom + logview_visible;
    return b > lastLine(buffer) ? lastLine(buffer) : b;
}

// A bottom of -1 (follow the end) as the index it stands for.
int32_t resolvedBottom(const logBuffer& buffer) {
    return buffer.bottom == -1 ? lastLine(buffer) : buffer.bottom;
}

} // namespace

platform::brush logview_backgroundBrush() {
    static const platform::brush background = platform::createSolidBrush(logBackground);
    return background;
}

namespace {

void useLogColours(platform::canvas& dc) {
    dc.setTextColor(platform::rgb(0, 0, 0));
    dc.setBkColor(logBackground);
}

// Begins a paint in the log's colours; null when the window cannot be painted.
platform::canvas* beginLogPaint(HWND window, platform::paintStruct& ps, platform::rect& client) {
    platform::canvas* dc = platform::beginPaint(window, ps);
    if (!dc) return nullptr;
    useLogColours(*dc);
    platform::getClientRect(window, client);
    return dc;
}

// Selects the log's font, made on first use; false (an internal error report) when it cannot be made.
bool selectLogFont(platform::canvas& dc, platform::logFont& old) {
    bool justMade = false;
    if (!fontMade) {
        platform::logFont wanted;
        wanted.face = u"Lucida Console";
        wanted.height = -mulDiv(10, dc.logPixelsY(), 72);
        wanted.charSet = 204;         // RUSSIAN_CHARSET
        wanted.pitchAndFamily = 0x30; // FF_MODERN, default pitch
        if (!platform::createFont(wanted, logFontInUse)) {
            FDK_INTERNAL_ERROR();
            return false;
        }
        fontMade = justMade = true;
    }
    old = dc.selectFont(logFontInUse);
    if (justMade) {
        platform::size extent = dc.textExtent(u"1");
        charWidth = extent.cx;
        lineHeight = extent.cy;
    }
    return true;
}

// The lines a client area of that height holds, the partly shown top one included.
int32_t rowsIn(const platform::rect& client, int32_t fallback) {
    return lineHeight > 0 ? (client.bottom - client.top + lineHeight - 1) / lineHeight : fallback;
}

// The bottom line a box of `rows` rows shows for the position `bottom`: a position above the box's
// first page (a smaller box's first page) shows that first page, so the box is full.
int32_t filledBottom(int32_t count, int32_t bottom, int32_t rows) {
    int32_t first = (count < rows ? count : rows) - 1;
    return bottom < first ? first : bottom;
}

// Draws the buffer from the line `bottom` upwards to the top of the client area, each row filled out to
// its right edge and the area above the first line filled. The lines drawn in `visible`; false at a
// missing line.
bool drawLines(platform::canvas& dc, const logBuffer& buffer, int32_t bottom, const platform::rect& client,
               int32_t& visible) {
    int32_t width = client.right - client.left;
    bool withPrefix = currentListSettings.serverTime != 0;
    visible = 0;
    for (int32_t y = client.bottom, i = bottom; y > 0; y -= lineHeight, --i) {
        if (i < 0) {
            dc.fillRect(platform::rect{0, client.top, width, y}, logview_backgroundBrush());
            break;
        }
        const logLine* line = buffer.lines[i];
        if (!line) return false;
        int32_t units = line->length + (withPrefix ? int32_t(logPrefixUnits) : 0);
        dc.textOut(0, y - lineHeight, std::u16string_view(lineUnits(line, withPrefix), size_t(units)));
        if (charWidth * units < width)
            dc.fillRect(platform::rect{charWidth * units, y - lineHeight, width, y},
                        logview_backgroundBrush());
        ++visible;
    }
    return true;
}

// The scrollbar's value and maximum for a view whose bottom line is `bottom` and which shows `visible`
// lines.
int32_t scrollValue(int32_t bottom, int32_t visible) {
    return bottom - visible > 0 ? bottom - visible : 0;
}

int32_t scrollMax(int32_t count, int32_t visible) {
    return count - 1 > visible ? count - 1 : visible;
}

} // namespace

void logview_paintEmpty(HWND window) {
    platform::paintStruct ps;
    platform::rect client;
    platform::canvas* dc = beginLogPaint(window, ps, client);
    if (!dc) return;
    dc->fillRect(client, logview_backgroundBrush());
    platform::endPaint(window, ps);
}

void logview_paint(logBuffer& buffer, HWND window) {
    platform::paintStruct ps;
    platform::rect client;
    platform::canvas* dc = beginLogPaint(window, ps, client);
    if (!dc) return;
    platform::logFont oldFont;
    if (!selectLogFont(*dc, oldFont)) {
        platform::endPaint(window, ps);
        return;
    }

    if (buffer.bottom == -1) buffer.bottom = lastLine(buffer);
    int32_t count = int32_t(buffer.count);
    bool painted = buffer.bottom < count && !(buffer.bottom < 0 && count > 0);
    int32_t visible = 0;
    if (painted) {
        buffer.bottom = filledBottom(count, buffer.bottom, rowsIn(client, 0));
        painted = drawLines(*dc, buffer, buffer.bottom, client, visible);
    }
    if (!painted) FDK_INTERNAL_ERROR();
    dc->selectFont(oldFont);
    platform::endPaint(window, ps);
    if (!painted) return;
    logview_visible = visible;

    HELEMENT scrollbar = mainWindowElement("widget#log_scrollbar");
    if (!scrollbar) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // Everything fits: the buffer is shown at its end. What fits is the window's height in lines, which
    // is what the paint draws unless the bottom index is low (a window that grew).
    int32_t rows = rowsIn(client, visible);
    if (count <= (rows > visible ? rows : visible) + 1 && buffer.bottom != count - 1) {
        buffer.bottom = count - 1;
        platform::invalidateRect(window, nullptr, false);
    }
    logview_setScrollbar(scrollbar, scrollValue(buffer.bottom, visible), scrollMax(count, visible));
}

void logview_print(const logBuffer* buffer, platform::printRequest& request) {
    platform::canvas& dc = *request.dc;
    useLogColours(dc);
    platform::rect client{0, 0, request.client.cx, request.client.cy};
    platform::logFont oldFont;
    if (!buffer || !selectLogFont(dc, oldFont)) {
        dc.fillRect(client, logview_backgroundBrush());
        return;
    }
    int32_t count = int32_t(buffer->count);
    int32_t rows = rowsIn(client, 0);
    // As the window's paint shows it at this size: at the end when everything fits.
    int32_t bottom = count <= rows + 1 ? count - 1 : filledBottom(count, resolvedBottom(*buffer), rows);
    int32_t visible = 0;
    bool painted = bottom < count && drawLines(dc, *buffer, bottom, client, visible);
    dc.selectFont(oldFont);
    HELEMENT scrollbar = mainWindowElement("widget#log_scrollbar");
    uint64_t bar = 0;
    if (!painted || !scrollbar || HTMLayoutGetElementUID(scrollbar, &bar) != HLDOM_OK) return;
    request.scroll =
        platform::scrollShown{bar, scrollValue(bottom, visible), 0, scrollMax(count, visible), visible};
}

void logview_setScrollbar(HELEMENT scrollbar, int value, int max) {
    if (!scrollbar) return;
    SCROLLBAR_VALUE_PARAMS params;
    params.methodID = SCROLL_BAR_SET_VALUE;
    params.value = value;
    params.min_value = 0;
    params.max_value = max;
    params.page_value = logview_visible;
    params.step_value = 1;
    HTMLayoutCallBehaviorMethod(scrollbar, &params);
}

namespace {

// Where a scroll command other than a position takes the shown buffer's bottom index; false for a
// command that is none of them.
bool commandedBottom(const logBuffer& buffer, UINT cmd, int32_t& next) {
    int32_t bottom = resolvedBottom(buffer);
    int32_t last = lastLine(buffer);
    switch (cmd) {
    case SCROLL_HOME:
        next = firstPage(buffer);
        return true;
    case SCROLL_END:
        next = last;
        return true;
    case SCROLL_STEP_PLUS:
        next = bottom + 1 > last ? last : bottom + 1;
        return true;
    case SCROLL_STEP_MINUS:
        next = bottom - 1 < logview_visible - 1 ? firstPage(buffer) : bottom - 1;
        return true;
    case SCROLL_PAGE_PLUS:
        next = pageForward(buffer, bottom);
        return true;
    case SCROLL_PAGE_MINUS:
        next = pageBack(buffer, bottom);
        return true;
    }
    return false;
}

// The shown buffer from a new bottom line, through the throttled repaint.
void showFrom(logBuffer& buffer, int32_t next) {
    if (next == buffer.bottom) return;
    buffer.bottom = next;
    logview_invalidate();
}

} // namespace

bool logview_command(SCROLL_PARAMS* params) {
    logBuffer* buffer = shownLogQuietly();
    if (!buffer || !params) return false;
    const SCROLL_PARAMS& event = *params;
    int32_t next = 0;
    if (event.cmd == SCROLL_POS) {
        SCROLLBAR_VALUE_PARAMS current;
        current.methodID = SCROLL_BAR_GET_VALUE;
        if (HTMLayoutCallBehaviorMethod(event.target, &current) == HLDOM_OK && current.value == event.pos)
            return false;
        int32_t last = lastLine(*buffer);
        if (event.pos >= int32_t(buffer->count))
            next = last;
        else if (event.pos <= 0)
            next = firstPage(*buffer);
        else
            next = event.pos + logview_visible > last ? last : event.pos + logview_visible;
    } else if (!commandedBottom(*buffer, event.cmd, next)) {
        return false;
    }
    showFrom(*buffer, next);
    return true;
}

void logview_scrollToEnd() {
    logBuffer* buffer = shownLogQuietly();
    if (!buffer) return;
    buffer->bottom = lastLine(*buffer);
    if (HWND window = logWindowHandle.load()) platform::invalidateRect(window, nullptr, false);
}

htmlayout::logview::logview() : behavior(HANDLE_MOUSE, "logview") {}

bool htmlayout::logview::onWheel(HELEMENT, const MOUSE_PARAMS& event) {
    if (event.cmd != (MOUSE_WHEEL | SINKING)) return false;
    logBuffer* buffer = shownLogQuietly();
    int32_t next = 0;
    if (!buffer ||
        !commandedBottom(*buffer, int(event.button_state) > 0 ? SCROLL_PAGE_MINUS : SCROLL_PAGE_PLUS, next))
        return false;
    showFrom(*buffer, next);
    return true;
}

// ---- Saving

bool logview_chooseSaveFile(std::u16string& fileName, const char16_t* initialFolder) {
    platform::fileDialogParams params;
    params.owner = mainWindowHandle.load();
    params.title = u"Сохранить лог терминала как...";
    params.filters = {{u"Text file (*.txt)", u"*.txt"}, {u"All files (*.*)", u"*.*"}};
    params.filterIndex = 0;
    params.initialFolder = initialFolder ? initialFolder : u"";
    params.fileName = fileName;
    params.flags = platform::OFN_EXPLORER | platform::OFN_FILEMUSTEXIST | platform::OFN_PATHMUSTEXIST |
                   platform::OFN_OVERWRITEPROMPT;
    std::u16string chosen;
    if (!platform::saveFileDialog(params, chosen)) return false;
    fileName = chosen;
    return true;
}

namespace {

void appendUnits(std::string& out, const char16_t* units, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out += char(units[i] & 0xFF);
        out += char(units[i] >> 8);
    }
}

void appendAscii(std::string& out, const char* text) {
    for (; *text; ++text) {
        out += *text;
        out += '\0';
    }
}

} // namespace

bool logBuffer_saveToFile(const logBuffer& buffer, const char16_t* name) {
    int64_t ms = platform::systemTimeMs();
    time_t seconds = time_t(ms / 1000);
    tm local{};
    localtime_r(&seconds, &local);
    char stamp[40];
    snprintf(stamp, sizeof stamp, "%d-%02d-%02d_%02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::u16string proposal(installFolders.folder(folderLogs).text, installFolders.folder(folderLogs).length);
    proposal += u"Norvex_";
    proposal += name ? name : u"";
    proposal += u"_";
    for (const char* p = stamp; *p; ++p)
        proposal += char16_t(*p);
    proposal += u".txt";

    std::u16string chosen = proposal;
    if (!logview_chooseSaveFile(chosen, u"")) return false;
    if (!endsWithNoCase(chosen.c_str(), u".txt")) chosen += u".txt";

    int fd = open(toNativePath(chosen).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // Written in pieces so a full log never needs one large block.
    std::string bytes;
    appendUnits(bytes, u"\xFEFF", 1);
    bool whole = true;
    for (uint32_t i = 0; i < buffer.count && whole; ++i) {
        const logLine* line = buffer.lines[i];
        if (!line) {
            FDK_INTERNAL_ERROR();
            appendAscii(bytes, "FAIL\r\n");
            whole = false;
        } else {
            appendUnits(bytes, lineUnits(line, true), line->length + logPrefixUnits);
            appendAscii(bytes, "\r\n");
        }
        if (bytes.size() >= 65536 || !whole || i + 1 == buffer.count) {
            if (!platform::writeAllBytes(fd, bytes.data(), bytes.size())) whole = false;
            bytes.clear();
        }
    }
    if (!bytes.empty() && !platform::writeAllBytes(fd, bytes.data(), bytes.size())) whole = false;
    if (close(fd) != 0) whole = false;
    return whole;
}

void logview_saveCurrentLog() {
    logBuffer* buffer = shownLogQuietly();
    if (!buffer || buffer->count == 0) return;
    char16_t name[macTextSize] = {};
    bool terminalLog = logSelector == logSelectorTerminal;
    if (terminalLog) {
        if (!currentTerminal) {
            FDK_INTERNAL_ERROR();
            return;
        }
        currentTerminal->mac.macToPathText(name);
        if (!currentTerminal->logConnection &&
            platform::messageBox(
                mainWindowHandle.load(),
                u"Перед сохранением лога терминала, пожалуйста, нажмите кнопку \"НАЖМИТЕ сюда, "
                u"чтобы получить лог с терминала\", иначе лог будет неполным. Отменить "
                u"сохранение?",
                u"Внимание", platform::MB_YESNO) == platform::IDYES)
            return;
    } else {
        const bootService* service = bootServiceBySelector(logSelector);
        if (!service) {
            FDK_INTERNAL_ERROR();
            return;
        }
        wcsCopyN(name, platform::utf8ToUtf16(service->label).c_str(), macTextSize);
    }
    if (!logBuffer_saveToFile(*buffer, name) || !terminalLog) return;
    platform::messageBox(mainWindowHandle.load(),
                         u"Лог терминала сохранён. Пожалуйста, отправьте этот файл целиком, без изменений, в "
                         u"службу технической поддержки Norvex: её адрес знает администратор этого сервера.",
                         u"Norvex", platform::MB_OK);
}
