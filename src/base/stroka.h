// Heap strings in two widths: strokaW (UTF-16 units) and strokaA (8-bit characters).
// A value owns exactly length + 1 units, or points at the shared empty text of its width.
#pragma once

#include <cstdint>
#include <cstring>

#include "allocator.h"
#include "programLog.h"

template <typename U> class strokaBase {
  public:
    U* text;
    uint32_t length;
    U* const& textRef;
    const uint32_t& lengthRef;

    strokaBase() : text(emptyText()), length(0), textRef(text), lengthRef(length) {}
    strokaBase(const strokaBase& other) : strokaBase() { set(other.text, other.length); }
    ~strokaBase() { clear(); }

    strokaBase& operator=(const strokaBase& other) {
        if (this != &other) {
            clear();
            set(other.text, other.length);
        }
        return *this;
    }

    bool empty() const { return length == 0; }
    const U* c_str() const { return text; }

    void clear() {
        if (text != emptyText()) fdkheap::release(text);
        text = emptyText();
        length = 0;
    }

    static U* emptyText() {
        static U shared[1] = {0};
        return shared;
    }

    static uint32_t lengthOf(const U* s) {
        uint32_t n = 0;
        if (s)
            while (s[n])
                ++n;
        return n;
    }

  protected:
    // Set step: applied to an empty value; copies n units converted by `convert`.
    template <typename S, typename F> uint32_t setWith(const S* source, uint32_t n, F convert) {
        if (n == 0) return 0;
        U* block = static_cast<U*>(fdkheap::allocate((size_t(n) + 1) * sizeof(U)));
        if (!block) {
            internalError("stroka", 19);
            return 0;
        }
        for (uint32_t i = 0; i < n; ++i)
            block[i] = convert(source[i]);
        block[n] = 0;
        text = block;
        length = n;
        return n;
    }

    uint32_t set(const U* source, uint32_t n) {
        return setWith(source, n, [](U u) { return u; });
    }

    // Append step: reallocates to exactly the new length; the value is unchanged on failure.
    template <typename S, typename F> uint32_t appendWith(const S* source, uint32_t n, F convert) {
        if (n == 0) return 0;
        uint32_t m = length + n;
        U* block = text == emptyText()
                       ? static_cast<U*>(fdkheap::allocate((size_t(m) + 1) * sizeof(U)))
                       : static_cast<U*>(fdkheap::reallocate(text, (size_t(m) + 1) * sizeof(U)));
        if (!block) {
            internalError("stroka", 55);
            return 0;
        }
        for (uint32_t i = 0; i < n; ++i)
            block[length + i] = convert(source[i]);
        block[m] = 0;
        text = block;
        length = m;
        return m;
    }
};

// Widening takes each byte as a signed value: 0x80..0xFF become 0xFF80..0xFFFF.
inline char16_t widenSigned(char c) {
    return char16_t(int16_t(static_cast<signed char>(c)));
}
inline char16_t widenUnsigned(unsigned char c) {
    return char16_t(c);
}
// Narrowing keeps the low byte.
inline char narrowLow(char16_t u) {
    return char(u & 0xFF);
}

class strokaW : public strokaBase<char16_t> {
  public:
    strokaW() = default;
    strokaW(const char16_t* source) { set(source, lengthOf(source)); }
    strokaW(const strokaW& other) = default;
    strokaW& operator=(const strokaW& other) = default;

    static strokaW fromAscii(const char* source) {
        strokaW s;
        s.assignAsciiZ(source);
        return s;
    }
    static strokaW fromNarrowStroka(const strokaBase<char>& source) {
        strokaW s;
        s.assignAscii(source.text, source.length);
        return s;
    }

    uint32_t assign(const char16_t* source, uint32_t n) { return set(source, n); }
    uint32_t assignAscii(const char* source, uint32_t n) { return setWith(source, n, widenSigned); }
    uint32_t assignW(const char16_t* source) {
        clear();
        return set(source, lengthOf(source));
    }
    uint32_t assignAsciiZ(const char* source) {
        clear();
        return assignAscii(source, source ? uint32_t(strlen(source)) : 0);
    }
    uint32_t assignFrom(const strokaW& other) {
        if (&other == this) return length;
        clear();
        return set(other.text, other.length);
    }

    uint32_t append(const char16_t* source, uint32_t n) {
        return appendWith(source, n, [](char16_t u) { return u; });
    }
    uint32_t appendZ(const char16_t* source) { return append(source, lengthOf(source)); }
    uint32_t appendNarrow(const char* source, uint32_t n) { return appendWith(source, n, widenSigned); }
    uint32_t appendNarrow(const unsigned char* source, uint32_t n) {
        return appendWith(source, n, widenUnsigned);
    }
    uint32_t appendNarrowZ(const char* source) {
        return appendNarrow(source, source ? uint32_t(strlen(source)) : 0);
    }
};

class strokaA : public strokaBase<char> {
  public:
    strokaA() = default;
    strokaA(const char* source) { set(source, lengthOf(source)); }
    strokaA(const strokaA& other) = default;
    strokaA& operator=(const strokaA& other) = default;

    static strokaA fromWide(const char16_t* source) {
        strokaA s;
        s.assignFromWide(source, strokaW::lengthOf(source));
        return s;
    }

    uint32_t assign(const char* source, uint32_t n) { return set(source, n); }
    uint32_t assignFromWide(const char16_t* source, uint32_t n) { return setWith(source, n, narrowLow); }
    uint32_t assignZ(const char* source) {
        clear();
        return set(source, lengthOf(source));
    }
    // The name the configuration loaders use for assignZ.
    uint32_t assignCString(const char* source) { return assignZ(source); }
    // Clears, then sets from wide text, keeping the low byte of every unit.
    uint32_t assignWide(const char16_t* source) {
        clear();
        return assignFromWide(source, strokaW::lengthOf(source));
    }

    static strokaA fromStroka(const strokaA& source) { return strokaA(source); }

    uint32_t append(const char* source, uint32_t n) {
        return appendWith(source, n, [](char c) { return c; });
    }

    // Exactly the same bytes as the NUL-terminated text.
    bool equals(const char* other) const {
        return other && strlen(other) == length && memcmp(text, other, length) == 0;
    }
    // Same length, and every unit's low byte equals the byte.
    bool equalsWide(const char16_t* other) const {
        if (!other || strokaW::lengthOf(other) != length) return false;
        for (uint32_t i = 0; i < length; ++i)
            if (narrowLow(other[i]) != text[i]) return false;
        return true;
    }
};

// Exchanges two wide values by copying through a temporary (used by sorting).
inline void swap(strokaW& a, strokaW& b) {
    strokaW temporary(a);
    a.assignFrom(b);
    b.assignFrom(temporary);
}
