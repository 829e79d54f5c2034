// CSS selectors of the engine: type, *, #id, .class, [attr], [attr=value] (and ~= ^= $= *=), the state
// pseudo-classes, :first-child and :last-child, compound selectors, the descendant and child
// combinators and selector lists. Attribute names and tags ignore case; values, ids and classes do not.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct element;

struct attrTest {
    std::string name; // lower case
    char op = 0;      // 0 present, '=' whole value, '~' word, '^' prefix, '$' suffix, '*' substring
    std::u16string value;
};

struct compoundSelector {
    std::string tag; // lower case; empty or "*" for any
    std::vector<std::u16string> ids;
    std::vector<std::u16string> classes;
    std::vector<attrTest> attrs;
    unsigned states = 0; // state bits that must all be set
    bool firstChild = false, lastChild = false;
};

struct complexSelector {
    std::vector<compoundSelector> parts; // left to right
    std::vector<char> combinators;       // between parts: ' ' descendant, '>' child
    int specificity = 0;
};

using selectorList = std::vector<complexSelector>;

// False when the text is not a selector list this engine understands.
bool parseSelectors(std::u16string_view text, selectorList& out);
bool parseSelectors(std::string_view text, selectorList& out);

bool matches(const element* e, const complexSelector& s);
bool matchesAny(const element* e, const selectorList& list);

} // namespace engine
