/*
 * A lenient HTML parser that builds element nodes from UTF-8 markup under a given container.
 * parseHtml converts the bytes to UTF-16 and runs a parser that scans for '<'. It skips comments,
 * doctypes and processing instructions, and reads start and end tags. Everything else gathers as
 * entity-decoded text, which becomes a text node before the next tag. A stack of open elements,
 * with the container at the bottom, receives each new node. Only nodes added straight to the
 * container go through appendNode, and each of them is passed to the callback when the next one is
 * added there or when the input ends.
 */
#include "htmlParser.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "engineDom.h"
#include "engineUtf.h"

namespace engine {

namespace {

struct namedEntity {
    const char* name;
    char16_t value;
};

// The entities pages use, and the common ones around them.
const namedEntity kEntities[] = {
    {"nbsp", 0xA0},     {"amp", '&'},      {"lt", '<'},        {"gt", '>'},        {"quot", '"'},
    {"apos", '\''},     {"copy", 0xA9},    {"reg", 0xAE},      {"laquo", 0xAB},    {"raquo", 0xBB},
    {"mdash", 0x2014},  {"ndash", 0x2013}, {"hellip", 0x2026}, {"times", 0xD7},    {"deg", 0xB0},
    {"plusmn", 0xB1},   {"middot", 0xB7},  {"bull", 0x2022},   {"trade", 0x2122},  {"euro", 0x20AC},
    {"shy", 0xAD},      {"ensp", 0x2002},  {"emsp", 0x2003},   {"thinsp", 0x2009}, {"lsquo", 0x2018},
    {"rsquo", 0x2019},  {"ldquo", 0x201C}, {"rdquo", 0x201D},  {"sect", 0xA7},     {"para", 0xB6},
    {"frac12", 0xBD},   {"larr", 0x2190},  {"rarr", 0x2192},   {"uarr", 0x2191},   {"darr", 0x2193},
    {"numero", 0x2116},
};

// Names that old pages write without the closing semicolon.
bool legacyWithoutSemicolon(std::string_view n) {
    // Only these names decode without ';': "&amp" and "&copy 2" are decoded, while "&hellip"
    // without ';' stays literal.
    return n == "amp" || n == "lt" || n == "gt" || n == "quot" || n == "nbsp" || n == "copy" || n == "reg";
}

bool isAsciiAlnum(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool isSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// Zero and values above U+10FFFF become U+FFFD, and values above U+FFFF become a surrogate pair:
// U+1F600 minus 0x10000 is 0xF600, giving D83D DE00.
void appendCodePoint(std::u16string& out, uint32_t c) {
    if (c == 0 || c > 0x10FFFF) c = 0xFFFD;
    if (c >= 0x10000) {
        c -= 0x10000;
        out.push_back(char16_t(0xD800 + (c >> 10)));
        out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(char16_t(c));
    }
}

// Reads a reference at s[i] == '&'; on success appends its text and moves i past it.
bool readReference(std::u16string_view s, size_t& i, std::u16string& out) {
    size_t j = i + 1;
    if (j < s.size() && s[j] == u'#') {
        ++j;
        bool hex = j < s.size() && (s[j] == u'x' || s[j] == u'X');
        if (hex) ++j;
        size_t start = j;
        uint32_t v = 0;
        while (j < s.size()) {
            char16_t c = s[j];
            uint32_t d;
            if (c >= u'0' && c <= u'9')
                d = c - u'0';
            else if (hex && c >= u'a' && c <= u'f')
                d = c - u'a' + 10;
            else if (hex && c >= u'A' && c <= u'F')
                d = c - u'A' + 10;
            else
                break;
            // Accumulation stops once v passes 0x10FFFF, so v stays within 32 bits however many
            // digits follow; the final value still exceeds 0x10FFFF and becomes U+FFFD, e.g.
            // "&#99999999;".
            if (v <= 0x10FFFF) v = v * (hex ? 16 : 10) + d;
            ++j;
        }
        // "&#;" and "&#x;" have no digits, so they are not references and stay as text.
        if (j == start) return false;
        // For numeric references the ';' is optional: "&#65A" gives "AA".
        if (j < s.size() && s[j] == u';') ++j;
        appendCodePoint(out, v);
        i = j;
        return true;
    }
    size_t start = j;
    // At most 10 characters are read. A longer name stops on a letter or digit rather than ';', so
    // it fails unless it is one of the legacy names.
    while (j < s.size() && isAsciiAlnum(s[j]) && j - start < 10)
        ++j;
    if (j == start) return false;
    std::string name;
    for (size_t k = start; k < j; ++k)
        name.push_back(char(s[k]));
    bool semicolon = j < s.size() && s[j] == u';';
    // An unknown or unterminated name fails, and the '&' is left as text.
    if (!semicolon && !legacyWithoutSemicolon(name)) return false;
    for (const auto& e : kEntities)
        if (name == e.name) {
            out.push_back(e.value);
            i = semicolon ? j + 1 : j;
            return true;
        }
    return false;
}

// Appends the text with its character references decoded.
void appendDecoded(std::u16string& out, std::u16string_view s) {
    // Without any '&' the whole text is appended in one step.
    size_t i = s.find(u'&');
    out.append(s.substr(0, i));
    if (i == std::u16string_view::npos) return;
    while (i < s.size()) {
        // When a reference fails, the text from that '&' up to the next '&' is appended as is:
        // "&foo &amp;" gives "&foo &".
        if (s[i] == u'&' && readReference(s, i, out)) continue;
        size_t next = s.find(u'&', i + 1);
        if (next == std::u16string_view::npos) next = s.size();
        out.append(s.substr(i, next - i));
        i = next;
    }
}

bool isVoid(std::string_view t) {
    static const char* const kVoid[] = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                        "input", "link", "meta", "param", "source", "track", "wbr"};
    for (const char* v : kVoid)
        if (t == v) return true;
    return false;
}

// Content kept as text up to the element's own end tag.
enum class rawKind { none, raw, escapable };
// raw content is kept verbatim; escapable content has its entities decoded. Both kinds run to the
// element's own end tag.
rawKind rawContent(std::string_view t) {
    if (t == "script" || t == "style") return rawKind::raw;
    if (t == "plaintext" || t == "textarea" || t == "title") return rawKind::escapable;
    return rawKind::none;
}

class parser {
  public:
    parser(std::u16string text, element* container, const std::function<void(element*)>& done)
        : s_(std::move(text)), done_(done) {
        // The container is the bottom of open_, so nodes outside any tag go into it.
        open_.push_back(container);
    }

