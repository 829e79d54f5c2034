// Shared set-up of the fuzz targets: the program log goes to a folder that does not exist, so every
// report is formatted as usual but no file grows while a target runs for minutes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "programLog.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setLogsFolder("/nonexistent-fdk-fuzz-logs/");
    return 0;
}

// The input as NUL-terminated 8-bit text (cut at its first NUL, as a C string reader sees it), in a
// block of exactly its size so a read past the NUL is seen.
inline std::unique_ptr<char[]> fuzzText(const uint8_t* data, size_t size) {
    size_t n = 0;
    while (n < size && data[n] != 0)
        ++n;
    std::unique_ptr<char[]> out(new char[n + 1]);
    memcpy(out.get(), data, n);
    out[n] = 0;
    return out;
}

// The input as UTF-16LE units, one per two bytes, in a block of exactly their number; `count` gets it.
// With `terminated` the units end at the first 0 and a 0 follows them.
inline std::unique_ptr<char16_t[]> fuzzWideText(const uint8_t* data, size_t size, bool terminated,
                                                size_t& count) {
    count = 0;
    while (count < size / 2 && !(terminated && data[2 * count] == 0 && data[2 * count + 1] == 0))
        ++count;
    std::unique_ptr<char16_t[]> out(new char16_t[count + (terminated ? 1 : 0) + (count == 0 ? 1 : 0)]);
    for (size_t i = 0; i < count; ++i)
        out[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
    if (terminated) out[count] = 0;
    return out;
}

// `text` with every `from` replaced by `to`: the targets' stand-ins for secrets a run makes up.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}
