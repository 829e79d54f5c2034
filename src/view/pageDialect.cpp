/*
 * Translates the engine's style dialect into browser CSS. translateSheet removes comments and
 * passes the text to translateRules, which walks the top-level rules: each head goes through
 * translateSelectors and each body through translateDeclarations, while @font-face and @media are
 * kept and other at-rules dropped. translateDeclarations splits a body at top-level semicolons,
 * and translateDeclaration rewrites each one, mapping url(...) through the caller's urlMapper. A
 * rule whose declarations all vanish is left out.
 */
#include "pageDialect.h"

#include <cctype>

#include "cssStyle.h"
#include "utf.h"

namespace view {

namespace {

struct stateName {
    UINT bit;
    const char* name;
};
// stateNames lists set bits in this table's order.
const stateName kStates[] = {
    {STATE_HOVER, "hover"},       {STATE_ACTIVE, "active"},     {STATE_FOCUS, "focus"},
    {STATE_CURRENT, "current"},   {STATE_CHECKED, "checked"},   {STATE_DISABLED, "disabled"},
    {STATE_READONLY, "readonly"}, {STATE_EXPANDED, "expanded"}, {STATE_COLLAPSED, "collapsed"},
    {STATE_POPUP, "popup"},
};

// Pseudo-classes that name an engine state; the browser keeps :hover and :active of its own, since the
// view never tells the engine where the mouse is.
const char* statePseudo(std::string_view name) {
    // disabled is missing because translateSelectors gives it its own form, and hover and active
    // stay browser pseudo-classes.
    for (const char* s : {"current", "checked", "focus", "readonly", "expanded", "collapsed", "popup"})
        if (name == s) return s;
    return nullptr;
}

// Properties that bind behaviours, menus and drag and drop: the engine's alone.
bool engineOnly(std::string_view name) {
    for (const char* p : {"behavior", "context-menu", "drag", "drop", "drop-accept", "popup-position",
                          "popup-anchor-reference-point", "hit-margin", "prototype", "accept-drop"})
        if (name == p) return true;
    return false;
}

// Bytes of 0x80 and above count, so a UTF-8 name stays one identifier.
bool identChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// Quotes and backslashes are escaped and line breaks dropped, so a value cannot end the string
// early: a"b becomes "a\"b".
std::string quoted(std::string_view v) {
    std::string out = "\"";
    for (char c : v) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n' || c == '\r') continue;
        out += c;
    }
    return out + "\"";
}

// Splits at `sep` outside quotes and parentheses.
std::vector<std::string_view> splitTop(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    int paren = 0;
    char quote = 0;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (quote) {
            // An escaped character, a quote included, is skipped so it cannot end the string.
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            ++paren;
        } else if (c == ')') {
            if (paren) --paren;
        } else if (c == sep && !paren) {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    // The text after the last separator is always a piece, so empty input gives one empty piece
    // and color:red;x:url(a;b) gives two.
    out.push_back(s.substr(start));
    return out;
}

// url(...) references in a value become the window's resource URLs.
std::string mapUrls(std::string_view value, const urlMapper& url) {
    std::string out;
    size_t i = 0;
    while (i < value.size()) {
        size_t at = value.find("url(", i);
        if (at == std::string_view::npos) {
            out += value.substr(i);
            break;
        }
        out += value.substr(i, at - i);
        size_t end = value.find(')', at + 4);
        if (end == std::string_view::npos) break;
        std::string_view u = trim(value.substr(at + 4, end - at - 4));
        // Surrounding quotes are stripped so the mapper sees the bare reference; its answer is
        // quoted again through quoted.
        if (u.size() >= 2 && (u.front() == '"' || u.front() == '\'') && u.back() == u.front())
            u = u.substr(1, u.size() - 2);
        out += "url(" + quoted(url(platform::utf8ToUtf16(u))) + ")";
        i = end + 1;
    }
    return out;
}

// Replaces whole words of a value.
std::string replaceWord(std::string_view value, std::string_view word, std::string_view with) {
    std::string out;
    size_t i = 0;
    while (i < value.size()) {
        size_t at = value.find(word, i);
        if (at == std::string_view::npos) {
            out += value.substr(i);
            break;
        }
        // A match counts only with no identifier character on either side: max-intrinsic alone is
        // replaced, but inside x-max-intrinsic it is not, because '-' is an identifier character.
        bool whole = (at == 0 || !identChar(value[at - 1])) &&
                     (at + word.size() == value.size() || !identChar(value[at + word.size()]));
        out += value.substr(i, at - i);
        out += whole ? with : word;
        i = at + word.size();
    }
    return out;
}

// A flex unit: "*", "2*", "100%%"; gives its weight.
bool flexUnit(std::string_view v, std::string& weight) {
    if (v == "*") {
        weight = "1";
        return true;
    }
    // Digits and dots come first: "2*" gives 2, "100%%" gives 1 and "50%%" gives 0.50, while
    // "10px" is not a flex unit.
    size_t n = 0;
    while (n < v.size() && (std::isdigit(static_cast<unsigned char>(v[n])) || v[n] == '.'))
        ++n;
    if (n == 0) return false;
    std::string_view rest = v.substr(n);
    if (rest == "*") {
        weight = std::string(v.substr(0, n));
        return true;
    }
    if (rest == "%%") {
        weight = std::string(v.substr(0, n));
        weight = weight == "100" ? "1" : "0." + std::string(v.substr(0, n)); // a share of the free space
        return true;
    }
    return false;
}

// important is only tested for emptiness; the text written is always " !important".
void declare(std::string& out, std::string_view name, std::string_view value, std::string_view important) {
    out += name;
    out += ':';
    out += value;
    if (!important.empty()) out += " !important";
    out += ';';
}

void translateDeclaration(std::string& out, std::string_view name, std::string_view value,
                          const urlMapper& url) {
    // !important is cut off first so the comparisons below see the bare value, and engine-only
    // names are dropped whole. The url and intrinsic-size rewrites apply to every property kept;
    // flow, foreground-, outline and flex sizes return early, so dip becomes px only for
    // declarations that reach the end.
    std::string important;
    size_t imp = value.find("!important");
    if (imp != std::string_view::npos) {
        important = "!important";
        value = trim(value.substr(0, imp));
    }
    if (engineOnly(name)) return;
    std::string v = mapUrls(value, url);
    v = replaceWord(v, "max-intrinsic", "max-content");
    v = replaceWord(v, "min-intrinsic", "min-content");
    // The engine lays an element's content out by its flow whatever its display; the browser has one
    // property for both. The flow's layout is kept in --fdk-flow too, so that a display of block or
    // inline-block (the program shows a hidden row again, say) keeps the flow the element has.
    if (name == "flow") {
        std::string f = lower(trim(v));
        const char* layout = f == "horizontal"                         ? "flex;flex-direction:row"
                             : f == "vertical"                         ? "flex;flex-direction:column"
                             : f == "horizontal-flow" || f == "h-flow" ? "flex;flex-flow:row wrap"
                             : f == "vertical-flow" || f == "v-flow"   ? "flex;flex-flow:column wrap"
                             : f == "stack"                            ? "grid"
                                                                       : nullptr;
        // Any other flow value writes nothing.
        if (!layout) return;
        declare(out, "display", layout, important);
        declare(out, "--fdk-flow", f == "stack" ? "grid" : "flex", important);
        return;
    }
    if (name == "display") {
        std::string d = lower(trim(v));
        // With flow: vertical, display: block gives block flex through --fdk-flow, so the column
        // layout survives; with no flow, it falls back to block flow.
        if (d == "block") v = "block var(--fdk-flow,flow)";
        if (d == "inline-block") v = "inline var(--fdk-flow,flow-root)";
    }
    // foreground-image becomes background-image without repeating; foreground-position becomes
    // background-position.
    if (name.substr(0, 11) == "foreground-") {
        std::string bg = "background-" + std::string(name.substr(11));
        declare(out, bg, v, important);
        if (name == "foreground-image") declare(out, "background-repeat", "no-repeat", important);
        return;
    }
    if (name == "outline" || name == "outline-style") {
        // Browsers have no glow outline style, so it becomes solid.
        declare(out, name, replaceWord(v, "glow", "solid"), important);
        return;
    }
    std::string weight;
    // width: 2* gives flex:2 1 0;min-width:0, so the element takes free space by weight and may
    // shrink below its content.
    if ((name == "width" || name == "height") && flexUnit(std::string(trim(v)), weight)) {
        declare(out, "flex", weight + " 1 0", important);
        declare(out, name == "width" ? "min-width" : "min-height", "0", important);
        return;
    }
    v = replaceWord(v, "dip", "px");
    declare(out, name, v, important);
}

} // namespace

std::string browserTag(std::string_view engineTag) {
    // input, textarea and img keep their names; any other tag is lowercased and prefixed, and
    // characters that are not identifier characters become '_': Widget gives fdk-widget, a:b gives
    // fdk-a_b.
    std::string t = lower(engineTag);
    if (t == "input" || t == "textarea" || t == "img") return t;
    std::string out = "fdk-";
    for (char c : t)
        out += identChar(c) ? c : '_';
    return out;
}

std::vector<const char*> stateNames(UINT bits) {
    std::vector<const char*> out;
    for (const stateName& s : kStates)
        if (bits & s.bit) out.push_back(s.name);
    return out;
}

std::string translateSelectors(std::string_view sel) {
    std::string out;
    // An identifier here is a tag name. This is true at the start and after a combinator, comma or
    // '(', and false after any other part of a compound: .x option becomes .x fdk-option.
    bool typePosition = true; // at the start of a compound selector
    size_t i = 0;
    while (i < sel.size()) {
        char c = sel[i];
        if (c == '[') {
            size_t end = i + 1;
            char quote = 0;
            for (; end < sel.size(); ++end) {
                if (quote) {
                    if (sel[end] == quote) quote = 0;
                } else if (sel[end] == '"' || sel[end] == '\'') {
                    quote = sel[end];
                } else if (sel[end] == ']') {
                    break;
                }
            }
            std::string_view inner = sel.substr(i + 1, end - i - 1);
            // The operator starts at the first of =~|^$* and runs through the next '='. The value
            // is unquoted and then quoted again: [type=button] becomes [type="button"], and
            // [lang|='en'] becomes [lang|="en"].
            size_t op = inner.find_first_of("=~|^$*");
            if (op == std::string_view::npos) {
                out += "[" + std::string(trim(inner)) + "]";
            } else {
                size_t eq = inner.find('=', op);
                std::string_view name = trim(inner.substr(0, op));
                std::string_view how = inner.substr(op, eq == std::string_view::npos ? 1 : eq - op + 1);
                std::string_view value = trim(inner.substr(eq == std::string_view::npos ? op + 1 : eq + 1));
                if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                    value.back() == value.front())
                    value = value.substr(1, value.size() - 2);
                out += "[" + std::string(name) + std::string(how) + quoted(value) + "]";
            }
            i = end + 1;
            typePosition = false;
            continue;
        }
        if (c == ':') {
            // A pseudo-element after '::' is copied with its name lowercased.
            bool element = i + 1 < sel.size() && sel[i + 1] == ':';
            size_t start = i + (element ? 2 : 1), end = start;
            while (end < sel.size() && identChar(sel[end]))
                ++end;
            std::string name = lower(sel.substr(start, end - start));
            std::string args;
            if (end < sel.size() && sel[end] == '(') {
                size_t close = end + 1;
                int depth = 1;
                for (; close < sel.size() && depth; ++close) {
                    if (sel[close] == '(') ++depth;
                    if (sel[close] == ')') --depth;
                }
                // close ends one past the matching ')', so inner leaves out both parentheses. The
                // arguments of not, is, where and has are selectors and are translated too:
                // :not(option:current) gives :not(fdk-option[st-current]).
                std::string_view inner = sel.substr(end + 1, close - end - 2);
                bool selectorArgs = name == "not" || name == "is" || name == "where" || name == "has";
                args = "(" + (selectorArgs ? translateSelectors(inner) : std::string(inner)) + ")";
                end = close;
            }
            // :disabled matches the disabled element and everything inside it. The other engine
            // states become a plain attribute test, and any other pseudo-class is copied as it is.
            if (element)
                out += "::" + name + args;
            else if (name == "disabled")
                out += ":is([st-disabled],[st-disabled] *)";
            else if (const char* st = statePseudo(name))
                out += "[st-" + std::string(st) + "]";
            else
                out += ":" + name + args;
            i = end;
            typePosition = false;
            continue;
        }
        if (c == '#' || c == '.') {
            size_t end = i + 1;
            while (end < sel.size() && (identChar(sel[end]) || sel[end] == '\\'))
                ++end;
            out += sel.substr(i, end - i);
            i = end;
            typePosition = false;
            continue;
        }
        if (identChar(c) && typePosition) {
            size_t end = i;
            while (end < sel.size() && identChar(sel[end]))
                ++end;
            out += browserTag(sel.substr(i, end - i));
            i = end;
            typePosition = false;
            continue;
        }
        if (c == '"' || c == '\'') { // a stray string: copied whole
            size_t end = sel.find(c, i + 1);
            end = end == std::string_view::npos ? sel.size() : end + 1;
            out += sel.substr(i, end - i);
            i = end;
            continue;
        }
        // Whitespace, combinators, commas and '(' start a new compound, so the next identifier is
        // a tag; '*' is the type itself, so an identifier right after it is not.
        typePosition = c == ' ' || c == '>' || c == '+' || c == '~' || c == ',' || c == '\t' || c == '\n' ||
                       c == '(' || c == '*';
        if (c == '*') typePosition = false;
        out += c;
        ++i;
    }
    return out;
}

