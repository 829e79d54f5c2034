// Shared pieces of the sample parameter plug-ins: an HTML writer over the console's
// buffers and three value processors (number range, choice list, free text of bounded length).
#pragma once

#include <cstdint>
#include <type_traits>

#include "versionPluginInterface.h"

namespace specSample {

// Appends UTF-16 text to a caller's buffer; cuts silently and keeps the text NUL-terminated.
class htmlOut {
  public:
    explicit htmlOut(heapmem& out);
    htmlOut(char16_t* buffer, uint32_t size);
    htmlOut& ascii(const char* text);
    htmlOut& wide(const char16_t* text);
    // Text inside an attribute value or an element: & < > " are written as entities.
    htmlOut& escaped(const char16_t* text);
    htmlOut& number(long value);

  private:
    void put(char16_t unit);
    char16_t* units;
    uint32_t capacity;
    uint32_t used;
};

uint32_t wideLength(const char16_t* text);
bool equalNoCase(const char16_t* a, const char16_t* b);
bool equalNoCase(const char* a, const char* b);
void copyValue(heapmem& out, const char16_t* text);
// The value of `selector` inside `element` into out; out is left empty when nothing matches.
bool readElementValue(heapmem& out, specElement& element, const char* selector);

// One option per choice; `current` is selected, and is added first when it is not among the
// choices, so a stored value is never silently replaced.
void writeOptions(htmlOut& html, const char16_t* const* choices, int count, const char16_t* current);
// <select id=ID ATTRS> around writeOptions.
void writeSelect(htmlOut& html, const char* id, const char* attributes, const char16_t* const* choices,
                 int count, const char16_t* current, bool readOnly);

// The sample processors check plain text, so the plug-in never builds a badString of its own.
class sampleProcessor : public configOptionProcessor {
  public:
    virtual bool check(const char16_t* text, uint32_t length) const = 0;
    bool validate(const badString& value) override { return check(value.c_str(), value.length); }

  protected:
    ~sampleProcessor() = default;
};

// Processors whose editor is one text input; handleEvent marks a bad value with "errorValue".
class inputProcessor : public sampleProcessor {
  public:
    void render(heapmem& out, const badString& value, bool readOnly) override;
    void readValue(heapmem& out, specElement& editor) override;
    void handleEvent(specEvent& event) override;

  protected:
    ~inputProcessor() = default;
    virtual uint32_t maxLength() const = 0;
};

class numberProcessor final : public inputProcessor {
  public:
    constexpr numberProcessor(int low, int high) : minimum(low), maximum(high) {}
    bool check(const char16_t* text, uint32_t length) const override;

  private:
    uint32_t maxLength() const override { return 11; }
    int minimum;
    int maximum;
};

class textProcessor final : public inputProcessor {
  public:
    constexpr explicit textProcessor(uint32_t limit) : limit(limit) {}
    bool check(const char16_t* text, uint32_t length) const override;

  private:
    uint32_t maxLength() const override { return limit; }
    uint32_t limit;
};

class choiceProcessor final : public sampleProcessor {
  public:
    template <int N>
    constexpr explicit choiceProcessor(const char16_t* const (&list)[N]) : choices(list), count(N) {}
    void render(heapmem& out, const badString& value, bool readOnly) override;
    void readValue(heapmem& out, specElement& editor) override;
    bool check(const char16_t* text, uint32_t length) const override;
    void handleEvent(specEvent&) override {}

  private:
    const char16_t* const* choices;
    int count;
};

// Lookups over a plug-in's parameter table.
specParameter* tableAt(specParameter* table, int count, int index);
specParameter* tableFind(specParameter* table, int count, const char* name);

// The "spec" object of a version whose parameters are `Table`.
template <auto& Table> struct specTable {
    static constexpr int size = int(std::extent_v<std::remove_reference_t<decltype(Table)>>);
    static int count() { return size; }
    static specParameter* at(int index) { return tableAt(Table, size, index); }
    static specParameter* find(const char* name) { return tableFind(Table, size, name); }
    static constexpr versionSpec spec(const char* version) { return {version, count, at, find}; }
};

} // namespace specSample