    void run() {
        // Each pass either reads a tag or a text run, and textRun always moves at least one unit,
        // so the loop ends.
        while (i_ < s_.size()) {
            if (s_[i_] == u'<' && tag()) continue;
            textRun();
        }
        flushText();
        // The last node added to the container is passed to the callback here.
        finishTopLevel();
    }

  private:
    element* current() { return open_.back(); }

    void flushText() {
        if (text_.empty()) return;
        // The swap hands text_ to the new node and leaves text_ empty for the next run.
        element* t = newText(u"");
        t->text.swap(text_);
        add(t);
    }

    // A new node goes last into the open element. Only the container can belong to a document:
    // what the parser made is told to nobody.
    void add(element* node) {
        element* parent = current();
        // When a node is added to the container, the previous top-level node can gain nothing
        // more, so it is passed out first. Deeper nodes are just linked to their parent.
        if (open_.size() == 1) {
            finishTopLevel(); // the parser is back in the container: the last node there is whole
            appendNode(parent, node);
            topLevel_ = node;
            return;
        }
        parent->nodes.push_back(node);
        node->parent = parent;
    }

    // Text up to the next '<' (a '<' that starts no tag is text too).
    void textRun() {
        size_t start = i_;
        if (s_[i_] == u'<') ++i_;
        // When there is no further '<', the run takes the rest of the input.
        i_ = std::min(s_.find(u'<', i_), s_.size());
        appendDecoded(text_, std::u16string_view(s_).substr(start, i_ - start));
    }

    bool startsWith(size_t at, std::u16string_view w) const {
        // The size check keeps substr from reading past the end; at must not exceed the size.
        return s_.size() - at >= w.size() && std::u16string_view(s_).substr(at, w.size()) == w;
    }

