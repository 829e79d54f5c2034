// A grow-only heap buffer. A fresh block reads as an empty text of either width.
#pragma once

#include <cstdint>

class heapmem {
  public:
    uint8_t* data;
    uint32_t size;
    uint8_t*& dataRef;
    const uint32_t& sizeRef;

    heapmem() : data(nullptr), size(0), dataRef(data), sizeRef(size) {}
    heapmem(uint32_t n, bool zeroFill);
    heapmem(const heapmem&) = delete;
    heapmem& operator=(const heapmem&) = delete;
    ~heapmem() { release(); }

    bool resize(uint32_t n, bool zeroFill);
    void release();
};
