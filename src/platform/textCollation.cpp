#include "textCollation.h"

#include <array>
#include <cstdint>

namespace platform {

namespace {

// The classes of characters in their order; a primary weight is its class plus its place in the class.
constexpr uint32_t symbolClass = 0x100000;
constexpr uint32_t digitClass = 0x200000;
constexpr uint32_t latinClass = 0x300000;
constexpr uint32_t greekClass = 0x400000;
constexpr uint32_t cyrillicClass = 0x500000;
constexpr uint32_t otherClass = 0x600000; // plus the code point

// The Cyrillic letters in their alphabets' order: the Russian one, with the Ukrainian, Belarusian and
// Serbian letters after the ones they follow. ё, ѐ, ѝ, ѓ and ќ are their base letters with an accent.
constexpr std::u16string_view cyrillicOrder = u"абвгґдђеєжзѕиіїйјклљмнњопрстћуўфхцчџшщъыьэюя";

// The base letters of U+00C0..U+00DF (and of the lower-case U+00E0..U+00FE): '*' for × and ÷; the
// digits stand for two letters: 1 æ "ae", 2 þ "th", 3 ß "ss".
constexpr char latin1Base[] = "aaaaaa1ceeeeiiiidnooooo*ouuuuy23";
// The base letters of U+0100..U+017F: 4 ĳ "ij", 5 œ "oe".
constexpr char latinExtendedBase[] =
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii44jjkkkllllllllllnnnnnnnnn"
    "oooooo55rrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";
static_assert(sizeof latin1Base == 33 && sizeof latinExtendedBase == 129);

// Cyrillic letters compared as another one with an accent.
struct accented {
    char32_t letter, base;
    uint32_t accent;
};
constexpr accented cyrillicAccented[] = {
    {U'ё', U'е', 1}, {U'ѐ', U'е', 2}, {U'ѝ', U'и', 1}, {U'ѓ', U'г', 1}, {U'ќ', U'к', 1}};

// The weights of U+0400..U+052F, folded or not: the place of the letter (or of the letter it is an
// accented form of) in cyrillicOrder, or 0x100 plus the code point for one outside it, and the accent.
// Worked out once here, so that comparing Cyrillic texts looks each letter up instead of searching.
struct cyrillicWeight {
    uint16_t place;
    uint8_t accent;
};
constexpr char32_t cyrillicFirst = 0x400, cyrillicLast = 0x52F;
constexpr auto cyrillicWeights = [] {
    std::array<cyrillicWeight, cyrillicLast - cyrillicFirst + 1> table{};
    for (char32_t c = cyrillicFirst; c <= cyrillicLast; ++c) {
        char32_t base = c;
        uint8_t accent = 0;
        for (const accented& a : cyrillicAccented) {
            if (c != a.letter) continue;
            base = a.base;
            accent = uint8_t(a.accent);
        }
        size_t place = cyrillicOrder.find(char16_t(base));
        table[c - cyrillicFirst] = {uint16_t(place != std::u16string_view::npos ? place : 0x100 + c), accent};
    }
    return table;
}();

struct element {
    uint32_t primary;
    uint32_t secondary; // the accent: 0 for none
};

char32_t foldCase(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 0x20;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    if (c == 0x178) return 0xFF;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    if ((c >= 0x460 && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F)) return c | 1;
    if (c >= 0x4C1 && c <= 0x4CE) return (c & 1) ? c + 1 : c;
    return c;
}

// Characters that weigh nothing before the last comparison: controls, invisible marks, and the hyphen
// and apostrophe of a word sort.
bool ignorable(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) || c == 0x2060 ||
           c == 0xFEFF || c == U'-' || c == U'\'';
}

bool isSymbol(char32_t c) {
    return c < 0x80 || (c >= 0xA0 && c <= 0xBF) || c == 0xD7 || c == 0xF7 || (c >= 0x2000 && c <= 0x2BFF) ||
           (c >= 0x3000 && c <= 0x303F) || (c >= 0x1F000 && c <= 0x1FAFF);
}

uint32_t latinLetter(char base) {
    return latinClass + uint32_t(base - 'a');
}

// One text's elements, one or two a character (a ligature weighs as its two letters).
class elements {
  public:
    explicit elements(std::u16string_view text) : text(text) {}

