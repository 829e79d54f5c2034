// CSS selection as the pages use it: each row is a selector and the ids it finds in document order.
#include <gtest/gtest.h>

#include "enginetest.h"

namespace {

using enginetest::idOf;

// Fixture that loads one fixed page before each test; every selector row below is checked against
// this markup.
class Selectors : public enginetest::page {
  protected:
    void SetUp() override {
        page::SetUp();
        // The main_tabs div is never closed, so the widget, select, box, list and caption all nest
        // inside it, which NearestAncestorOrSelf expects when it reaches main_tabs from p2.
        load(R"(<html><head><menu id=headmenu></menu></head><body id=body>
<div id=main_tabs class=tabs tlgID="0">
  <div id=strip class=strip><div id=h1 panel=panel-templates>T</div><div id=h2 panel="panel-dhcp" style="display:none">D</div>
</div>
<widget type="select" id=terminals_widget class="terminals_widget">
  <option id=o1 tlgID="AA:BB:CC:DD:EE:01"><div id=p1 class="platform_img">x</div><div id=c1 class="config_img big">y</div></option>
  <option id=o2 tlgID="AA:BB:CC:DD:EE:02" tmplt><div id=p2 class=platform_img>x</div><a id=link2 href="http://1.2.3.4" disabled>l</a></option>
</widget>
<select id=boot_type><option id=b1 value=1>TFTP</option><option id=b2 value=2 selected>HTTP</option></select>
<div id=box disabled><button id=inner type=checkbox checked>c</button><input id=field type=text></div>
<ul id=templates_list .dstlist><li id=template file="a b">a</li><li id=t2 file='c'>c</li></ul>
<b id="ver_caption" .ver_caption>v</b>
</body></html>)");
    }

