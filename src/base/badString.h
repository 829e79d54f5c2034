// The wide text handed to a parameter's validator and editor in a version plug-in.
// Short values (up to 7 units) stay inline, so checking a typical value allocates nothing.
// Plug-ins read it through c_str() and length only; everything that allocates runs in the console.
#pragma once

#include <cstdint>

#include "allocator.h"
#include "programLog.h"

class badString {
  public:
    static constexpr uint32_t inlineUnits = 8;      // 7 units and the NUL
    static constexpr uint32_t measureLimit = 65536; // longer sources are cut here

    uint32_t tag; // meaning left to the plug-ins' validators; the console sets 0
    union {
        char16_t inlineText[inlineUnits];
        char16_t* heapText;
    };
    uint32_t length;
    uint32_t capacity;

    explicit badString(const char16_t* text = nullptr) : tag(0), inlineText{}, length(0), capacity(0) {
        assign(text);
    }
    badString(const badString& other) : badString(other.c_str()) { tag = other.tag; }
    badString& operator=(const badString& other) {
        if (this != &other) {
            assign(other.c_str());
            tag = other.tag;
        }
        return *this;
    }
    ~badString() { clear(); }

    bool onHeap() const { return length >= inlineUnits; }
    const char16_t* c_str() const { return onHeap() ? heapText : inlineText; }

    void assign(const char16_t* text) {
        uint32_t n = 0;
        if (text)
            while (n < measureLimit && text[n])
                ++n;
        // The source may live in our own heap block: copy before freeing it.
        char16_t* block = nullptr;
        if (n >= inlineUnits) {
            block = static_cast<char16_t*>(fdkheap::allocate((size_t(n) + 1) * sizeof(char16_t)));
            if (!block) {
                internalError("badString", 48);
                clear();
                return;
            }
            for (uint32_t i = 0; i < n; ++i)
                block[i] = text[i];
            block[n] = 0;
        }
        char16_t small[inlineUnits] = {};
        if (!block)
            for (uint32_t i = 0; i < n; ++i)
                small[i] = text[i];
        clear();
        if (block) {
            heapText = block;
        } else {
            for (uint32_t i = 0; i < inlineUnits; ++i)
                inlineText[i] = small[i];
        }
        length = n;
        capacity = n;
    }

    void clear() {
        if (onHeap()) fdkheap::release(heapText);
        for (char16_t& u : inlineText)
            u = 0;
        length = 0;
        capacity = 0;
    }
};
