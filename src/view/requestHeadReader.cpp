#include "requestHeadReader.h"

#include <strings.h>

#include <algorithm>

namespace view {

namespace {

constexpr std::string_view kCookie = "cookie:";

// What a field's value may not hold: a control byte other than a tab (CR only right before LF).
bool notInAField(char c) {
    auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t' && c != '\r') || u == 127;
}

} // namespace

size_t requestHeadReader::take(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size() && state_ == status::reading) {
        if (dropping_) {
            i += drop(bytes.substr(i));
            continue;
        }
        if (!decided_) {
            // A line's first bytes tell what it is: a Cookie field, a line folded onto the one before,
            // or anything else (the request line is always kept).
            char c = bytes[i++];
            head_ += c;
            std::string_view line = std::string_view(head_).substr(lineStart_);
            if (firstLine_ || c == '\n') {
                decided_ = true;
            } else if (line.size() == 1 && (c == ' ' || c == '\t')) {
                decided_ = true;
                dropping_ = afterCookie_;
            } else if (line.size() == kCookie.size()) {
                decided_ = true;
                dropping_ = strncasecmp(line.data(), kCookie.data(), kCookie.size()) == 0;
            }
            if (dropping_) {
                dropped_ += line.size();
                head_.resize(lineStart_);
                continue;
            }
            if (decided_ && head_.size() > limit_)
                state_ = status::tooLarge;
            else if (c == '\n')
                lineEnded();
            continue;
        }
        // The rest of a kept line, never past the bound.
        size_t lf = bytes.find('\n', i);
        size_t end = lf == std::string_view::npos ? bytes.size() : lf + 1;
        end = std::min(end, i + (limit_ + 1 - std::min(head_.size(), limit_)));
        head_.append(bytes.substr(i, end - i));
        i = end;
        if (head_.size() > limit_)
            state_ = status::tooLarge;
        else if (head_.back() == '\n')
            lineEnded();
    }
    return i;
}

size_t requestHeadReader::drop(std::string_view bytes) {
    size_t lf = bytes.find('\n');
    size_t end = lf == std::string_view::npos ? bytes.size() : lf;
    for (size_t i = 0; i < end; ++i) {
        if (carriageReturn_ || notInAField(bytes[i])) {
            state_ = status::malformed;
            return i;
        }
        carriageReturn_ = bytes[i] == '\r';
    }
    dropped_ += end + (lf != std::string_view::npos);
    if (dropped_ > maxCookieBytes) state_ = status::tooLarge;
    if (lf == std::string_view::npos) return end;
    if (!carriageReturn_) state_ = status::malformed;
    carriageReturn_ = false;
    dropping_ = false;
    decided_ = false;
    afterCookie_ = true;
    lineStart_ = head_.size();
    return lf + 1;
}

void requestHeadReader::lineEnded() {
    std::string_view line = std::string_view(head_).substr(lineStart_);
    if (!firstLine_ && (line == "\r\n" || line == "\n")) {
        state_ = status::complete;
        return;
    }
    firstLine_ = false;
    decided_ = false;
    afterCookie_ = false;
    lineStart_ = head_.size();
}

} // namespace view
