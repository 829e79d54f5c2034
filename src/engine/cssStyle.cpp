/*
 * Parses style-sheet and declaration text, indexes rules by property and resolves one element's
 * value for a property. parseStyleSheet strips comments, skips at-rules and emits one cssRule per
 * selector, with rising order numbers. styleSheet::assign groups the rules declaring each property
 * together with a key from each rule's rightmost part, so declaringFor can prefilter candidates.
 * computedProperty takes runtime styles first, then the inline style attribute, then the best
 * sheet rule by specificity, sheet rank and order.
 */
#include "cssStyle.h"

#include <algorithm>

#include "engineDom.h"
#include "engineUtf.h"

namespace engine {

namespace {

bool isSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

std::u16string_view trim(std::u16string_view v) {
    while (!v.empty() && isSpace(v.front()))
        v.remove_prefix(1);
    while (!v.empty() && isSpace(v.back()))
        v.remove_suffix(1);
    return v;
}

} // namespace

// Each comment is replaced by spaces of the same length, so positions still line up with the
// input; an unclosed comment blanks everything to the end.
std::u16string withoutComments(std::u16string_view text) {
    std::u16string out(text);
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        if (out[i] == u'/' && out[i + 1] == u'*') {
            size_t end = out.find(u"*/", i + 2);
            size_t stop = end == std::u16string::npos ? out.size() : end + 2;
            for (size_t k = i; k < stop; ++k)
                out[k] = u' ';
            i = stop - 1;
        }
    }
    return out;
}

// Returns the index of the brace that closes the one at open, ignoring braces inside quotes, or
// npos when unbalanced. For "a { b { } }" from index 2 it returns the last brace.
size_t blockEnd(std::u16string_view text, size_t open) {
    int depth = 0;
    char16_t quote = 0;
    for (size_t i = open; i < text.size(); ++i) {
        char16_t c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == u'"' || c == u'\'')
            quote = c;
        else if (c == u'{')
            ++depth;
        else if (c == u'}' && --depth == 0)
            return i;
    }
    return std::u16string_view::npos;
}

namespace {

// The last declaration of the name in the style attribute wins. The result points into holder, so
// holder must outlive its use.
const std::u16string* inlineProperty(const element* e, std::string_view name, std::u16string& holder) {
    const std::u16string* style = getAttr(e, "style");
    if (!style) return nullptr;
    const std::u16string* found = nullptr;
    for (auto& d : parseDeclarations(*style))
        if (d.first == name) {
            holder = d.second;
            found = &holder;
        }
    return found;
}

} // namespace

void styleSheet::assign(std::vector<cssRule> rules) {
    rules_ = std::move(rules);
    index_.clear();
    byName_.clear();
    for (const cssRule& r : rules_) {
        // The last declaration of a property in a rule is the one that counts.
        for (size_t k = r.declarations.size(); k-- > 0;) {
            const declaration& d = r.declarations[k];
            bool seen = false;
            for (size_t j = k + 1; j < r.declarations.size(); ++j)
                seen |= r.declarations[j].first == d.first;
            if (seen) continue;
            // byName_ maps each property name to its slot in index_, and new names are appended.
            // The stored pointers point into rules_, which stays unchanged until the next assign.
            auto [named, added] = byName_.try_emplace(d.first, index_.size());
            if (added) index_.push_back({d.first, {}});
            auto it = index_.begin() + long(named->second);
            it->rules.emplace_back(&r, &d.second);
            // What the rightmost part asks for first: an id, else a class, else a tag.
            const compoundSelector* last = r.selector.parts.empty() ? nullptr : &r.selector.parts.back();
            // Each declaring rule adds one key: an id, else a class, else a tag. A rightmost part
            // with none of these, such as "*" or "[type]", marks the property as possibly applying
            // to any element.
            if (last && !last->ids.empty())
                it->ids.push_back(last->ids.front());
            else if (last && !last->classes.empty())
                it->classes.push_back(last->classes.front());
            else if (last && !last->tag.empty() && last->tag != "*")
                it->tags.push_back(last->tag);
            else if (last)
                it->anyElement = true;
        }
    }
}

