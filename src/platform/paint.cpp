/*
 * Records drawing instead of rendering it. A canvas made by beginPaint or printWindow takes the
 * current character cell and collects text and fill operations. endPaint stores those for the
 * window, and printWindow returns them. The cell size and the count of font creations to fail are
 * process-wide and apply to canvases and calls made afterwards.
 */
#include "paint.h"

#include "window.h"
#include "windowHooks.h"

#include <atomic>
#include <mutex>

namespace platform {

namespace {

std::mutex cellMutex;
size cellSize{8, 16};
std::atomic<int> fontFailures{0};

} // namespace

COLORREF canvas::setTextColor(COLORREF c) {
    COLORREF old = text_;
    text_ = c;
    return old;
}

COLORREF canvas::setBkColor(COLORREF c) {
    COLORREF old = background_;
    background_ = c;
    return old;
}

logFont canvas::selectFont(const logFont& f) {
    logFont old = font_;
    font_ = f;
    return old;
}

size canvas::textExtent(std::u16string_view text) const {
    // Width counts UTF-16 code units: with an 8 x 16 cell, "abc" measures 24 x 16.
    return size{int32_t(cell_.cx * int32_t(text.size())), cell_.cy};
}

bool canvas::textOut(int32_t x, int32_t y, std::u16string_view text) {
    size ext = textExtent(text);
    // The run keeps the colours and face selected at the time of this call.
    ops_.push_back(paintOp{paintOp::text, rect{x, y, x + ext.cx, y + ext.cy}, std::u16string(text), text_,
                           background_, font_.face});
    return true;
}

bool canvas::fillRect(const rect& r, brush b) {
    // A fill stores its brush colour as both colour and background.
    ops_.push_back(paintOp{paintOp::fill, r, {}, b.color, b.color, {}});
    return true;
}

canvas* beginPaint(HWND hwnd, paintStruct& ps) {
    ps = paintStruct{};
    if (!detail::startPaint(hwnd, ps.paint, ps.erase)) return nullptr;
    ps.hwnd = hwnd;
    ps.dc = std::make_unique<canvas>(characterCell());
    return ps.dc.get();
}

void endPaint(HWND hwnd, paintStruct& ps) {
    if (!ps.dc) return;
    detail::storePaint(hwnd, size{ps.paint.width(), ps.paint.height()}, std::move(ps.dc->ops()));
    ps.dc.reset();
}

bool createFont(const logFont& wanted, logFont& out) {
    int left = fontFailures.load();
    // Takes one off the count only while it is positive; a failed exchange reloads left and
    // retries. With a count of 2, the next two calls fail and the third goes on.
    while (left > 0 && !fontFailures.compare_exchange_weak(left, left - 1)) {}
    if (left > 0 || wanted.face.empty()) return false;
    out = wanted;
    return true;
}

paintRecord lastPaint(HWND hwnd) {
    paintRecord r;
    detail::readPaint(hwnd, r);
    return r;
}

bool printWindow(HWND hwnd, size client, paintRecord& out) {
    if (!isWindow(hwnd)) return false;
    canvas dc(characterCell());
    printRequest request{client, &dc, {}};
    // A procedure returning 0 draws no print, and out is then left unchanged.
    if (!sendMessage(hwnd, WM_PRINTCLIENT, 0, LPARAM(&request))) return false;
    out.ops = std::move(dc.ops());
    out.client = client;
    out.scroll = request.scroll;
    return true;
}

void setCharacterCell(size cell) {
    std::lock_guard<std::mutex> g(cellMutex);
    cellSize = cell;
}

size characterCell() {
    std::lock_guard<std::mutex> g(cellMutex);
    return cellSize;
}

void failFontCreations(int count) {
    fontFailures = count;
}

} // namespace platform
