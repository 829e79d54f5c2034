// A request's head read as it comes, without its Cookie fields (the view's server reads every head this
// way). The input's first byte says where its bytes are split into reads; the rest is what a peer sends.
// However they are split, the head reads the same, keeps no Cookie field and stays within its bound.
#include "fuzzCommon.h"
#include "requestHeadReader.h"

#include <strings.h>

#include <string>
#include <string_view>

namespace {

constexpr size_t kLimit = 256; // small, so that inputs reach it

struct reading {
    view::requestHeadReader::status state;
    std::string head;
    size_t taken = 0;
};

reading read(std::string_view bytes, size_t every) {
    view::requestHeadReader reader(kLimit);
    reading r;
    for (size_t at = 0; at < bytes.size(); at += every) {
        std::string_view piece = bytes.substr(at, every);
        size_t took = reader.take(piece);
        if (took > piece.size()) __builtin_trap();
        r.taken += took;
        if (took < piece.size()) break;
    }
    r.state = reader.state();
    r.head = reader.head();
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    size_t every = 1 + data[0] % 16;
    reading whole = read(bytes, bytes.size() + 1), split = read(bytes, every);
    if (whole.state != split.state || whole.head != split.head || whole.taken != split.taken)
        __builtin_trap();
    using status = view::requestHeadReader::status;
    // A head kept whole is within its bound and ends with its empty line where taking stopped.
    if (whole.state == status::complete) {
        if (whole.head.size() > kLimit || whole.head.back() != '\n') __builtin_trap();
    } else if (whole.state == status::reading && whole.taken != bytes.size()) {
        __builtin_trap();
    }
    // No line but the request line begins as a Cookie field.
    for (size_t at = whole.head.find('\n'); at != std::string::npos; at = whole.head.find('\n', at + 1))
        if (whole.head.size() - at - 1 >= 7 && strncasecmp(whole.head.data() + at + 1, "cookie:", 7) == 0)
            __builtin_trap();
    return 0;
}