const styleSheet::propertyRules* styleSheet::find(std::string_view property) const {
    auto it = byName_.find(property);
    return it == byName_.end() ? nullptr : &index_[it->second];
}

// Returns all of the property's rules as soon as any one key fits the element, or none. It is only
// a prefilter; computedProperty still matches each rule.
const styleSheet::declared& styleSheet::declaringFor(const propertyRules* p, const element* e) {
    static const declared none;
    if (!p) return none;
    if (p->anyElement || std::find(p->tags.begin(), p->tags.end(), e->tag) != p->tags.end()) return p->rules;
    if (!p->ids.empty())
        if (const std::u16string* id = getAttr(e, "id"))
            if (std::find(p->ids.begin(), p->ids.end(), *id) != p->ids.end()) return p->rules;
    const std::u16string* cls = p->classes.empty() ? nullptr : getAttr(e, "class");
    for (size_t i = 0, n = cls ? cls->size() : 0; i < n;) {
        while (i < n && isSpace((*cls)[i]))
            ++i;
        size_t start = i;
        while (i < n && !isSpace((*cls)[i]))
            ++i;
        std::u16string_view word = std::u16string_view(*cls).substr(start, i - start);
        if (!word.empty() && std::find(p->classes.begin(), p->classes.end(), word) != p->classes.end())
            return p->rules;
    }
    return none;
}

// Splits on semicolons outside quotes and parentheses, so "background:url(a;b)" stays one
// declaration. Names are lower-cased, and "!important" and anything after it are dropped without
// raising priority.
std::vector<declaration> parseDeclarations(std::u16string_view text) {
    std::vector<declaration> out;
    std::u16string clean = withoutComments(text);
    std::u16string_view s = clean;
    size_t i = 0;
    while (i < s.size()) {
        size_t start = i;
        int paren = 0;
        char16_t quote = 0;
        for (; i < s.size(); ++i) {
            char16_t c = s[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'(') {
                ++paren;
            } else if (c == u')') {
                if (paren) --paren;
            } else if (c == u';' && !paren) {
                break;
            }
        }
        std::u16string_view decl = s.substr(start, i - start);
        if (i < s.size()) ++i;
        size_t colon = decl.find(u':');
        // A piece without a colon, or with an empty name, is skipped.
        if (colon == std::u16string_view::npos) continue;
        std::u16string_view name = trim(decl.substr(0, colon));
        std::u16string_view value = trim(decl.substr(colon + 1));
        size_t imp = value.find(u"!important");
        if (imp != std::u16string_view::npos) value = trim(value.substr(0, imp));
        if (name.empty()) continue;
        out.emplace_back(lowerAscii(utf16ToUtf8(name)), std::u16string(value));
    }
    return out;
}

// Collects each url( ... ) argument in order and removes matching quotes; scanning stops at a url(
// with no closing parenthesis.
std::vector<std::u16string> cssUrls(std::u16string_view text) {
    std::vector<std::u16string> out;
    size_t i = 0;
    while ((i = text.find(u"url(", i)) != std::u16string_view::npos) {
        size_t end = text.find(u')', i + 4);
        if (end == std::u16string_view::npos) break;
        std::u16string_view u = trim(text.substr(i + 4, end - i - 4));
        if (u.size() >= 2 && (u.front() == u'"' || u.front() == u'\'') && u.back() == u.front())
            u = u.substr(1, u.size() - 2);
        if (!u.empty()) out.emplace_back(u);
        i = end + 1;
    }
    return out;
}

