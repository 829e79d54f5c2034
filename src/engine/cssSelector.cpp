/*
 * Parses CSS selector text into lists of complex selectors and tests elements against them.
 * selectorParser walks the text once with a cursor, building compound parts joined by descendant
 * or child combinators. It also computes a specificity for each complex selector. Matching starts
 * with the rightmost part on the element and walks up through its ancestors. parseSelectors clears
 * the output on any parse failure, so callers get either the full list or nothing.
 */
#include "cssSelector.h"

#include "engineDom.h"
#include "engineUtf.h"

namespace engine {

namespace {

bool isSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// These characters end an identifier. A backslash escapes the next character, so "a\.b" reads as
// one identifier.
bool isDelimiter(char16_t c) {
    switch (c) {
    case u'.':
    case u'#':
    case u'[':
    case u']':
    case u':':
    case u',':
    case u'>':
    case u'+':
    case u'~':
    case u'(':
    case u')':
    case u'\'':
    case u'"':
    case u'*':
    case u'=':
    case u'{':
    case u'}':
    case u';':
    case u'^':
    case u'$':
    case u'|':
        return true;
    default:
        return isSpace(c);
    }
}

struct pseudoState {
    const char16_t* name;
    unsigned bits;
};

const pseudoState kPseudo[] = {
    {u"current", STATE_CURRENT},   {u"checked", STATE_CHECKED},     {u"disabled", STATE_DISABLED},
    {u"focus", STATE_FOCUS},       {u"active", STATE_ACTIVE},       {u"hover", STATE_HOVER},
    {u"expanded", STATE_EXPANDED}, {u"collapsed", STATE_COLLAPSED}, {u"popup", STATE_POPUP},
};

class selectorParser {
  public:
    explicit selectorParser(std::u16string_view s) : s_(s) {}

    // Reads comma-separated complex selectors. Empty text or a trailing comma fails, because each
    // complex selector needs at least one compound.
    bool parseList(selectorList& out) {
        out.clear();
        while (true) {
            skipSpace();
            complexSelector cs;
            if (!parseComplex(cs)) return false;
            out.push_back(std::move(cs));
            skipSpace();
            if (i_ >= s_.size()) return true;
            if (s_[i_] != u',') return false;
            ++i_;
        }
    }

  private:
    void skipSpace() {
        while (i_ < s_.size() && isSpace(s_[i_]))
            ++i_;
    }

    bool parseComplex(complexSelector& cs) {
        compoundSelector c;
        if (!parseCompound(c)) return false;
        cs.parts.push_back(std::move(c));
        while (true) {
            size_t before = i_;
            skipSpace();
            // Whitespace alone means descendant. Without whitespace, only '>' or ',' may follow a
            // compound, so text like "div*" or "a)" is rejected.
            bool hadSpace = i_ > before;
            if (i_ >= s_.size() || s_[i_] == u',') break;
            char comb = ' ';
            if (s_[i_] == u'>') {
                comb = '>';
                ++i_;
                skipSpace();
            } else if (!hadSpace) {
                return false;
            }
            compoundSelector next;
            if (!parseCompound(next)) return false;
            cs.combinators.push_back(comb);
            cs.parts.push_back(std::move(next));
        }
        // Packs the counts into one number, e.g. "div#m .x:hover" has 1 id, 2 others (class and
        // state) and 1 tag, giving 10201. A count above 99 spills into the next field.
        int ids = 0, others = 0, tags = 0;
        for (auto& p : cs.parts) {
            ids += int(p.ids.size());
            others += int(p.classes.size() + p.attrs.size()) + __builtin_popcount(p.states) + p.firstChild +
                      p.lastChild;
            tags += !p.tag.empty() && p.tag != "*";
        }
        cs.specificity = ids * 10000 + others * 100 + tags;
        return true;
    }

