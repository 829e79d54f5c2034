// The paint canvas: what a window procedure draws between beginPaint and endPaint is recorded as text
// runs and filled rectangles on a fixed character cell, so that tests can assert on it and a front-end
// can draw it.
#pragma once

#include "geometry.h"
#include "handles.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using COLORREF = uint32_t;
constexpr COLORREF rgb(uint8_t r, uint8_t g, uint8_t b) {
    return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}

struct logFont {
    std::u16string face;
    int32_t height = 0; // negative: character height in pixels
    uint8_t charSet = 0;
    uint8_t pitchAndFamily = 0;
    bool operator==(const logFont&) const = default;
};

struct brush {
    COLORREF color = 0;
};

struct paintOp {
    enum kind { text, fill } what;
    rect r;           // a fill's rectangle; a text run's cells
    std::u16string s; // the text of a run
    COLORREF color;   // text colour, or the fill's brush colour
    COLORREF background;
    std::u16string face; // font of a run
};

// What a scrollbar beside a window shows of it: its value, range and page, and the id a front-end knows
// that scrollbar by (0: none).
struct scrollShown {
    uint64_t bar = 0;
    int32_t value = 0, min = 0, max = 0, page = 0;
};

// The recorded paints of one window.
struct paintRecord {
    std::vector<paintOp> ops; // of the last completed paint
    size client;              // the client size it was drawn for
    uint64_t paints = 0;      // completed paints since the window was created
    scrollShown scroll;       // what its scrollbar shows for a print (printWindow); none for a paint
};

class canvas {
  public:
    explicit canvas(size cell) : cell_(cell) {}
    COLORREF setTextColor(COLORREF c);
    COLORREF setBkColor(COLORREF c);
    // Returns the font selected before.
    logFont selectFont(const logFont& f);
    int logPixelsY() const { return 96; }
    // Every character takes one cell whatever the font.
    size textExtent(std::u16string_view text) const;
    bool textOut(int32_t x, int32_t y, std::u16string_view text);
    bool fillRect(const rect& r, brush b);
    std::vector<paintOp>& ops() { return ops_; }

  private:
    size cell_;
    COLORREF text_ = 0;
    COLORREF background_ = rgb(255, 255, 255);
    logFont font_;
    std::vector<paintOp> ops_;
};

struct paintStruct {
    HWND hwnd = nullptr;
    rect paint;
    bool erase = false;
    std::unique_ptr<canvas> dc;
};

// Validates the window and returns its canvas (owned by ps), or null when hwnd is not a window.
canvas* beginPaint(HWND hwnd, paintStruct& ps);
// Stores what was drawn as the window's last paint.
void endPaint(HWND hwnd, paintStruct& ps);
// Fails for an empty face (the only way a font cannot be made here) or when failFontCreations is set.
bool createFont(const logFont& wanted, logFont& out);
inline brush createSolidBrush(COLORREF c) {
    return brush{c};
}
paintRecord lastPaint(HWND hwnd);

// A paint for a client size other than the window's own, for a front-end that shows the window in a box
// of that size: the procedure gets WM_PRINTCLIENT with the request in lParam, draws into `dc` what its
// paint would draw at that size, says what its scrollbar would show, changes nothing of its own and
// returns 1.
struct printRequest {
    size client;
    canvas* dc = nullptr;
    scrollShown scroll;
};
// On the window's thread. False when the window is gone or its procedure draws no print (returns 0).
bool printWindow(HWND hwnd, size client, paintRecord& out);

// The character cell of every font (8 x 16 unless set).
void setCharacterCell(size cell);
size characterCell();
// Test seam: the next `count` font creations fail.
void failFontCreations(int count);

} // namespace platform
