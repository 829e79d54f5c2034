// Files of the keys folder that hold secrets (stored remote-control passwords, the master key check):
// read and written whole, with the user's Retry or Cancel when the folder cannot be used.
#pragma once

#include <cstdint>

constexpr uint32_t keyFileBufferSize = 256;

// Up to 256 bytes of the file into `buffer` (cleared first) and their count into n. A missing file
// reads as empty and is not created. When the file cannot be read: the box "Ошибка при чтении из
// файла …" with Retry and Cancel; false for Cancel.
bool readKeyFile(const char16_t* path, uint8_t (&buffer)[keyFileBufferSize], uint32_t& n);
// Replaces the whole file (readable by its owner only when new). When it cannot be written: the box
// "Ошибка при записи в файл …", with Retry and Cancel when `retry`, else with OK only; false when
// nothing was written.
bool writeKeyFile(const char16_t* path, const uint8_t* bytes, uint32_t n, bool retry);