    bool readIdent(std::u16string& out) {
        out.clear();
        while (i_ < s_.size()) {
            char16_t c = s_[i_];
            // A backslash at the very end of the text is kept as an ordinary character.
            if (c == u'\\' && i_ + 1 < s_.size()) {
                out.push_back(s_[i_ + 1]);
                i_ += 2;
                continue;
            }
            if (isDelimiter(c)) break;
            out.push_back(c);
            ++i_;
        }
        return !out.empty();
    }

    bool parseCompound(compoundSelector& c) {
        bool any = false;
        std::u16string ident;
        // A compound may start with '*', a tag name, or neither when it begins with '#', '.', '['
        // or ':', but it must contain at least one item.
        if (i_ < s_.size() && s_[i_] == u'*') {
            c.tag = "*";
            ++i_;
            any = true;
        } else if (i_ < s_.size() && !isDelimiter(s_[i_])) {
            readIdent(ident);
            c.tag = lowerAscii(utf16ToUtf8(ident));
            any = true;
        }
        while (i_ < s_.size()) {
            char16_t ch = s_[i_];
            if (ch == u'#' || ch == u'.') {
                ++i_;
                // A '#' or '.' must be followed by an identifier, so "div." fails.
                if (!readIdent(ident)) return false;
                (ch == u'#' ? c.ids : c.classes).push_back(ident);
            } else if (ch == u'[') {
                ++i_;
                if (!parseAttr(c)) return false;
            } else if (ch == u':') {
                ++i_;
                if (!readIdent(ident)) return false;
                std::string name = lowerAscii(utf16ToUtf8(ident));
                if (name == "first-child") {
                    c.firstChild = true;
                } else if (name == "last-child") {
                    c.lastChild = true;
                } else {
                    bool found = false;
                    // The name is compared both as written and lower-cased, so ":Hover" works. An
                    // unknown pseudo-class such as ":nth-child(2)" makes the whole list fail.
                    for (auto& p : kPseudo)
                        if (ident == p.name || asciiToUtf16(name) == p.name) {
                            c.states |= p.bits;
                            found = true;
                        }
                    if (!found) return false;
                }
            } else {
                break;
            }
            any = true;
        }
        return any;
    }

    bool parseAttr(compoundSelector& c) {
        skipSpace();
        attrTest t;
        std::u16string name;
        if (!readIdent(name)) return false;
        t.name = lowerAscii(utf16ToUtf8(name));
        skipSpace();
        // A bare "[name]" only tests that the attribute is present; op stays 0.
        if (i_ < s_.size() && s_[i_] == u']') {
            ++i_;
            c.attrs.push_back(std::move(t));
            return true;
        }
        if (i_ >= s_.size()) return false;
        char16_t op = s_[i_];
        if (op == u'=') {
            t.op = '=';
            ++i_;
        } else if ((op == u'~' || op == u'^' || op == u'$' || op == u'*') && i_ + 1 < s_.size() &&
                   s_[i_ + 1] == u'=') {
            t.op = char(op);
            i_ += 2;
        } else {
            // Any other operator, such as "|=", fails the parse.
            return false;
        }
        skipSpace();
        // A quoted value runs to the matching quote, with backslash escapes, and a missing closing
        // quote fails. An unquoted value runs to ']' and loses trailing blanks.
        if (i_ < s_.size() && (s_[i_] == u'"' || s_[i_] == u'\'')) {
            char16_t q = s_[i_++];
            while (i_ < s_.size() && s_[i_] != q) {
                if (s_[i_] == u'\\' && i_ + 1 < s_.size()) ++i_;
                t.value.push_back(s_[i_++]);
            }
            if (i_ >= s_.size()) return false;
            ++i_;
            skipSpace();
        } else {
            while (i_ < s_.size() && s_[i_] != u']') {
                if (s_[i_] == u'\\' && i_ + 1 < s_.size()) ++i_;
                t.value.push_back(s_[i_++]);
            }
            while (!t.value.empty() && isSpace(t.value.back()))
                t.value.pop_back();
        }
        if (i_ >= s_.size() || s_[i_] != u']') return false;
        ++i_;
        c.attrs.push_back(std::move(t));
        return true;
    }

