/*
 * Implements the shared helpers: htmlOut appends UTF-16 units into a caller's buffer, and the
 * option, select and input writers build the editors that the processors render. Processors read
 * values back from the page through readElementValue and judge them with check, which both
 * validate and the input event handler call. Names and choices are compared ignoring case for
 * ASCII letters only, so tableFind and choiceProcessor::check accept "AUTO" for "auto".
 */
#include "specSample.h"

namespace specSample {

// heapmem sizes are in bytes and are halved to UTF-16 units. A 10-byte buffer holds 5 units: 4
// characters and the terminating zero. Null data gives zero capacity.
htmlOut::htmlOut(heapmem& out)
    : htmlOut(reinterpret_cast<char16_t*>(out.data), out.data ? out.size / 2 : 0) {}

// The text is terminated at once, so even an htmlOut that writes nothing leaves an empty string.
htmlOut::htmlOut(char16_t* buffer, uint32_t size) : units(buffer), capacity(buffer ? size : 0), used(0) {
    if (capacity) units[0] = 0;
}

void htmlOut::put(char16_t unit) {
    // One unit stays free for the terminator. With capacity 5, the fifth put and every later one
    // are dropped, so the text is cut at the end.
    if (used + 1 >= capacity) return;
    units[used++] = unit;
    units[used] = 0;
}

htmlOut& htmlOut::ascii(const char* text) {
    for (; text && *text; ++text)
        put(char16_t(static_cast<unsigned char>(*text)));
    return *this;
}

htmlOut& htmlOut::wide(const char16_t* text) {
    for (; text && *text; ++text)
        put(*text);
    return *this;
}

htmlOut& htmlOut::escaped(const char16_t* text) {
    for (; text && *text; ++text) {
        switch (*text) {
        case u'&':
            ascii("&amp;");
            break;
        case u'<':
            ascii("&lt;");
            break;
        case u'>':
            ascii("&gt;");
            break;
        case u'"':
            ascii("&quot;");
            break;
        default:
            put(*text);
        }
    }
    return *this;
}

htmlOut& htmlOut::number(long value) {
    char digits[24];
    int n = 0;
    // The magnitude is taken in unsigned arithmetic, so the most negative long is not negated in
    // signed form. Example: -305 gives 305, stored as '5','0','3' and written in reverse after the
    // '-'.
    unsigned long magnitude = value < 0 ? 0ul - static_cast<unsigned long>(value) : value;
    // The do-while writes one digit even for 0.
    do {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) put(u'-');
    while (n)
        put(char16_t(digits[--n]));
    return *this;
}

uint32_t wideLength(const char16_t* text) {
    uint32_t n = 0;
    while (text && text[n])
        ++n;
    return n;
}

template <typename U> static U upper(U c) {
    // Only ASCII a-z is folded; Cyrillic and other letters must match exactly.
    return c >= 'a' && c <= 'z' ? U(c - 'a' + 'A') : c;
}

template <typename U> static bool sameNoCase(const U* a, const U* b) {
    // A null on either side never compares equal, even when both are null.
    if (!a || !b) return false;
    for (;; ++a, ++b) {
        if (upper(*a) != upper(*b)) return false;
        // End of text is tested after the comparison, so the strings are equal only when both end
        // at the same place.
        if (!*a) return true;
    }
}

bool equalNoCase(const char16_t* a, const char16_t* b) {
    return sameNoCase(a, b);
}
bool equalNoCase(const char* a, const char* b) {
    return sameNoCase(a, b);
}

void copyValue(heapmem& out, const char16_t* text) {
    // Replaces the buffer's content with text, cut to the buffer's capacity.
    htmlOut(out).wide(text);
}

void writeOptions(htmlOut& html, const char16_t* const* choices, int count, const char16_t* current) {
    // Example: choices {"auto","1024x768"} with current "800x600" give the options 800x600
    // (selected), auto and 1024x768.
    bool known = false;
    for (int i = 0; i < count; ++i)
        known = known || equalNoCase(choices[i], current);
    auto option = [&](const char16_t* value, bool selected) {
        html.ascii("<option value=\"").escaped(value).ascii(selected ? "\" selected>" : "\">");
        html.escaped(value).ascii("</option>");
    };
    // A null or empty current adds no extra option.
    if (!known && current && *current) option(current, true);
    for (int i = 0; i < count; ++i)
        option(choices[i], equalNoCase(choices[i], current));
}

void writeSelect(htmlOut& html, const char* id, const char* attributes, const char16_t* const* choices,
                 int count, const char16_t* current, bool readOnly) {
    // attributes is written as it stands after the id, such as "handleEvent" or "videoEvent".
    html.ascii("<select id=\"").ascii(id).ascii("\" ").ascii(attributes);
    if (readOnly) html.ascii(" disabled");
    html.ascii(">");
    writeOptions(html, choices, count, current);
    html.ascii("</select>");
}

void inputProcessor::render(heapmem& out, const badString& value, bool readOnly) {
    htmlOut html(out);
    // maxlength is 11 for numbers and the limit for text.
    html.ascii("<input type=\"text\" id=\"value\" handleEvent maxlength=\"").number(maxLength());
    html.ascii("\" value=\"").escaped(value.c_str()).ascii(readOnly ? "\" disabled/>" : "\"/>");
}

bool readElementValue(heapmem& out, specElement& element, const char* selector) {
    // The temporary's constructor writes a zero at the start, so a lookup that fails leaves an
    // empty string.
    htmlOut{out}; // nothing found reads as empty
    // A buffer under 2 bytes returns false. Otherwise the capacity passed is the size in units.
    return out.data && out.size >= 2 &&
           element.getValue(selector, reinterpret_cast<char16_t*>(out.data), out.size / 2);
}

void inputProcessor::readValue(heapmem& out, specElement& editor) {
    readElementValue(out, editor, "input#value");
}

void inputProcessor::handleEvent(specEvent& event) {
    if (!event.element) return;
    char16_t typed[specValueBytes / 2];
    if (!event.element->getValue(nullptr, typed, specValueBytes / 2)) return;
    // A valid value clears the class and an invalid one sets "errorValue", so the mark follows
    // every change.
    event.element->setAttribute(nullptr, "class", check(typed, wideLength(typed)) ? u"" : u"errorValue");
}

// length is ignored. An optional leading '-' is allowed, followed by at least one digit and digits
// only. Parsing stops past 1000000000, so n never overflows. Example: "075" is 75 and passes 50 to
// 100; "-" alone fails.
bool numberProcessor::check(const char16_t* text, uint32_t) const {
    const char16_t* p = text;
    bool negative = *p == u'-';
    if (negative) ++p;
    if (!*p) return false;
    long n = 0;
    for (; *p; ++p) {
        if (*p < u'0' || *p > u'9') return false;
        n = n * 10 + (*p - u'0');
        if (n > 1000000000L) return false; // far beyond any range a parameter uses
    }
    if (negative) n = -n;
    return n >= minimum && n <= maximum;
}

bool textProcessor::check(const char16_t* text, uint32_t length) const {
    // Length is counted in UTF-16 units: with limit 32, 33 units fail. Any unit below 0x20 fails
    // too.
    if (length > limit) return false;
    for (const char16_t* p = text; *p; ++p)
        if (*p < 0x20) return false; // a line break would split the configuration line
    return true;
}

void choiceProcessor::render(heapmem& out, const badString& value, bool readOnly) {
    htmlOut html(out);
    writeSelect(html, "value", "handleEvent", choices, count, value.c_str(), readOnly);
}

void choiceProcessor::readValue(heapmem& out, specElement& editor) {
    readElementValue(out, editor, "select#value");
}

// length is ignored. An empty text matches only an empty choice.
bool choiceProcessor::check(const char16_t* text, uint32_t) const {
    for (int i = 0; i < count; ++i)
        if (equalNoCase(choices[i], text)) return true;
    return false;
}

specParameter* tableAt(specParameter* table, int count, int index) {
    // Returns null for any index outside 0 to count-1.
    return index >= 0 && index < count ? &table[index] : nullptr;
}

specParameter* tableFind(specParameter* table, int count, const char* name) {
    // The first match wins, ignoring ASCII case.
    for (int i = 0; i < count; ++i)
        if (equalNoCase(table[i].name, name)) return &table[i];
    return nullptr;
}

} // namespace specSample
