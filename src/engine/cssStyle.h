// Style sheets and inline styles. The engine keeps the rules and looks up the properties it acts on
// (behavior, display, context-menu, drag, drop, drop-accept) and any property the program asks for.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cssSelector.h"

namespace engine {

struct element;
struct document;

using declaration = std::pair<std::string, std::u16string>; // lower-case name, trimmed value

struct cssRule {
    complexSelector selector;
    std::vector<declaration> declarations;
    int order = 0; // later rules win at equal specificity
};

// Rules with an index from a property to the rules that declare it (last declaration of each rule).
class styleSheet {
  public:
    using declared = std::vector<std::pair<const cssRule*, const std::u16string*>>;

    styleSheet() = default;
    styleSheet(const styleSheet&) = delete; // the index points into the rules
    styleSheet& operator=(const styleSheet&) = delete;
    void assign(std::vector<cssRule> rules);
    void clear() { assign({}); }
    const std::vector<cssRule>& rules() const { return rules_; }

    // The rules that declare one property.
    struct propertyRules {
        std::string name;
        declared rules;
        bool anyElement = false; // a rule's rightmost part names no tag, id or class
        std::vector<std::string> tags;
        std::vector<std::u16string> ids, classes;
    };
    // Null when no rule declares the property.
    const propertyRules* find(std::string_view property) const;
    // The rules, or none when the rightmost part of no rule's selector can match the element by its
    // tag, id or classes: most elements of a page are told at once.
    static const declared& declaringFor(const propertyRules* property, const element* e);

  private:
    struct nameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };

    std::vector<cssRule> rules_;
    std::vector<propertyRules> index_;
    std::unordered_map<std::string, size_t, nameHash, std::equal_to<>> byName_; // into index_
};

// "name: value; ..." of a style attribute or a rule body.
std::vector<declaration> parseDeclarations(std::u16string_view text);
// Rules of a style sheet; at-rules (@font-face, @media ...) are skipped. Every url(...) of the text
// is added to urls when given.
std::vector<cssRule> parseStyleSheet(std::u16string_view text, int firstOrder,
                                     std::vector<std::u16string>* urls = nullptr);
// The text with its comments blanked out, so that positions stay the same.
std::u16string withoutComments(std::u16string_view text);
// The index of the '}' that closes the block opened at text[open] == '{' (quotes skipped), or npos.
size_t blockEnd(std::u16string_view text, size_t open);
// url(...) references of a text (a style attribute's).
std::vector<std::u16string> cssUrls(std::u16string_view text);

// The engine's own style sheet (skinBindings.cpp), below every document's rules.
const styleSheet& defaultSheet();

// One property's rules in the default sheet and in a document's, looked up once for the many elements
// of the document whose value is asked.
struct propertyInSheets {
    propertyInSheets(std::string_view name, const document* d);
    std::string_view name;
    const styleSheet::propertyRules* inDefault;
    const styleSheet::propertyRules* inDocument;
};

// The value of a property of an element: set by the program, else inline, else from the document's
// and the default sheet's rules. Empty when nothing sets it.
std::u16string computedProperty(const element* e, std::string_view name);
// The same for an element of the document the rules were looked up for.
std::u16string computedProperty(const element* e, const propertyInSheets& rules);
// The text of a "selector(...)" value, or the value itself.
std::u16string selectorArgument(std::u16string_view value);

} // namespace engine
