// IPv4 addresses: a u32 holding the four octets in network byte order, so the first octet of the
// dotted text is the lowest byte in memory (10.0.0.1 is the bytes 0A 00 00 01).
#pragma once

#include <cstdint>

// The dotted decimal text, at most 15 characters, into a 16-unit (16-byte) buffer; returns it.
char16_t* ipToTextW(char16_t* out16, uint32_t ip);
char* ipToTextA(char* out16, uint32_t ip);

// Four decimal parts of 0 to 255 joined by '.'; blanks may lead a part, none may stand before a dot,
// and a '+' sign is accepted. Without a rest pointer only blanks may follow the address; with one any
// text may, and the rest points right after the last digit. The address is stored only on success.
bool ipFromTextA(const char* text, uint32_t* ip, const char** rest);
bool ipFromTextA(const char* text, uint32_t* ip);
bool ipFromTextW(const char16_t* text, uint32_t* ip, const char16_t** rest);
bool ipFromTextW(const char16_t* text, uint32_t* ip);

// Leading one bits from the most significant bit of the first octet, up to the first zero bit.
int prefixLengthOfMask(uint32_t mask);
