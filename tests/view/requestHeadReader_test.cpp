// A request's head read as its bytes come, without its Cookie fields: what is kept, what is dropped,
// when it is refused, and that how the bytes are split into reads changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "requestHeadReader.h"

namespace {

using view::requestHeadReader;
using status = requestHeadReader::status;

// The outcome of one read: the reader's state after its last take, the head it kept with Cookie
// fields removed, and the bytes it accepted summed over every piece.
struct result {
    status state;
    std::string head;
    size_t taken;
};

// Feeds `bytes` in pieces that end at `cuts`, as reads would bring them.
result read(const std::string& bytes, size_t limit, const std::vector<size_t>& cuts = {}) {
    // The final end is always the input's size, so with cuts {5} on 30 bytes the pieces are [0,5)
    // and [5,30).
    requestHeadReader reader(limit);
    size_t at = 0, taken = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(bytes.size());
    for (size_t end : ends) {
        size_t took = reader.take(std::string_view(bytes).substr(at, end - at));
        taken += took;
        // A short take means the reader stopped, either at the head's end (the rest is the next
        // request) or at a refusal. Offering the rest again would count bytes it never took.
        if (took < end - at) break; // the rest is not the head's
        at = end;
    }
    return {reader.state(), reader.head(), taken};
}

TEST(RequestHeadReader, CookieFieldsAreDroppedAndTheRestKeptAndBounded) {
    const std::string get = "GET / HTTP/1.1\r\n";
    constexpr size_t all = ~size_t(0);
    // Worked example of the bound: a 16-byte request line, "X: " (3 bytes), 41 x's and the closing
    // "\r\n\r\n" (4 bytes) total exactly 64 and complete. One more x makes 65 and gives tooLarge.
    // Cookie bytes never count toward this bound; they are limited separately by
    // view::maxCookieBytes.
    constexpr size_t kLimit = 64; // the head without its Cookie fields
    const std::string bigCookie = "Cookie: " + std::string(1000, 'c') + "\r\n";
    struct {
        const char* what;
        std::string bytes;
        status state;
        // In the first case, 27 is the request line (16 bytes) plus "Host: h\r\n" (9) plus "\r\n"
        // (2). The "GET /next" behind it is left for the next request.
        std::string head; // "=": the bytes taken, as they came
        size_t taken;     // all: every byte
    } cases[] = {
        {"a head, and the next request behind it", get + "Host: h\r\n\r\nGET /next", status::complete, "=",
         27},
        {"Cookie fields in any case, with lines folded onto them",
         get + "Cookie: a=b\r\n folded\r\n\tmore\r\nHost: h\r\ncOoKiE:x\r\nCOOKIE: " + std::string(200, 'c') +
             "\r\n\r\n",
         status::complete, get + "Host: h\r\n\r\n", all},
        {"a line folded onto another field is kept", get + "X-A: 1\r\n b\r\n\r\n", status::complete, "=",
         all},
        {"fields whose names only begin the same are kept", get + "Cookie2: a\r\nX-Cookie: b\r\n\r\n",
         status::complete, "=", all},
        {"one that is no field at all is kept for the parser to refuse", get + "Cookie : a\r\n\r\n",
         status::complete, "=", all},
        {"the request line is never a field", "Cookie: / HTTP/1.1\r\n\r\n", status::complete, "=", all},
        {"an empty line before the request line does not end it", "\r\n" + get + "\r\n", status::complete,
         "=", all},
        {"a head of just its bound", get + "X: " + std::string(64 - 16 - 3 - 4, 'x') + "\r\n\r\n",
         status::complete, "=", all},
        {"one byte more", get + "X: " + std::string(64 - 16 - 3 - 3, 'x') + "\r\n\r\n", status::tooLarge, "=",
         all},
        {"cookies far past the bound beside the rest", get + bigCookie + "Host: h\r\n" + bigCookie + "\r\n",
         status::complete, get + "Host: h\r\n\r\n", all},
        {"a Cookie field's name right at the bound is not counted",
         get + "X: " + std::string(64 - 16 - 3 - 4 - 2, 'x') + "\r\n" + bigCookie + "\r\n", status::complete,
         get + "X: " + std::string(64 - 16 - 3 - 4 - 2, 'x') + "\r\n\r\n", all},
        {"Cookie fields past what any browser sends",
         get + "Cookie: " + std::string(view::maxCookieBytes, 'c'), status::tooLarge, get, all},
        {"a Cookie line ending without CR", get + "Cookie: a\n\r\n", status::malformed, get, 26},
        {"a CR alone in a Cookie line", get + "Cookie: a\rb\r\n\r\n", status::malformed, get, 26},
        {"a control byte in a Cookie line", get + "Cookie: a\x01\r\n\r\n", status::malformed, get, 25},
        {"DEL in a folded line", get + "Cookie: a\r\n b\x7f\r\n\r\n", status::malformed, get, 29},
        {"a head not yet whole", get + "Cookie: a\r\nHost: h\r\n", status::reading, get + "Host: h\r\n", all},
    };
    for (auto& c : cases) {
        // Both sentinels are resolved once here, so every later check compares concrete values.
        size_t taken = c.taken == all ? c.bytes.size() : c.taken;
        std::string head = c.head == "=" ? c.bytes.substr(0, taken) : c.head;
        result whole = read(c.bytes, kLimit);
        EXPECT_EQ(c.state, whole.state) << c.what;
        EXPECT_EQ(head, whole.head) << c.what;
        EXPECT_EQ(taken, whole.taken) << c.what;
        // Split anywhere, or byte by byte, it reads the same.
        std::vector<size_t> bytes;
        for (size_t cut = 1; cut < c.bytes.size() && c.bytes.size() < 4096; ++cut) {
            bytes.push_back(cut);
            // ASSERT stops the case at its first failing cut instead of reporting hundreds of
            // them.
            result split = read(c.bytes, kLimit, {cut});
            ASSERT_EQ(c.state, split.state) << c.what << ", split at " << cut;
            ASSERT_EQ(head, split.head) << c.what << ", split at " << cut;
            ASSERT_EQ(taken, split.taken) << c.what << ", split at " << cut;
        }
        result each = read(c.bytes, kLimit, bytes);
        EXPECT_EQ(c.state, each.state) << c.what << ", byte by byte";
        EXPECT_EQ(head, each.head) << c.what << ", byte by byte";
    }
}

} // namespace