    std::u16string_view s_;
    size_t i_ = 0;
};

// Splits the list on whitespace and looks for an exactly equal word, as the ~= test needs; an
// empty word never matches.
bool wordIn(std::u16string_view list, std::u16string_view word) {
    size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && isSpace(list[i]))
            ++i;
        size_t s = i;
        while (i < list.size() && !isSpace(list[i]))
            ++i;
        if (i > s && list.substr(s, i - s) == word) return true;
    }
    return false;
}

bool attrMatches(const element* e, const attrTest& t) {
    const std::u16string* v = getAttr(e, t.name);
    if (!v) return false;
    std::u16string_view val = *v;
    switch (t.op) {
    case 0:
        return true;
    case '=':
        return val == t.value;
    case '~':
        return wordIn(val, t.value);
    case '^':
        // The prefix, suffix and substring tests never match an empty test value, so [href^=""]
        // matches nothing.
        return !t.value.empty() && val.substr(0, t.value.size()) == t.value;
    case '$':
        return !t.value.empty() && val.size() >= t.value.size() &&
               val.substr(val.size() - t.value.size()) == t.value;
    case '*':
        return !t.value.empty() && val.find(t.value) != std::u16string_view::npos;
    }
    return false;
}

bool compoundMatches(const element* e, const compoundSelector& c) {
    // Null and text nodes never match.
    if (!e || e->isText()) return false;
    if (!c.tag.empty() && c.tag != "*" && c.tag != e->tag) return false;
    for (auto& id : c.ids)
        if (!attrIs(e, "id", id)) return false;
    for (auto& cls : c.classes)
        if (!hasClass(e, cls)) return false;
    for (auto& a : c.attrs)
        if (!attrMatches(e, a)) return false;
    if (c.states) {
        UINT s = e->state;
        // isDisabled can supply STATE_DISABLED when the element's own state bit is clear.
        if ((c.states & STATE_DISABLED) && isDisabled(e)) s |= STATE_DISABLED;
        if ((s & c.states) != c.states) return false;
    }
    // A parentless element matches neither :first-child nor :last-child. What counts as a child is
    // left to nthChild, elementIndex and childCount.
    if (c.firstChild && (!e->parent || nthChild(e->parent, 0) != e)) return false;
    if (c.lastChild && (!e->parent || elementIndex(e) + 1 != childCount(e->parent))) return false;
    return true;
}

// parts[0..k] must match with parts[k] on e.
bool matchFrom(const element* e, const complexSelector& s, size_t k) {
    // '>' requires the parent to match the previous part. A descendant combinator tries each
    // ancestor in turn, recursing for the remaining parts, so for "ul li" on an li every ancestor
    // is tried until one is a ul.
    if (!compoundMatches(e, s.parts[k])) return false;
    if (k == 0) return true;
    char comb = s.combinators[k - 1];
    if (comb == '>') return e->parent && matchFrom(e->parent, s, k - 1);
    for (const element* a = e->parent; a; a = a->parent)
        if (matchFrom(a, s, k - 1)) return true;
    return false;
}

} // namespace

bool parseSelectors(std::u16string_view text, selectorList& out) {
    selectorParser p(text);
    if (!p.parseList(out)) {
        out.clear();
        return false;
    }
    return true;
}

bool parseSelectors(std::string_view text, selectorList& out) {
    return parseSelectors(utf8ToUtf16(text), out);
}

bool matches(const element* e, const complexSelector& s) {
    // A selector with no parts matches nothing.
    return !s.parts.empty() && matchFrom(e, s, s.parts.size() - 1);
}

bool matchesAny(const element* e, const selectorList& list) {
    for (auto& s : list)
        if (matches(e, s)) return true;
    return false;
}

} // namespace engine