std::vector<cssRule> parseStyleSheet(std::u16string_view text, int firstOrder,
                                     std::vector<std::u16string>* urls) {
    std::vector<cssRule> out;
    if (urls) {
        auto found = cssUrls(text);
        urls->insert(urls->end(), found.begin(), found.end());
    }
    std::u16string clean = withoutComments(text);
    std::u16string_view s = clean;
    int order = firstOrder;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isSpace(s[i]))
            ++i;
        if (i >= s.size()) break;
        // An at-rule with a block is skipped whole; any other at-rule is skipped up to its
        // semicolon. None of their content becomes rules.
        if (s[i] == u'@') {
            size_t semi = s.find(u';', i), brace = s.find(u'{', i);
            if (brace != std::u16string_view::npos && (semi == std::u16string_view::npos || brace < semi)) {
                size_t end = blockEnd(s, brace);
                i = end == std::u16string_view::npos ? s.size() : end + 1;
            } else {
                i = semi == std::u16string_view::npos ? s.size() : semi + 1;
            }
            continue;
        }
        size_t brace = s.find(u'{', i);
        if (brace == std::u16string_view::npos) break;
        size_t end = blockEnd(s, brace);
        // An unclosed block takes the rest of the text as its body.
        if (end == std::u16string_view::npos) end = s.size();
        std::u16string_view selectorText = trim(s.substr(i, brace - i));
        std::u16string_view body = s.substr(brace + 1, end > brace ? end - brace - 1 : 0);
        i = end < s.size() ? end + 1 : s.size();
        selectorList list;
        if (!parseSelectors(selectorText, list)) continue; // a rule we cannot read styles nothing
        auto decls = parseDeclarations(body);
        for (auto& sel : list)
            out.push_back({sel, decls, order++});
    }
    return out;
}

// Looks up the property once in the default sheet and the document's sheet, so one instance can
// serve computedProperty for many elements.
propertyInSheets::propertyInSheets(std::string_view property, const document* d)
    : name(property), inDefault(defaultSheet().find(property)),
      inDocument(d ? d->sheet.find(property) : nullptr) {}

std::u16string computedProperty(const element* e, std::string_view name) {
    return computedProperty(e, propertyInSheets(name, docOf(e)));
}

std::u16string computedProperty(const element* e, const propertyInSheets& rules) {
    std::string_view name = rules.name;
    const auto& runtimeStyles = e->peek().runtimeStyles;
    // Runtime styles are searched from the end, so the latest setting of a name wins over inline
    // and sheet values.
    for (size_t k = runtimeStyles.size(); k-- > 0;)
        if (runtimeStyles[k].first == name) return runtimeStyles[k].second;
    std::u16string holder;
    if (const std::u16string* v = inlineProperty(e, name, holder)) return *v;

    const std::u16string* best = nullptr;
    int bestWeight = -1, bestRank = -1, bestOrder = -1;
    // A candidate wins on higher specificity, then on the document sheet over the default, then on
    // later order. The cheap comparison runs before matches(), so a rule that could not win is
    // never matched. For example, a document ".x" rule (100) beats a default "p" rule (1).
    auto consider = [&](const styleSheet::propertyRules* property, int rank) {
        for (auto& [rule, v] : styleSheet::declaringFor(property, e)) {
            const cssRule& r = *rule;
            int weight = r.selector.specificity;
            if (weight < bestWeight ||
                (weight == bestWeight && (rank < bestRank || (rank == bestRank && r.order < bestOrder))))
                continue;
            if (!matches(e, r.selector)) continue;
            best = v;
            bestWeight = weight;
            bestRank = rank;
            bestOrder = r.order;
        }
    };
    consider(rules.inDefault, 0);
    consider(rules.inDocument, 1);
    // An empty string means nothing declares the property for this element.
    return best ? *best : std::u16string();
}

// Unwraps "selector( li.a )" to "li.a"; any other value is returned trimmed.
std::u16string selectorArgument(std::u16string_view value) {
    std::u16string_view v = trim(value);
    if (v.substr(0, 9) == u"selector(" && v.back() == u')')
        return std::u16string(trim(v.substr(9, v.size() - 10)));
    return std::u16string(v);
}

} // namespace engine
