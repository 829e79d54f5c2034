// A request's head as its bytes arrive, without its Cookie fields. The view reads no cookie, yet a
// browser sends every cookie of a name with each request, most of a megabyte at worst, and anyone who
// learns the run's name can set them there from a page of another port. So Cookie field lines, with any
// line folded onto them, are dropped as they come and never held: only the rest of the head is kept and
// counted against its bound, and the HTTP library parses that.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace view {

// No browser sends this much in its Cookie fields (180 cookies of 4 KB a name at most, under 1 MB): a
// head's bytes stay bounded, so one connection cannot keep the server's thread reading one endless field.
constexpr size_t maxCookieBytes = size_t(4) << 20;

class requestHeadReader {
  public:
    enum class status {
        reading,  // the head goes on
        complete, // its empty line came: head() is whole
        tooLarge, // its other fields pass the head's bound, or its Cookie fields theirs
        malformed // a Cookie line holds what no field may (a control byte, a line end without CR)
    };

    // `limit`: the most the head without its Cookie fields may hold, its request line and empty line
    // included.
    explicit requestHeadReader(size_t limit) : limit_(limit) {}

    // Takes `bytes` up to the end of the head and says how many it took; the bytes after the head (the
    // next request, or a WebSocket's first data) are left to the caller. Takes nothing once done.
    size_t take(std::string_view bytes);
    status state() const { return state_; }
    // The head as it came, without Cookie field lines, through its empty line once complete.
    const std::string& head() const { return head_; }
    // Whether any byte of a request has come.
    bool begun() const { return !head_.empty() || dropped_ > 0; }

  private:
    size_t drop(std::string_view bytes); // the rest of a Cookie line
    void lineEnded();                    // a kept line's LF has come

    size_t limit_;
    status state_ = status::reading;
    std::string head_;
    size_t lineStart_ = 0;        // where the line arriving begins in head_
    bool firstLine_ = true;       // the line arriving is the request line
    bool decided_ = false;        // whether the line arriving is kept or dropped is known
    bool dropping_ = false;       // the line arriving is a Cookie line or folded onto one
    bool afterCookie_ = false;    // the line before was dropped: a folded line goes with it
    bool carriageReturn_ = false; // the last byte dropped was CR
    size_t dropped_ = 0;
};

} // namespace view