    // Runs a selector and turns its matches into space-separated ids in visiting order; a parse
    // failure becomes "error N" so table rows can expect failures as plain strings.
    std::string ids(const std::string& css, HELEMENT scope = nullptr) {
        std::vector<HELEMENT> found;
        auto cb = [](HELEMENT he, void* p) {
            static_cast<std::vector<HELEMENT>*>(p)->push_back(he);
            // Returning false keeps the walk going so every match is collected;
            // CallbackStopsAndMayChangeTheTree shows that true stops it.
            return false;
        };
        // A null scope searches from the document root, so only the narrower-scope checks pass an
        // element.
        HLDOM_RESULT r = HTMLayoutSelectElements(scope ? scope : root(), css.c_str(), cb, &found);
        if (r != HLDOM_OK) return "error " + std::to_string(r);
        std::string out;
        // A separator goes only between ids, so no match gives "" and one match gives a bare id.
        for (HELEMENT he : found)
            out += (out.empty() ? "" : " ") + idOf(he);
        return out;
    }
};

TEST_F(Selectors, Table) {
    // Marks o2 current before the table runs; b2 is current because it is selected and h1 through
    // the tabs, giving ":current" the ids h1 o2 b2.
    HTMLayoutSetElementState(find("option#o2"), STATE_CURRENT, 0, false);
    // Focus is set here only so the "input:focus" row has a match.
    HTMLayoutSetElementState(find("input#field"), STATE_FOCUS, 0, false);
    struct row {
        const char* css;
        const char* ids;
    } rows[] = {
        {"b#ver_caption", "ver_caption"},
        {"B#ver_caption", "ver_caption"}, // tags ignore case
        {"#VER_CAPTION", ""},             // ids do not
        {"widget#terminals_widget", "terminals_widget"},
        {"option[tlgID='AA:BB:CC:DD:EE:02']", "o2"},
        {"option[tlgid=\"AA:BB:CC:DD:EE:01\"]", "o1"},
        {"option[tlgid='aa:bb:cc:dd:ee:01']", ""}, // values keep their case
        {"option[value=2]", "b2"},
        {"option[tmplt]", "o2"},
        {"div[class=platform_img]", "p1 p2"},
        {"div[class=config_img]", ""}, // the whole attribute, not one word
        {"div.config_img", "c1"},
        {"div[panel=panel-dhcp]", "h2"},
        {"div[panel='panel-templates']", "h1"},
        {"option:current", "o2 b2"}, // the select's choice is current too
        {":current", "h1 o2 b2"},
        {"widget :current", "o2"},
        {"option", "o1 o2 b1 b2"},
        {"button:checked", "inner"},
        {":disabled", "link2 box inner field"}, // a disabled block disables what it holds
        {"input:focus", "field"},
        {"a", "link2"},
        {"ul > li", "template t2"},
        {"body > li", ""},
        {"div#main_tabs div[panel]", "h1 h2"},
        {"li#template, b#ver_caption", "template ver_caption"},
        {"*[file]", "template t2"},
        {"li[file~=b]", "template"},
        {"li[file^=a]", "template"},
        {"ul.dstlist li:first-child", "template"},
        {"menu", "headmenu"},
        {"option#o1 div", "p1 c1"},
        {"li[file=a b]", "template"}, // unquoted value up to the bracket
        {"div[", "error 4"},
        {"option#", "error 4"},
        {"li:unknown", "error 4"},
        {"a + b", "error 4"},
    };
    // Streaming r.css names the failing selector when a row's ids differ.
    for (auto& r : rows)
        EXPECT_EQ(r.ids, ids(r.css)) << r.css;
    // Within a narrower element, only its descendants.
    EXPECT_EQ("p2 link2", ids("*", find("option#o2")));
    // The scope element itself is never a candidate: o2 is an option, yet "option" finds nothing
    // within it.
    EXPECT_EQ("", ids("option", find("option#o2")));
}

TEST_F(Selectors, EscapedIdentifiers) {
    // A parameter key used as an id may hold '.', ':' or '['; escaped, it selects that id.
    std::string html = "<option id=\"video.mode:1\">k</option>";
    // The new option becomes the widget's last child, after o1 and o2.
    HTMLayoutSetElementHtml(find("widget"), reinterpret_cast<const uint8_t*>(html.data()), UINT(html.size()),
                            SIH_APPEND_AFTER_LAST);
    EXPECT_EQ("video.mode:1", ids("option#video\\.mode\\:1"));
    // Unescaped, ".mode" reads as a class, so the id "video.mode:1" does not match.
    EXPECT_EQ("", ids("option#video.mode"));
}

// The walk starts at p2 itself and goes up; depth limits how many levels are tried, and 0 sets no
// limit.
TEST_F(Selectors, NearestAncestorOrSelf) {
    HELEMENT p2 = find("div#p2");
    struct row {
        const char* css;
        UINT depth;
        const char* found;
    } rows[] = {
        {"widget", 0, "terminals_widget"},
        {"div", 0, "p2"}, // the element itself counts
        {"option", 1, "null"},
        {"option", 2, "o2"},
        {"div#main_tabs", 0, "main_tabs"}, // the tabs div is left open, as pages do
        {"table", 0, "null"},
        {"body", 0, "body"},
    };
    for (auto& r : rows) {
        HELEMENT found = nullptr;
        // A miss still returns HLDOM_OK and leaves found null, which idOf shows as "null".
        EXPECT_EQ(HLDOM_OK, HTMLayoutSelectParent(p2, r.css, r.depth, &found));
        // Depth 1 tries only p2, so "option" misses; depth 2 adds p2's parent o2 and finds it.
        EXPECT_EQ(r.found, idOf(found)) << r.css;
    }
    HELEMENT found = nullptr;
    // A selector that does not parse is reported through the return code, not as an empty result.
    EXPECT_EQ(HLDOM_INVALID_PARAMETER, HTMLayoutSelectParent(p2, "[", 0, &found));
    // The UTF-16 variant parses the same selector syntax and reaches o2 from p2 as well.
    EXPECT_EQ(HLDOM_OK, HTMLayoutSelectParentW(p2, u"option[tmplt]", 0, &found));
    EXPECT_EQ("o2", idOf(found));
}

TEST_F(Selectors, CallbackStopsAndMayChangeTheTree) {
    // The callback stops at the first match; deleting elements while iterating is safe.
    int calls = 0;
    auto first = [](HELEMENT, void* p) {
        ++*static_cast<int*>(p);
        return true;
    };
    HTMLayoutSelectElements(root(), "option", first, &calls);
    // The page holds four options, so a count of one shows that returning true ends the walk.
    EXPECT_EQ(1, calls);
    auto remove = [](HELEMENT he, void*) {
        HTMLayoutDeleteElement(he);
        return false;
    };
    // Each li is deleted from within the callback while the walk is still running.
    EXPECT_EQ(HLDOM_OK, HTMLayoutSelectElements(root(), "li", remove, nullptr));
    // An empty result shows that both li elements were reached and removed.
    EXPECT_EQ("", ids("li"));
}

} // namespace
