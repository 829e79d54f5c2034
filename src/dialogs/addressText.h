// An address as the dialogs take it from an input: four decimal numbers from 0 to 255 joined by dots
// and nothing else (no blanks, no signs).
#pragma once

#include <cstdint>
#include <string>

// The address in network byte order; false, with `out` unchanged, for any other text.
bool parseDottedAddress(const std::string& text, uint32_t& out);
