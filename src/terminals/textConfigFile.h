// Configuration text: the readers of config.fdk, templates, connections, groups and the one-value
// files, and the loader base CL that hands every key and value to its derived class.
// Every parser works over a byte buffer; the functions taking a path only read the file first.
#pragma once

#include <cstdint>

#include "brokenConfigFiles.h"
#include "lineReader.h"
#include "stroka.h"

struct versionSpec;

constexpr uint32_t configKeyCapacity = 64;    // a key has at most 63 units
constexpr uint32_t wholeTextCapacity = 16384; // readWholeTextFile's buffer, NUL included

class configLineReader : public lineReaderBase<char16_t, strokaW> {
  public:
    // False when there is no further line: the text is used up, or the line was too long.
    bool nextLine(bool continuation);
};

class utf8ConfigReader : public configLineReader {
  public:
    // Skips EF BB BF and decodes one unit per sequence; a bad or cut sequence is "?" for one byte.
    bool openBytes(const uint8_t* bytes, uint32_t n);
};

class utf16ConfigReader : public configLineReader {
  public:
    // floor(n / 2) units; a leading FEFF is skipped.
    bool openBytes(const uint8_t* bytes, uint32_t n);
    // A file known to be UTF-16LE (the wake-on-LAN port file).
    bool open(const char16_t* path);
    bool open(const platform::folderFiles& folder, const char* name);
};

// The reader of one configuration file during a load.
class configTextReader {
  public:
    configTextReader() = default;
    configTextReader(const configTextReader&) = delete;
    configTextReader& operator=(const configTextReader&) = delete;

    // False when the file does not exist or cannot be read.
    bool openConfigReader(const char16_t* path);
    bool openConfigReader(const platform::folderFiles& folder, const char* name);
    bool openConfigBytes(const uint8_t* bytes, uint32_t n);

    bool nextLine(bool continuation);
    bool atEnd() const;
    bool lineFailed() const;
    // Key up to the first blank or "="; a run of blanks and "=" follows; the rest is the value.
    bool splitKeyValue(strokaA& key, strokaW& value) const;
    const strokaW& line() const;

  private:
    bool alreadyOpen() const;

    utf8ConfigReader utf8;
    utf16ConfigReader utf16;
    configLineReader* active = nullptr;
};

// The whole file as wide text, at most 16383 units and a NUL, into out[16384].
bool readWholeTextFile(const char16_t* path, char16_t* out);
// The same without the size limit.
bool readWholeText(const char16_t* path, strokaW& out);

// The loader base: load cuts the file into keys and values and offers each pair to onLine.
class CL : public iErrorLCFHandler {
  public:
    // True when the line is taken; a line refused with a spec is offered again without one.
    virtual bool onLine(const strokaA& key, const strokaW& value, const versionSpec* spec);
    virtual ~CL() = default;

    // False when the file is missing or a line failed; the file is then set aside as broken.
    bool load(const char16_t* path, const versionSpec* spec);
    // The same for the file `name` of a folder read once; `path` names it in reports and when it is
    // set aside.
    bool load(const platform::folderFiles& folder, const char* name, const char16_t* path,
              const versionSpec* spec);
    // Offers every line of an opened reader; false at the first line that fails (the reader keeps it).
    bool readLines(configTextReader& reader, const versionSpec* spec);

  private:
    bool loadOpened(configTextReader& reader, bool opened, const char16_t* path, const versionSpec* spec);
};

// ASCII letters compared without case; an empty word matches; null text or word gives false.
bool strStartsWithNoCase(const char* text, const char* word);
// Each byte widened as a signed value, always terminated; false when cut or when text is null.
bool strCopyToWide(char16_t* buffer, uint32_t capacity, const char* text);