    static bool isNameStart(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

    // At '<'. Returns false when this '<' is plain text.
    bool tag() {
        // A comment runs to the next "-->"; without one it swallows the rest of the input.
        if (i_ + 1 < s_.size() && s_[i_ + 1] == u'!' && startsWith(i_, u"<!--")) {
            flushText();
            size_t end = s_.find(u"-->", i_ + 4);
            i_ = end == std::u16string::npos ? s_.size() : end + 3;
            return true;
        }
        // Other "<!" and "<?" constructs, such as a doctype, are skipped up to the next '>'.
        if (i_ + 1 < s_.size() && (s_[i_ + 1] == u'!' || s_[i_ + 1] == u'?')) {
            flushText();
            size_t end = s_.find(u'>', i_);
            i_ = end == std::u16string::npos ? s_.size() : end + 1;
            return true;
        }
        // An end tag needs a letter after "</"; "</ >" stays text.
        if (i_ + 2 < s_.size() && s_[i_ + 1] == u'/' && isNameStart(s_[i_ + 2])) {
            flushText();
            endTag();
            return true;
        }
        if (i_ + 1 < s_.size() && isNameStart(s_[i_ + 1])) {
            flushText();
            startTag();
            return true;
        }
        // A '<' that begins no tag, as in "a < b", is handed to textRun as text.
        return false;
    }

    // A tag name also ends where a class or id shorthand starts: "<div.options_main_div>".
    std::string readName(bool tagName = false) {
        // Stops at a blank, '>', '/', '=' or '<', and for tag names also at '.' or '#', so
        // "<div.options_main_div>" yields "div".
        size_t start = i_;
        while (i_ < s_.size() && !isSpace(s_[i_]) && s_[i_] != u'>' && s_[i_] != u'/' && s_[i_] != u'=' &&
               s_[i_] != u'<' && !(tagName && (s_[i_] == u'.' || s_[i_] == u'#')))
            ++i_;
        std::u16string_view name = std::u16string_view(s_).substr(start, i_ - start);
        // Names are ASCII on every page we make: those are copied unit by unit, any other converted.
        if (std::all_of(name.begin(), name.end(), [](char16_t c) { return c < 0x80; }))
            return std::string(name.begin(), name.end());
        return utf16ToUtf8(name);
    }

    void endTag() {
        i_ += 2;
        // End tag names are lower-cased, and whatever follows the name up to '>' is ignored.
        std::string name = lowerAscii(readName());
        size_t end = s_.find(u'>', i_);
        i_ = end == std::u16string::npos ? s_.size() : end + 1;
        // End tags of void elements, like "</br>", close nothing.
        if (isVoid(name)) return;
        // Close up to the nearest open element of that name; the container itself never closes.
        for (size_t k = open_.size(); k-- > 1;)
            if (open_[k]->tag == name) {
                open_.resize(k);
                return;
            }
    }

    void skipSpace() {
        while (i_ < s_.size() && isSpace(s_[i_]))
            ++i_;
    }

    // A shorthand token after '.' or '#': up to a blank, '>', "/>" or the next shorthand.
    std::u16string readShorthand() {
        // "<div.a.b#x>" yields the classes "a" and "b" and the id "x".
        size_t start = i_;
        while (i_ < s_.size() && !isSpace(s_[i_]) && s_[i_] != u'>' && s_[i_] != u'.' && s_[i_] != u'#' &&
               !(s_[i_] == u'/' && i_ + 1 < s_.size() && s_[i_ + 1] == u'>'))
            ++i_;
        return s_.substr(start, i_ - start);
    }

    // Returns true when the value ended the tag with "/>".
    bool readValue(std::u16string& value) {
        // A quoted value runs to the matching quote, even across '>' or '/'; an unterminated quote
        // takes the rest of the input.
        skipSpace();
        if (i_ < s_.size() && (s_[i_] == u'"' || s_[i_] == u'\'')) {
            char16_t q = s_[i_++];
            size_t end = s_.find(q, i_);
            if (end == std::u16string::npos) end = s_.size();
            value = decodeEntities(std::u16string_view(s_).substr(i_, end - i_));
            i_ = end < s_.size() ? end + 1 : end;
            return false;
        }
        // An unquoted value runs to a blank or '>'. A '/' right before the '>' self-closes the
        // tag: "src=a.png/>" gives "a.png" and "href=/>" gives an empty value. i_ is left on the
        // '>'.
        size_t start = i_;
        while (i_ < s_.size() && !isSpace(s_[i_]) && s_[i_] != u'>')
            ++i_;
        size_t stop = i_;
        bool selfClose = false;
        if (i_ < s_.size() && s_[i_] == u'>' && stop > start && s_[stop - 1] == u'/') {
            --stop;
            selfClose = true;
        }
        value = decodeEntities(std::u16string_view(s_).substr(start, stop - start));
        return selfClose;
    }

    void startTag() {
        ++i_;
        std::string tag = readName(true);
        // Tag names are lower-cased so that tag comparisons elsewhere can be exact.
        for (char& c : tag)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        element* e = new element(std::move(tag));
        // attrs_ is shared by all tags and cleared for each one.
        attrs_.clear();
        std::u16string explicitClass;
        bool hasExplicitClass = false;
        std::u16string shorthandClasses;
        bool selfClose = false;
        while (i_ < s_.size()) {
            skipSpace();
            if (i_ >= s_.size()) break;
            char16_t c = s_[i_];
            if (c == u'>') {
                ++i_;
                break;
            }
            // A '/' not followed by '>' is skipped.
            if (c == u'/') {
                ++i_;
                if (i_ < s_.size() && s_[i_] == u'>') {
                    ++i_;
                    selfClose = true;
                    break;
                }
                continue;
            }
            // i_ stays on the '<', so "<div <span>" ends the div tag and reads span as the next
            // one.
            if (c == u'<') break; // an unclosed tag: the next one starts here
            if (c == u'.') {
                ++i_;
                std::u16string cls = readShorthand();
                if (!cls.empty()) {
                    if (!shorthandClasses.empty()) shorthandClasses += u' ';
                    shorthandClasses += cls;
                }
                continue;
            }
            if (c == u'#') {
                ++i_;
                std::u16string id = readShorthand();
                if (!id.empty()) setAttribute("id", std::move(id));
                continue;
            }
            std::string name = readName();
            // Skipping one unit keeps the loop moving on a stray '=' or '/'.
            if (name.empty()) {
                ++i_; // a stray '=' or similar
                continue;
            }
            skipSpace();
            std::u16string value;
            bool closes = false;
            // An attribute without '=' gets an empty value, as "disabled" does.
            if (i_ < s_.size() && s_[i_] == u'=') {
                ++i_;
                closes = readValue(value);
                if (closes) ++i_; // the '>' after "/"
            }
            // Any case of "class" is held apart so the shorthand classes can be joined to it
            // afterwards.
            if (equalNoCase(name, "class")) {
                explicitClass = std::move(value);
                hasExplicitClass = true;
            } else {
                setAttribute(name, std::move(value));
            }
            if (closes) {
                selfClose = true;
                break;
            }
        }
        // The explicit class comes first, then the shorthand ones: <div.b class="a"> gives
        // class="a b". Set here, class always ends up as the last attribute.
        if (hasExplicitClass || !shorthandClasses.empty()) {
            std::u16string cls = std::move(explicitClass);
            if (!shorthandClasses.empty()) {
                if (!cls.empty()) cls += u' ';
                cls += shorthandClasses;
            }
            setAttribute("class", std::move(cls));
        }
        // The attributes go in at once, in the order they were first written.
        e->attrs.assign(std::make_move_iterator(attrs_.begin()), std::make_move_iterator(attrs_.end()));
        // Element states come from whether these attributes are present, whatever their values.
        applyMarkupStates(e);

        // A new item closes the open item of the same kind right above it.
        if ((e->tag == "option" || e->tag == "li") && current()->tag == e->tag && open_.size() > 1)
            open_.pop_back();
        // Past the nesting limit the new element becomes a sibling of the deepest open one.
        if (open_.size() > htmlMaxNestingDepth) open_.pop_back();
        add(e);
        // A self-closed or void element is never opened, so what follows becomes its sibling.
        if (selfClose || isVoid(e->tag)) return;
        rawKind raw = rawContent(e->tag);
        if (raw != rawKind::none) {
            rawText(e, raw);
            return;
        }
        // Pushing e makes the nodes that follow its children until its end tag.
        open_.push_back(e);
    }

    // The last of two equal attributes wins, in the place of the first.
    void setAttribute(std::string_view name, std::u16string value) {
        // Names match ignoring ASCII case: a="1" A="2" gives the single attribute a="2".
        for (attribute& a : attrs_)
            if (equalNoCase(a.name, name)) {
                a.value = std::move(value);
                return;
            }
        attrs_.push_back({std::string(name), std::move(value)});
    }

    static void applyMarkupStates(element* e) {
        for (const attribute& a : e->attrs) {
            if (equalNoCase(a.name, "disabled")) e->state |= STATE_DISABLED;
            if (equalNoCase(a.name, "checked")) e->state |= STATE_CHECKED;
            if (equalNoCase(a.name, "readonly")) e->state |= STATE_READONLY;
        }
        // An input's value is taken from its value attribute.
        if (e->tag == "input") e->value = attrOr(e, "value");
    }

    // Text up to </tag> (ASCII case ignored) or the end.
    void rawText(element* e, rawKind kind) {
        // The tag is already lower-case, so only the input side needs folding.
        std::u16string close = u"</" + asciiToUtf16(e->tag);
        size_t end = i_;
        while (true) {
            // Checks each "</" in turn. The name must match ignoring ASCII case and be followed by
            // a character that is not a letter or digit, so "</scripts" does not end a script.
            end = s_.find(u"</", end);
            if (end == std::u16string::npos) break;
            // The size check keeps the comparison loop from reading past the end.
            bool same = s_.size() - end >= close.size();
            for (size_t k = 2; same && k < close.size(); ++k) {
                char16_t c = s_[end + k];
                if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
                same = c == close[k];
            }
            size_t after = end + close.size();
            if (same && (after >= s_.size() || !isAsciiAlnum(s_[after]))) break;
            // Not this tag's end, so the search goes on past this "</".
            end += 2;
        }
        if (end == std::u16string::npos) end = s_.size();
        std::u16string_view body = std::u16string_view(s_).substr(i_, end - i_);
        // Script and style bodies stay verbatim, while textarea, title and plaintext have their
        // entities decoded.
        std::u16string t = kind == rawKind::escapable ? decodeEntities(body) : std::u16string(body);
        // An empty body adds no text node.
        if (!t.empty()) {
            element* k = newText(u"");
            k->text = std::move(t);
            e->nodes.push_back(k);
            k->parent = e;
        }
        // Anything after the tag name up to '>' is skipped; without an end tag the body took the
        // rest of the input.
        if (end < s_.size()) {
            size_t gt = s_.find(u'>', end);
            i_ = gt == std::u16string::npos ? s_.size() : gt + 1;
        } else {
            i_ = s_.size();
        }
    }

    std::u16string s_;
    size_t i_ = 0;
    std::u16string text_;
    std::vector<element*> open_;
    std::vector<attribute> attrs_; // of the tag being read
    // done_ refers to the caller's function, which parseHtml keeps alive while run works.
    const std::function<void(element*)>& done_;
    element* topLevel_ = nullptr; // the container's last node, until it is handed out whole
    void finishTopLevel() {
        element* node = topLevel_;
        topLevel_ = nullptr;
        // An empty callback is allowed; the node is then simply not reported.
        if (node && done_) done_(node);
    }
};

} // namespace

std::u16string decodeEntities(std::u16string_view s) {
    std::u16string out;
    out.reserve(s.size());
    appendDecoded(out, s);
    return out;
}

void parseHtml(const uint8_t* data, size_t size, element* container,
               const std::function<void(element*)>& whole) {
    // A null container parses nothing.
    if (!container) return;
    // Bytes that start no valid UTF-8 sequence arrive as U+FFFD.
    parser p(utf8ToUtf16(data, size), container, whole);
    p.run();
}

} // namespace engine
