// The engine's page dialect as a browser gets it: element names, state selectors, the engine's own
// properties, and urls into the window's resources.
#include <gtest/gtest.h>

#include "pageDialect.h"

namespace {

// Maps a window url the way the view's resource route would, so the expected outputs show which
// urls were rewritten; each UTF-16 unit is copied as one char, so the ASCII urls here come through
// unchanged, e.g. u"a.png" becomes "/res?u=a.png".
std::string mapped(std::u16string_view url) {
    std::string out = "/res?u=";
    for (char16_t c : url)
        out += char(c);
    return out;
}

// Engine element names gain the "fdk-" prefix, except input, textarea and img, which keep their
// browser meaning. Engine states such as :current become [st-current] attributes, while :hover,
// :first-child, :not() and ::before pass through. Attribute values are re-quoted with double
// quotes. :disabled also matches inside a disabled element, through "[st-disabled] *".
TEST(PageDialect, SelectorsKeepMatchingWhatTheEngineMatches) {
    const struct {
        const char* engine;
        const char* browser;
    } cases[] = {
        {"option:current", "fdk-option[st-current]"},
        {"widget[type=select] > option:current", "fdk-widget[type=\"select\"] > fdk-option[st-current]"},
        {"button.command:disabled, button[disabled]",
         "fdk-button.command:is([st-disabled],[st-disabled] *), fdk-button[disabled]"},
        {".tabs [panel]:current", ".tabs [panel][st-current]"},
        {"li:checked:focus", "fdk-li[st-checked][st-focus]"},
        {"menu > li:hover", "fdk-menu > fdk-li:hover"},
        {"a[href='x y']", "fdk-a[href=\"x y\"]"},
        {"input, textarea, img", "input, textarea, img"},
        {"#col_table .div_h", "#col_table .div_h"},
        {"*:expanded", "*[st-expanded]"},
        {"ul:not(.x) li:first-child", "fdk-ul:not(.x) fdk-li:first-child"},
        {"p::before", "fdk-p::before"},
    };
    // The engine text is streamed on failure so that a failing row of the table can be identified.
    for (auto& c : cases)
        EXPECT_EQ(c.browser, view::translateSelectors(c.engine)) << c.engine;
}

// flow becomes flex or grid and records the choice in --fdk-flow, which a later display of block
// or inline-block reads back through var(). Engine-only properties such as behavior, drag and drop
// yield nothing. Comments are dropped and !important is kept.
TEST(PageDialect, PropertiesBecomeTheBrowsersOrAreLeftOut) {
    const struct {
        const char16_t* engine;
        const char* browser;
    } cases[] = {
        {u"flow: horizontal", "display:flex;flex-direction:row;--fdk-flow:flex;"},
        {u"flow: vertical; color: red", "display:flex;flex-direction:column;--fdk-flow:flex;color:red;"},
        {u"flow: stack", "display:grid;--fdk-flow:grid;"},
        // Block and inline-block keep the element's flow; other displays replace it.
        {u"display: block", "display:block var(--fdk-flow,flow);"},
        {u"display: inline-block", "display:inline var(--fdk-flow,flow-root);"},
        {u"display: inline", "display:inline;"},
        {u"behavior: tabs; context-menu: selector(menu#m); drag: copy; drop: list", ""},
        {u"outline: 2px glow #f00", "outline:2px solid #f00;"},
        {u"width: max-intrinsic", "width:max-content;"},
        {u"width: 100%%", "flex:1 1 0;min-width:0;"},
        {u"height: 2*", "flex:2 1 0;min-height:0;"},
        {u"foreground-image: url(a.png)",
         "background-image:url(\"/res?u=a.png\");background-repeat:no-repeat;"},
        {u"background: url('b c.png') no-repeat", "background:url(\"/res?u=b c.png\") no-repeat;"},
        {u"display: none !important", "display:none !important;"},
        {u"/* note */ color: blue", "color:blue;"},
    };
    // Every url is passed through mapped, so an output containing "/res?u=" shows that the url was
    // routed through the window's resources.
    for (auto& c : cases)
        EXPECT_EQ(c.browser, view::translateDeclarations(c.engine, mapped)) << c.browser;
}

// @import is dropped. A "}" inside a comment does not end a rule. @font-face urls are mapped.
// Rules inside @media are translated like top-level ones. The div rule vanishes entirely because
// its only declaration, behavior, has no browser equivalent.
TEST(PageDialect, SheetsKeepFontsAndMediaAndLeaveImportsOut) {
    std::string css = view::translateSheet(u"@import url(x.css);\n/* a } in a comment */\n"
                                           u"@font-face { font-family: \"Mono\"; src: url(m.ttf); }\n"
                                           u"@media print { p { color: black } }\n"
                                           u"widget#list > option:current { color: red; behavior: grid }\n"
                                           u"div { behavior: tabs }\n",
                                           mapped);
    // Each rule is written compactly on a line of its own, so the nested @media rule closes with
    // "}\n}\n".
    EXPECT_EQ("@font-face{font-family:\"Mono\";src:url(\"/res?u=m.ttf\");}\n"
              "@media print{fdk-p{color:black;}\n}\n"
              "fdk-widget#list > fdk-option[st-current]{color:red;}\n",
              css);
}

// Case is folded before prefixing, so "IFRAME" gives "fdk-iframe". A character that cannot appear
// in a tag name becomes "_", so "a<b" gives "fdk-a_b".
TEST(PageDialect, ElementNamesHaveNoBrowserMeaning) {
    EXPECT_EQ("fdk-widget", view::browserTag("widget"));
    EXPECT_EQ("fdk-script", view::browserTag("script"));
    EXPECT_EQ("fdk-iframe", view::browserTag("IFRAME"));
    EXPECT_EQ("input", view::browserTag("input"));
    EXPECT_EQ("fdk-a_b", view::browserTag("a<b"));
    // The mask is a bitwise OR and has no order, so the sequence checked is the one stateNames
    // itself yields.
    std::string states;
    for (const char* s : view::stateNames(STATE_FOCUS | STATE_CURRENT | STATE_CHECKED))
        states += std::string(s) + " ";
    EXPECT_EQ("focus current checked ", states);
}

} // namespace