std::string translateDeclarations(std::u16string_view declarations, const urlMapper& url) {
    // Comments are removed before splitting. Pieces with no colon, no name or no value are
    // skipped, and names are lowercased before translateDeclaration compares them.
    std::string text = platform::utf16ToUtf8(engine::withoutComments(declarations));
    std::string out;
    for (std::string_view d : splitTop(text, ';')) {
        size_t colon = d.find(':');
        if (colon == std::string_view::npos) continue;
        std::string name = lower(trim(d.substr(0, colon)));
        std::string_view value = trim(d.substr(colon + 1));
        if (name.empty() || value.empty()) continue;
        translateDeclaration(out, name, value, url);
    }
    return out;
}

namespace {

std::u16string_view trim16(std::u16string_view s) {
    while (!s.empty() &&
           (s.front() == u' ' || s.front() == u'\t' || s.front() == u'\n' || s.front() == u'\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == u' ' || s.back() == u'\t' || s.back() == u'\n' || s.back() == u'\r'))
        s.remove_suffix(1);
    return s;
}

// Rules and the at-rules kept (@font-face with its urls, @media with its rules); comments are gone.
void translateRules(std::string& out, std::u16string_view s, const urlMapper& url) {
    constexpr size_t npos = std::u16string_view::npos;
    size_t i = 0;
    while (i < s.size()) {
        // Trimming one character tests whether it is whitespace.
        while (i < s.size() && trim16(s.substr(i, 1)).empty())
            ++i;
        if (i >= s.size()) break;
        size_t brace = s.find(u'{', i);
        size_t semi = s.find(u';', i);
        if (s[i] == u'@' && (brace == npos || (semi != npos && semi < brace))) {
            i = semi == npos ? s.size() : semi + 1; // @import and the like: not followed
            continue;
        }
        if (brace == npos) break;
        // When blockEnd finds no closing brace, the block runs to the end of the text and nothing
        // after it is read.
        size_t close = engine::blockEnd(s, brace);
        size_t end = close == npos ? s.size() : close;
        std::u16string_view head = trim16(s.substr(i, brace - i));
        std::u16string_view body = s.substr(brace + 1, end - brace - 1);
        i = close == npos ? s.size() : close + 1;
        // @media keeps its head as written and translates its rules recursively; any other block
        // at-rule, such as @keyframes, is dropped with its whole body.
        if (!head.empty() && head[0] == u'@') {
            std::string at = lower(platform::utf16ToUtf8(head.substr(0, head.find_first_of(u" \t\n{"))));
            if (at == "@font-face") {
                out += "@font-face{" + translateDeclarations(body, url) + "}\n";
            } else if (at == "@media") {
                out += platform::utf16ToUtf8(head) + "{";
                translateRules(out, body, url);
                out += "}\n";
            }
            continue;
        }
        std::string decls = translateDeclarations(body, url);
        // A rule left with no declarations, for instance one with only engine-only properties, is
        // not written.
        if (decls.empty()) continue;
        out += translateSelectors(platform::utf16ToUtf8(head)) + "{" + decls + "}\n";
    }
}

} // namespace

std::string translateSheet(std::u16string_view css, const urlMapper& url) {
    // Comments go before the scan, so a brace or semicolon inside one cannot start or end a rule.
    std::u16string text = engine::withoutComments(css);
    std::string out;
    translateRules(out, text, url);
    return out;
}

} // namespace view
