// The hardware address that names every terminal: six bytes in wire order; all zero is the empty value.
// Text forms are 17 characters: upper-case hex pairs joined by ':' for display and by '.' in folder
// and file names, and an 8-bit ':' form in either case for logs and protocol texts.
#pragma once

#include <cstdint>

constexpr int macTextLength = 17;
constexpr int macTextSize = 18; // with the NUL

class MAC {
  public:
    uint8_t bytes[6];

    MAC() : bytes{} {}
    // Copy of *source; a null source is an internal error and gives the empty value.
    explicit MAC(const MAC* source) : bytes{} { macInitFrom(source); }
    MAC(const MAC&) = default;
    MAC& operator=(const MAC&) = default;
    bool operator==(const MAC& other) const { return macEqual(other); }

    void clear();
    bool isEmpty() const;
    void macInitFrom(const MAC* source);
    // A null source is an internal error; the value is then unchanged and the result false.
    bool copyMac(const MAC* source);
    bool macEqual(const MAC& other) const;
    // A null other is an internal error and gives false.
    bool equalMac(const MAC* other) const;
    bool macDiffers(const MAC* other) const;

    // Into an 18-unit buffer: "00:1A:2B:3C:4D:5E" and "00.1A.2B.3C.4D.5E".
    char16_t* macToDisplayText(char16_t* out) const;
    char16_t* macToPathText(char16_t* out) const;
    // Into an 18-byte buffer: "00:1a:2b:3c:4d:5e" or "00:1A:2B:3C:4D:5E".
    char* macToTextInto(char* out, bool lowerCase) const;

    // Exactly 17 characters: hex pairs of either case with the separator between them. The value
    // changes only when the whole text is a MAC.
    bool macFromTextW(const char16_t* text, char16_t separator);
    bool macFromTextA(const char* text, char separator);
    bool macFromTextColonA(const char* text) { return macFromTextA(text, ':'); }
    bool macFromTextDotA(const char* text) { return macFromTextA(text, '.'); }
};

// Upper-case hex pairs joined by the separator, into an 18-unit buffer; returns the buffer.
char16_t* macToText(char16_t* out, char16_t separator, const uint8_t* bytes);
// Hex pairs joined by ':', lower case when asked, into an 18-byte buffer; returns the buffer.
char* macToTextCase(char* out, bool lowerCase, const uint8_t* bytes);

// Two hex digits (either case) to one byte; false when either is not a hex digit.
bool hexPairToByte(const char* p, uint8_t* out);
bool hexPairToByteW(const char16_t* p, uint8_t* out);