    bool next(element& e) {
        if (second) {
            e = {second, 0};
            second = 0;
            return true;
        }
        while (at < text.size())
            if (weigh(foldCase(nextCharacter()), e)) return true;
        return false;
    }
    char32_t nextCharacter() {
        char32_t c = text[at++];
        if (c >= 0xD800 && c <= 0xDBFF && at < text.size() && text[at] >= 0xDC00 && text[at] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[at++] - 0xDC00);
        return c;
    }
    bool atEnd() const { return at >= text.size(); }

  private:
    // A folded character's element; false for one that weighs nothing.
    bool weigh(char32_t c, element& e) {
        if (ignorable(c)) return false;
        e = {0, 0};
        if (c >= U'0' && c <= U'9') {
            e.primary = digitClass + (c - U'0');
        } else if (c >= U'a' && c <= U'z') {
            e.primary = latinLetter(char(c));
        } else if ((c >= 0xDF && c <= 0xFF && c != 0xF7) || (c >= 0x100 && c <= 0x17F)) {
            char base = c == 0xFF   ? 'y'
                        : c == 0xDF ? latin1Base[c - 0xC0]
                        : c < 0x100 ? latin1Base[c - 0xE0]
                                    : latinExtendedBase[c - 0x100];
            static const char* const pairs[] = {"ae", "th", "ss", "ij", "oe"};
            const char* letters = base >= '1' && base <= '5' ? pairs[base - '1'] : nullptr;
            e.primary = latinLetter(letters ? letters[0] : base);
            e.secondary = c - 0xBF;
            if (letters) second = latinLetter(letters[1]);
        } else if (c >= 0x370 && c <= 0x3FF) {
            e.primary = greekClass + c;
        } else if (c >= cyrillicFirst && c <= cyrillicLast) {
            const cyrillicWeight& w = cyrillicWeights[c - cyrillicFirst];
            e.primary = cyrillicClass + w.place;
            e.secondary = w.accent;
        } else if (isSymbol(c)) {
            e.primary = symbolClass + c;
        } else {
            e.primary = otherClass + c;
        }
        return true;
    }

    std::u16string_view text;
    size_t at = 0;
    uint32_t second = 0; // the primary of a ligature's second letter
};

int sign(uint32_t a, uint32_t b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

} // namespace

int compareTextsNoCase(std::u16string_view a, std::u16string_view b) {
    // The letters, then their accents.
    for (bool accents : {false, true}) {
        elements x(a), y(b);
        element ex, ey;
        for (;;) {
            bool hasX = x.next(ex), hasY = y.next(ey);
            if (!hasX || !hasY) {
                if (hasX != hasY) return hasX ? 1 : -1;
                break;
            }
            if (int d = accents ? sign(ex.secondary, ey.secondary) : sign(ex.primary, ey.primary)) return d;
        }
    }
    // Equal so far: the characters that weighed nothing decide, letter case still ignored.
    elements x(a), y(b);
    while (!x.atEnd() && !y.atEnd())
        if (int d = sign(foldCase(x.nextCharacter()), foldCase(y.nextCharacter()))) return d;
    return sign(!x.atEnd(), !y.atEnd());
}

std::u32string collationKey(std::u16string_view text) {
    // The letters, the end, their accents, the end, then every character folded: the three steps of
    // compareTextsNoCase one after the other. A primary weight is never 0, so a text whose letters are
    // the start of another's sorts first; the accents are compared only after equal letters, so they
    // are as many on both sides.
    std::u32string key;
    key.reserve(text.size() * 3 + 2);
    for (bool accents : {false, true}) {
        elements weights(text);
        for (element e{}; weights.next(e);)
            key += char32_t(accents ? e.secondary : e.primary);
        key += char32_t(0);
    }
    for (elements characters(text); !characters.atEnd();)
        key += foldCase(characters.nextCharacter());
    return key;
}

} // namespace platform
