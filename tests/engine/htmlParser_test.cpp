// The page parser against the engine's dialect: each row is a fragment and the tree it must give.
#include <gtest/gtest.h>

#include "engineDom.h"
#include "enginetest.h"
#include "htmlParser.h"

using enginetest::parseDump;

namespace {

// One row of the dialect table.
struct dialectCase {
    // The row's label, printed with any mismatch.
    const char* name;
    // The fragment given to parseDump.
    const char* html;
    // The expected dump: top nodes separated by spaces, attributes in brackets, children in
    // parentheses, leaf text in quotes.
    const char* tree;
};

// The rows cover plaintext, self-closing tags, elements in unusual places, attributes, stray end
// tags and text. A class attribute merges with shorthand classes and is dumped after the other
// attributes. Bare attributes get an empty value, shown as name=. An unquoted value stops at the
// first blank, so the words after it become bare attributes. The last duplicate attribute wins.
// Text mixed with child elements does not appear in the dump, which the p(br br) row relies on.
const dialectCase kDialect[] = {
    // plaintext is an element, its content text up to its end tag; later markup stays markup.
    {"plaintext keeps later markup", "<plaintext id=\"textConfig\"></plaintext><div id=after>x</div>",
     "plaintext[id=textConfig] div[id=after](\"x\")"},
    {"plaintext content is text", "<plaintext>a<b>c</b> &amp;</plaintext><i>z</i>",
     "plaintext(\"a<b>c</b> &\") i(\"z\")"},
    // "/>" closes any element.
    {"self-closing b", "<b id=\"terminal_ip\" /><button id=dhcp_ip>x</button>",
     "b[id=terminal_ip] button[id=dhcp_ip](\"x\")"},
    {"self-closing widgets",
     "<WIDGET type=\"logview\" style=\"height:100%%\" /><widget id=\"log_scrollbar\" />",
     "widget[type=logview style=height:100%%] widget[id=log_scrollbar]"},
    {"self-closing p then stray end", "<p id=\"result\"/></p><i>z</i>", "p[id=result] i(\"z\")"},
    // Custom and table-only elements stay where written.
    {"caption in a menu", "<menu id=m><li id=a>A</li><caption></caption><li id=b>B</li></menu>",
     "menu[id=m](li[id=a](\"A\") caption li[id=b](\"B\"))"},
    {"menu in head", "<head><style>x{}</style><menu></menu></head><body></body>",
     "head(style(\"x{}\") menu) body"},
    {"popup and frameset", "<frameset><popup id=p><menu .context id=c></menu></popup></frameset>",
     "frameset(popup[id=p](menu[id=c class=context]))"},
    {"no tbody", "<table id=t><tr><td>1</td></tr><tr><td>2</td></tr></table>",
     "table[id=t](tr(td(\"1\")) tr(td(\"2\")))"},
    {"rows set as a table's content", "<tr id=r1><td>1</td></tr><tr id=r2><td>2</td></tr>",
     "tr[id=r1](td(\"1\")) tr[id=r2](td(\"2\"))"},
    {"a strip left open holds the panels",
     "<div id=main_tabs class=tabs><div class=strip><div panel=p1>1</div><div panel=p2>2</div>"
     "<div name=p1>a</div><div name=p2>b</div></div>",
     "div[id=main_tabs class=tabs](div[class=strip](div[panel=p1](\"1\") div[panel=p2](\"2\") "
     "div[name=p1](\"a\") div[name=p2](\"b\")))"},
    {"nbsp in a list cell", "<div name=\"MAC_item\">AA:BB&nbsp;&nbsp;</div>",
     "div[name=MAC_item](\"AA:BB\xC2\xA0\xC2\xA0\")"},
    {"select holds any markup", "<select id=s><option value=1>A</option><div>d</div></select>",
     "select[id=s](option[value=1](\"A\") div(\"d\"))"},
    // Attributes.
    {"last duplicate wins", "<li id=ignorebyDHCP id=\"DHCPignores\">x</li>", "li[id=DHCPignores](\"x\")"},
    {"class shorthand", "<div .div_h>x</div>", "div[class=div_h](\"x\")"},
    {"several shorthand classes", "<ul .dstlist .dstlist_ru .tmpltlist id=\"templates_list\"></ul>",
     "ul[id=templates_list class=dstlist dstlist_ru tmpltlist]"},
    {"class attribute then shorthand", "<div class=\"option\" .option_error_ver title=t></div>",
     "div[title=t class=option option_error_ver]"},
    {"id shorthand", "<div #main .a>x</div>", "div[id=main class=a](\"x\")"},
    {"shorthands right after the tag name", "<div.options_main_div>x</div><i>z</i><p#p.a.b/>",
     "div[class=options_main_div](\"x\") i(\"z\") p[id=p class=a b]"},
    {"class shorthand after the id", "<b id=\"ver_caption\" .ver_caption>Norvex</b>",
     "b[id=ver_caption class=ver_caption](\"Norvex\")"},
    {"unquoted value ends at a blank", "<button title=Параметры по умолчанию>b</button>",
     "button[title=Параметры по= умолчанию=](\"b\")"},
    {"bare and engine attributes",
     "<div .panels flow:vertical><li default><a disabled href=x>l</a></li></div>",
     "div[flow:vertical= class=panels](li[default=](a[disabled= href=x](\"l\")))"},
    {"engine attributes with values",
     "<button type=menu align-popup=\"left\"><widget type=vscrollbar at=\"div#content\"/></button>",
     "button[type=menu align-popup=left](widget[type=vscrollbar at=div#content])"},
    {"attribute names keep their spelling",
     "<li utilityID=3 handleEvent=1 videoEvent=2 titleid=\"t\"><input maxLength=16></li>",
     "li[utilityID=3 handleEvent=1 videoEvent=2 titleid=t](input[maxLength=16])"},
    {"blanks around equals", "<input id = \"str_editValue\" maxLength=64 value='v'>",
     "input[id=str_editValue maxLength=64 value=v]"},
    {"names keep their spelling, values their case", "<option tlgID=\"AA:bb\">x</option>",
     "option[tlgID=AA:bb](\"x\")"},
    {"entities in values", "<a title=\"a&amp;b &lt;c&gt; &quot;\">x</a>", "a[title=a&b <c> \"](\"x\")"},
    // End tags.
    {"void end tag ignored", "<input value=\"7\"></input><span>s</span>", "input[value=7] span(\"s\")"},
    {"br end tag ignored", "<p>a<br/>b<br></br>c</p>", "p(br br)"},
    {"end tag closes up to its element", "<ul><li>a<div>b</li><li>c</li></ul>",
     "ul(li(div(\"b\")) li(\"c\"))"},
    {"unmatched end tags ignored", "<div id=d>a</li></body>\n</html>\n", "div[id=d](\"a\")"},
    {"open div closed by its li",
     "<li><div class=\"content\"><div .panels><ul></ul></div> <!--end--></li><i>z</i>",
     "li(div[class=content](div[class=panels](ul))) i(\"z\")"},
    {"cells reopened inside a fragment", "</td></tr><tr ><td id=editor_new><span>e</span>",
     "tr(td[id=editor_new](span(\"e\")))"},
    {"a new option closes the open one", "<widget type=select><option>a<option>b</widget>",
     "widget[type=select](option(\"a\") option(\"b\"))"},
    // Text.
    {"nbsp and numeric references", "<i>&nbsp;&#x41;&#66;&foo;&amp</i>",
     "i(\"\xC2\xA0"
     "AB&foo;&\")"},
    {"comments and doctype dropped", "<!DOCTYPE html><!-- c --><b>x</b><!-- open", "b(\"x\")"},
    {"a lone < is text", "<i>a < b</i>", "i(\"a < b\")"},
    {"unclosed tag at the end", "<div id=x", "div[id=x]"},
};

// EXPECT_EQ keeps going after a mismatch, so one run reports every failing row by its name.
TEST(HtmlParser, DialectTable) {
    for (const auto& c : kDialect)
        EXPECT_EQ(c.tree, parseDump(c.html)) << c.name;
}

// Each expectation goes through parseDump, so the text is checked after parsing and re-encoding.
TEST(HtmlParser, LenientUtf8) {
    // U+1F600 written as two 3-byte surrogate sequences, and as one 4-byte sequence: the same text,
    // read back as the 4-byte form.
    EXPECT_EQ("i(\"\xF0\x9F\x98\x80\")", parseDump("<i>\xED\xA0\xBD\xED\xB8\x80</i>"));
    EXPECT_EQ("i(\"\xF0\x9F\x98\x80\")", parseDump("<i>\xF0\x9F\x98\x80</i>"));
    // A lone surrogate keeps its form; a byte that starts nothing becomes U+FFFD.
    EXPECT_EQ("i(\"\xED\xA0\xBD"
              "x\")",
              parseDump("<i>\xED\xA0\xBDx</i>"));
    EXPECT_EQ("i(\"a\xEF\xBF\xBD"
              "b\")",
              parseDump("<i>a\xFF"
                        "b</i>"));
    // The overlong pair yields two replacements, one per byte, not one for the pair.
    EXPECT_EQ("i(\"\xEF\xBF\xBD\xEF\xBF\xBD\")", parseDump("<i>\xC0\x80</i>")); // overlong
}

// Lookups and updates match attribute names regardless of case, while the stored spelling stays as
// written.
TEST(HtmlParser, AttributeNamesIgnoreCase) {
    HELEMENT holder = nullptr;
    HTMLayoutCreateElement("div", nullptr, &holder);
    std::string html = "<option tlgID=\"AA\" CLASS=x>o</option>";
    // Mode 0 is passed here, unlike parseDump's replace mode; the holder starts empty, so the
    // option is child 0.
    HTMLayoutSetElementHtml(holder, reinterpret_cast<const uint8_t*>(html.data()), UINT(html.size()), 0);
    HELEMENT o = nullptr;
    HTMLayoutGetNthChild(holder, 0, &o);
    EXPECT_EQ("AA", enginetest::attr(o, "tlgid"));
    EXPECT_EQ("AA", enginetest::attr(o, "TLGID"));
    EXPECT_EQ("x", enginetest::attr(o, "class"));
    // Setting under another casing overwrites the existing tlgID instead of adding an attribute,
    // so the count stays at two: tlgID and class.
    HTMLayoutSetAttributeByName(o, "TlgId", u"BB");
    EXPECT_EQ("BB", enginetest::attr(o, "tlgID"));
    UINT n = 0;
    HTMLayoutGetAttributeCount(o, &n);
    EXPECT_EQ(2u, n);
    // Releases the holder created at the start of the test.
    HTMLayout_UnuseElement(holder);
}

// There are no expectations; the test passes if every parse returns.
TEST(HtmlParser, AnyBytesParse) {
    // A crude fuzz pass: every prefix of a page full of dialect traps parses without harm.
    std::string page = "<html><head><style>a{b:url(x)}</style><menu .m #i></menu></head><body>"
                       "<div .a class=b a=1 a=2 'q' \"r\"=s /><plaintext>x</plaintext><table><tr><td>"
                       "&#x110000;&#0;&#xD800;&nbsp</td></tr></table><select><option selected>o</select>"
                       "<!-- c -- ></body></html>\xED\xA0\xBD\xFF";
    // Each length from zero up to the full page is parsed, so every cut point is tried, including
    // cuts inside a tag, an entity or a multi-byte sequence.
    for (size_t n = 0; n <= page.size(); ++n) {
        // Each prefix gets a fresh holder, which is taken and released right after parsing;
        // collection runs once after the loop.
        engine::element* c = engine::newElement("div");
        engine::parseHtml(reinterpret_cast<const uint8_t*>(page.data()), n, c);
        engine::useElement(c);
        engine::unuseElement(c);
    }
    engine::collectGarbage();
}

} // namespace
