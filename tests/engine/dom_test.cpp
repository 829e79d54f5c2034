// Documents, counted handles, content operations, states, styles and control values.
#include <gtest/gtest.h>

#include <algorithm>

#include "engineDom.h"
#include "enginetest.h"

namespace {

using enginetest::attr;
using enginetest::idOf;
using enginetest::state;
using enginetest::text;

void setHtml(HELEMENT he, const std::string& html, UINT where = SIH_REPLACE_CONTENT) {
    ASSERT_EQ(HLDOM_OK, HTMLayoutSetElementHtml(he, reinterpret_cast<const uint8_t*>(html.data()),
                                                UINT(html.size()), where));
}

UINT count(HELEMENT he) {
    UINT n = 0;
    HTMLayoutGetChildrenCount(he, &n);
    return n;
}

HELEMENT child(HELEMENT he, UINT i) {
    HELEMENT c = nullptr;
    HTMLayoutGetNthChild(he, i, &c);
    return c;
}

std::string childIds(HELEMENT he) {
    std::string out;
    for (UINT i = 0; i < count(he); ++i)
        out += (out.empty() ? "" : " ") + idOf(child(he, i));
    return out;
}

class Dom : public enginetest::page {
  protected:
    void SetUp() override {
        page::SetUp();
        load("<html><head><style>.hidden{display:none}</style></head><body>\n"
             "<div id=list> text <p id=a>A</p> more <p id=b>B</p>\n<p id=c>C</p></div>\n"
             "<input id=in type=text value=\"start\" maxLength=5>\n"
             "<plaintext id=pt>line1\nline2</plaintext>\n"
             "<select id=sel><option id=s1 value=1>one</option><option id=s2 value=2>two</option></select>\n"
             "<widget type=select id=w><option id=w1>x</option><option id=w2 selected>y</option></widget>\n"
             "<button id=cb type=checkbox>c</button><div id=styled class=hidden style=\"width:120px; "
             "height:30px\">s</div>"
             "</body></html>");
    }
};

TEST_F(Dom, ChildrenCountElementsOnly) {
    HELEMENT list = find("div#list");
    EXPECT_EQ(3u, count(list));
    EXPECT_EQ("a b c", childIds(list));
    UINT index = 9;
    HTMLayoutGetElementIndex(find("p#c"), &index);
    EXPECT_EQ(2u, index);
    HELEMENT parent = nullptr;
    HTMLayoutGetParentElement(find("p#b"), &parent);
    EXPECT_EQ("list", idOf(parent));
    EXPECT_EQ(HLDOM_INVALID_PARAMETER, HTMLayoutGetNthChild(list, 3, &parent));
    EXPECT_EQ("text A more B C", text(list));
    const char* type = nullptr;
    HTMLayoutGetElementType(find("widget"), &type);
    EXPECT_STREQ("widget", type);
}

TEST_F(Dom, HandlesOutliveTheirElements) {
    HELEMENT a = find("p#a");
    HELEMENT b = find("p#b");
    HTMLayout_UseElement(a);
    HTMLayout_UseElement(b);
    HELEMENT list = find("div#list");
    // Detached: still readable and can go back in.
    EXPECT_EQ(HLDOM_OK, HTMLayoutDetachElement(a));
    EXPECT_EQ("b c", childIds(list));
    EXPECT_EQ("a", attr(a, "id"));
    EXPECT_EQ(HLDOM_OK, HTMLayoutInsertElement(a, list, 99));
    EXPECT_EQ("b c a", childIds(list));
    // Deleted, and its whole page rebuilt: the kept handles still read.
    EXPECT_EQ(HLDOM_OK, HTMLayoutDeleteElement(a));
    setHtml(find("body"), "<p id=new>n</p>");
    engine::runPostedEvents(hwnd()); // a safe point: unreferenced elements go
    EXPECT_EQ("a", attr(a, "id"));
    EXPECT_EQ("B", text(b));
    HELEMENT parent = reinterpret_cast<HELEMENT>(1);
    HTMLayoutGetParentElement(b, &parent);
    EXPECT_EQ(nullptr, parent);
    EXPECT_EQ(HLDOM_PASSIVE_HANDLE,
              HTMLayoutPostEvent(b, BUTTON_CLICK, nullptr, 0) == HLDOM_OK ? HLDOM_PASSIVE_HANDLE : HLDOM_OK);
    HTMLayout_UnuseElement(a);
    HTMLayout_UnuseElement(b);
    // A handle nobody keeps is gone after the next safe point, and is refused rather than followed.
    engine::runPostedEvents(hwnd());
    EXPECT_EQ(HLDOM_INVALID_HANDLE, HTMLayout_UseElement(a));
}

// Giving back a handle that is not kept is a bug of the program: test builds stop on it.
TEST_F(Dom, ReleasingAHandleMoreOftenThanItWasKeptIsAnInvariantFailure) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HELEMENT a = find("p#a");
    ASSERT_EQ(HLDOM_OK, HTMLayout_UseElement(a));
    ASSERT_EQ(HLDOM_OK, HTMLayout_UnuseElement(a));
#ifdef FDK_FATAL_INVARIANTS
    EXPECT_DEATH(HTMLayout_UnuseElement(a), "element handle released more often than it was kept");
#else
    EXPECT_EQ(HLDOM_OPERATION_FAILED, HTMLayout_UnuseElement(a));
#endif
}

// The tree's own moves keep every parent link and its parent's list in step. A move into the node's own
// subtree, or a parent link its parent does not list, is a bug of the engine: test builds stop on it,
// a release build leaves the tree as it was.
TEST_F(Dom, ParentLinksOutOfStepAreInvariantFailures) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HELEMENT list = find("div#list");
    HELEMENT a = find("p#a");
    HELEMENT body = find("body");
#ifdef FDK_FATAL_INVARIANTS
    EXPECT_DEATH(engine::insertNode(a, 0, list), "a node inserted into its own subtree");
    EXPECT_DEATH(engine::appendNode(list, list), "a node inserted into its own subtree");
    EXPECT_DEATH(
        {
            // A link its parent no longer lists.
            list->nodes.erase(std::find(list->nodes.begin(), list->nodes.end(), a));
            engine::removeNode(a);
        },
        "a node's parent does not hold it");
#else
    engine::insertNode(a, 0, list);
    engine::appendNode(list, list);
    EXPECT_EQ(body, list->parent);
    EXPECT_EQ("a b c", childIds(list));
#endif
    // Moves that keep the tree a tree pass: a node with its subtree into another parent, and back.
    engine::appendNode(body, a);
    EXPECT_EQ(body, a->parent);
    EXPECT_EQ("b c", childIds(list));
    engine::insertNode(list, engine::nodeIndexForElementIndex(list, 0), a);
    EXPECT_EQ("a b c", childIds(list));
    engine::removeNode(a);
    EXPECT_EQ(nullptr, a->parent);
    EXPECT_EQ("b c", childIds(list));
}

TEST_F(Dom, ReloadKeepsHandles) {
    HELEMENT c = find("p#c");
    HTMLayout_UseElement(c);
    load("<html><body><i id=other>o</i></body></html>");
    engine::runPostedEvents(hwnd());
    EXPECT_EQ("C", text(c));
    EXPECT_EQ(nullptr, find("p#c"));
    EXPECT_EQ("other", idOf(find("i")));
    HTMLayout_UnuseElement(c);
}

TEST_F(Dom, SetHtmlModes) {
    HELEMENT list = find("div#list");
    setHtml(list, "<p id=z>Z</p>", SIH_APPEND_AFTER_LAST);
    setHtml(list, "<p id=y>Y</p>", SIH_INSERT_AT_START);
    EXPECT_EQ("y a b c z", childIds(list));
    setHtml(find("p#b"), "<p id=b1></p><p id=b2></p>", SOH_REPLACE);
    EXPECT_EQ("y a b1 b2 c z", childIds(list));
    setHtml(find("p#c"), "<p id=before></p>", SOH_INSERT_BEFORE);
    setHtml(find("p#c"), "<p id=after></p>", SOH_INSERT_AFTER);
    EXPECT_EQ("y a b1 b2 before c after z", childIds(list));
    setHtml(list, "<i id=only>x</i></body>\n</html>\n");
    EXPECT_EQ("only", childIds(list));
}

TEST_F(Dom, CreateInsertSwapSort) {
    HELEMENT list = find("div#list");
    HELEMENT n = nullptr;
    ASSERT_EQ(HLDOM_OK, HTMLayoutCreateElement("option", u"new text", &n));
    HTMLayoutSetAttributeByName(n, "id", u"n");
    EXPECT_EQ(HLDOM_OK, HTMLayoutInsertElement(n, list, 1));
    HTMLayout_UnuseElement(n);
    EXPECT_EQ("a n b c", childIds(list));
    EXPECT_EQ("new text", text(find("option#n")));
    EXPECT_EQ(HLDOM_INVALID_PARAMETER, HTMLayoutInsertElement(list, find("p#a"), 0)); // into itself
    EXPECT_EQ(HLDOM_OK, HTMLayoutSwapElements(find("p#a"), find("p#c")));
    EXPECT_EQ("c n b a", childIds(list));
    // Sorting children [1, count) by id, leaving the first in place.
    auto byId = [](HELEMENT x, HELEMENT y, void*) { return attr(x, "id").compare(attr(y, "id")); };
    EXPECT_EQ(HLDOM_OK, HTMLayoutSortElements(list, 1, count(list), byId, nullptr));
    EXPECT_EQ("c a b n", childIds(list));
    EXPECT_EQ("text C more AB", text(list).substr(0, 14)); // text stays where it was
}

TEST_F(Dom, InnerTextAndValues) {
    HELEMENT in = find("input#in");
    EXPECT_EQ("start", text(in));
    HTMLayoutSetElementInnerText16(in, u"a longer text", 13);
    EXPECT_EQ("a longer text", text(in)); // code is not held to maxLength
    HELEMENT pt = find("plaintext#pt");
    EXPECT_EQ("line1\nline2", text(pt));
    VALUE v;
    ValueInit(&v);
    ValueStringDataSet(&v, u"x\r\ny", 4, 0);
    EXPECT_EQ(HLDOM_OK, HTMLayoutControlSetValue(pt, &v));
    ValueClear(&v);
    EXPECT_EQ(HLDOM_OK, HTMLayoutControlGetValue(pt, &v));
    ValueToString(&v, CVT_SIMPLE);
    const char16_t* chars = nullptr;
    UINT n = 0;
    ValueStringData(&v, &chars, &n);
    EXPECT_EQ(std::u16string(u"x\r\ny"), std::u16string(chars, n));
    ValueClear(&v);
    // Setting values from code raises no edit event.
    EXPECT_EQ("", events());
    // The text of an element replaces its content; text of nested elements is plain.
    HELEMENT list = find("div#list");
    HTMLayoutSetElementInnerText(list, reinterpret_cast<const uint8_t*>("plain"), 5);
    EXPECT_EQ(0u, count(list));
    EXPECT_EQ("plain", text(list));
    // Check buttons give a bool, scrollbars an int, other elements their text.
    HTMLayoutSetElementState(find("button#cb"), STATE_CHECKED, 0, false);
    HTMLayoutControlGetValue(find("button#cb"), &v);
    EXPECT_EQ(unsigned(T_BOOL), v.t);
    EXPECT_EQ(1, v.d);
    ValueToString(&v, 0);
    ValueStringData(&v, &chars, &n);
    EXPECT_EQ(std::u16string(u"true"), std::u16string(chars, n));
    ValueClear(&v);
}

TEST_F(Dom, SelectCaptionFollowsTheCurrentOption) {
    HELEMENT sel = find("select#sel");
    EXPECT_EQ("", text(find("select#sel > caption"))); // nothing chosen yet
    HTMLayoutSetElementState(find("option#s2"), STATE_CURRENT | STATE_CHECKED, 0, true);
    EXPECT_EQ("two", text(find("select#sel > caption")));
    HTMLayoutSetElementState(find("option#s1"), STATE_CURRENT | STATE_CHECKED, 0, true);
    EXPECT_EQ("one", text(find("select#sel > caption")));
    // One current option at a time, in selects and list widgets alike.
    EXPECT_EQ(0u, state(find("option#s2")) & (STATE_CURRENT | STATE_CHECKED));
    EXPECT_EQ(STATE_CURRENT | STATE_CHECKED, state(find("option#w2")) & (STATE_CURRENT | STATE_CHECKED));
    HTMLayoutSetElementState(find("option#w1"), STATE_CURRENT, 0, true);
    EXPECT_EQ(0u, state(find("option#w2")) & STATE_CURRENT);
    VALUE v;
    HTMLayoutControlGetValue(sel, &v);
    EXPECT_EQ(std::u16string(u"1"), std::u16string(v.s, v.n));
    ValueClear(&v);
    // Replacing the options keeps a caption, empty until something is chosen.
    setHtml(sel, "<option id=s3 value=3>three</option><option id=s4 value=4 selected>four</option>");
    EXPECT_EQ("four", text(find("select#sel > caption")));
}

TEST_F(Dom, StatesFocusAndDisabled) {
    HELEMENT in = find("input#in");
    HELEMENT cb = find("button#cb");
    HTMLayoutSetElementState(in, STATE_FOCUS, 0, false);
    HELEMENT focus = nullptr;
    HTMLayoutGetFocusElement(hwnd(), &focus);
    EXPECT_EQ(in, focus);
    HTMLayoutSetElementState(cb, STATE_FOCUS, 0, false); // the focus moves
    EXPECT_EQ(0u, state(in) & STATE_FOCUS);
    HTMLayoutGetFocusElement(hwnd(), &focus);
    EXPECT_EQ(cb, focus);
    HTMLayoutSetElementState(find("div#list"), STATE_DISABLED, 0, false);
    bool enabled = true;
    HTMLayoutIsElementEnabled(find("p#a"), &enabled);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(STATE_DISABLED, state(find("p#a")) & STATE_DISABLED);
    HTMLayoutSetElementState(find("div#list"), 0, STATE_DISABLED, false);
    HTMLayoutIsElementEnabled(find("p#a"), &enabled);
    EXPECT_TRUE(enabled);
    // The disabled and checked attributes follow into the states.
    HTMLayoutSetAttributeByName(cb, "disabled", u"");
    EXPECT_EQ(STATE_DISABLED, state(cb) & STATE_DISABLED);
    HTMLayoutSetAttributeByName(cb, "disabled", nullptr);
    EXPECT_EQ(0u, state(cb) & STATE_DISABLED);
}

TEST_F(Dom, AttributesAndStyles) {
    HELEMENT s = find("div#styled");
    HTMLayoutSetAttributeByName(s, "titleid", u"");
    EXPECT_EQ("", attr(s, "titleid")); // kept, empty
    HTMLayoutSetAttributeByName(s, "titleid", nullptr);
    EXPECT_EQ("<none>", attr(s, "titleid"));
    const char16_t* v = nullptr;
    HTMLayoutGetStyleAttribute(s, "display", &v);
    EXPECT_EQ("none", enginetest::utf8(v)); // from the page's style sheet
    HTMLayoutSetStyleAttribute(s, "display", u"block");
    HTMLayoutGetStyleAttribute(s, "display", &v);
    EXPECT_EQ("block", enginetest::utf8(v));
    HTMLayoutSetStyleAttribute(s, "outline-style", u"glow");
    HTMLayoutGetStyleAttribute(s, "outline-style", &v);
    EXPECT_EQ("glow", enginetest::utf8(v));
    HTMLayoutGetStyleAttribute(s, "width", &v);
    EXPECT_EQ("120px", enginetest::utf8(v));
    engine::rect r;
    HTMLayoutGetElementLocation(s, &r, 0);
    EXPECT_EQ(120, r.right - r.left);
    engine::setElementBox(s, {10, 0, 310, 20});
    HTMLayoutGetElementLocation(s, &r, 0);
    EXPECT_EQ(300, r.right - r.left);
    HTMLayoutSetStyleAttribute(s, "display", nullptr);
    HTMLayoutGetStyleAttribute(s, "display", &v);
    EXPECT_EQ("none", enginetest::utf8(v));
}

// A front-end takes the scroll-into-view requests once; they do not pile up.
TEST_F(Dom, ScrollIntoViewRequestsAreTakenOnce) {
    uint64_t a = 0, b = 0;
    HTMLayoutGetElementUID(find("p#a"), &a);
    HTMLayoutGetElementUID(find("p#b"), &b);
    engine::changedWindows();
    EXPECT_EQ(HLDOM_OK, HTMLayoutScrollToView(find("p#a"), 0));
    EXPECT_EQ(HLDOM_OK, HTMLayoutScrollToView(find("p#b"), 0));
    EXPECT_EQ(std::vector<HWND>{hwnd()}, engine::changedWindows());
    EXPECT_EQ((std::vector<uint64_t>{a, b}), engine::scrolledIntoView(hwnd()));
    EXPECT_TRUE(engine::scrolledIntoView(hwnd()).empty());
}

TEST_F(Dom, ViewAndChangedWindows) {
    engine::changedWindows();
    HELEMENT a = find("p#a");
    uint64_t uid = 0;
    HTMLayoutGetElementUID(a, &uid);
    EXPECT_EQ(a, engine::elementByUid(hwnd(), uid));
    EXPECT_TRUE(engine::changedWindows().empty());
    HTMLayoutSetElementState(a, STATE_CHECKED, 0, true);
    auto changed = engine::changedWindows();
    ASSERT_EQ(1u, changed.size());
    EXPECT_EQ(hwnd(), changed[0]);
    std::string html = engine::documentHtml(hwnd());
    EXPECT_NE(std::string::npos,
              html.find("<p id=\"a\" _eid=\"" + std::to_string(uid) + "\" _state=\"0x40\">A</p>"));
    EXPECT_NE(std::string::npos, html.find("_hidden=\"1\"")); // the styled div
    EXPECT_NE(std::string::npos, html.find("_value=\"start\""));
    // The program's own view of an element is its markup.
    std::string outer;
    HTMLayoutGetElementHtmlCB(
        find("select#sel"), true,
        [](const uint8_t* b, UINT n, void* p) { static_cast<std::string*>(p)->assign((const char*)b, n); },
        &outer);
    EXPECT_EQ("<select id=\"sel\"><caption></caption><option id=\"s1\" value=\"1\">one</option>"
              "<option id=\"s2\" value=\"2\">two</option></select>",
              outer);
}

TEST(Values, Conversions) {
    VALUE v, w;
    ValueInit(&v);
    ValueInit(&w);
    ValueIntDataSet(&v, 42, T_INT, 0);
    ValueCopy(&w, &v);
    ValueToString(&w, 0);
    const char16_t* s = nullptr;
    UINT n = 0;
    ASSERT_EQ(HV_OK, ValueStringData(&w, &s, &n));
    EXPECT_EQ(std::u16string(u"42"), std::u16string(s, n));
    int i = 0;
    EXPECT_EQ(HV_INCOMPATIBLE_TYPE, ValueIntData(&w, &i));
    ValueCopy(&v, &w);
    ValueClear(&w);
    ASSERT_EQ(HV_OK, ValueStringData(&v, &s, &n)); // the copy owns its text
    EXPECT_EQ(std::u16string(u"42"), std::u16string(s, n));
    ValueClear(&v);
    EXPECT_EQ(HV_BAD_PARAMETER, ValueInit(nullptr));
}

} // namespace

namespace {

// A handle nobody keeps stays readable until the program's message (or the user's action) is over.
// Each rule reaches its elements, whatever its selector's rightmost part asks for first.
TEST_F(Dom, StyleRulesReachTheirElementsWhateverTheyAskFor) {
    load("<html><head><style>\n"
         "* { marker: any; }\n"
         "p { marker: tag; }\n"
         ".k { marker: class; }\n"
         "#i { marker: id; }\n"
         "div.a.b { marker: both-classes; }\n"
         "[data-x] { marker: attribute; }\n"
         "ul > li.c { marker: child; }\n"
         "#outer span { marker: descendant; }\n"
         "button:checked { marker: state; }\n"
         "</style></head><body>\n"
         "<p id=p1>p</p><div id=d1 class=\" k  z \">k</div><p id=i class=k>i</p>\n"
         "<div id=d2 class=\"a b\">ab</div><div id=d3 class=a>a</div><div id=d4 data-x>x</div>\n"
         "<ul><li id=l1 class=c>c</li></ul><ol><li id=l2 class=c>c</li></ol>\n"
         "<div id=outer><span id=s1>s</span></div><span id=s2>s</span>\n"
         "<button id=cb type=checkbox checked>c</button><button id=cb2 type=checkbox>c</button>\n"
         "</body></html>");
    const struct {
        const char* id;
        const char* marker;
    } cases[] = {
        {"p1", "tag"},        {"d1", "class"},     {"i", "id"},     {"d2", "both-classes"},
        {"d3", "any"},        {"d4", "attribute"}, {"l1", "child"}, {"l2", "any"},
        {"s1", "descendant"}, {"s2", "any"},       {"cb", "state"}, {"cb2", "any"},
    };
    for (const auto& c : cases) {
        const char16_t* v = nullptr;
        HTMLayoutGetStyleAttribute(find(std::string("#") + c.id), "marker", &v);
        EXPECT_EQ(c.marker, enginetest::utf8(v)) << c.id;
    }
}

bool recordDetach(void* tag, HELEMENT he, UINT evtg, void* prms) {
    if (evtg == HANDLE_INITIALIZATION && static_cast<INITIALIZATION_PARAMS*>(prms)->cmd == BEHAVIOR_DETACH)
        static_cast<std::vector<std::string>*>(tag)->push_back(idOf(he));
    return false;
}

// A tree nobody keeps is freed at the next message: its behaviours are told of their detach in document
// order; an element of it that the program keeps stays, detached, until it is let go.
TEST_F(Dom, AFreedTreeDetachesInDocumentOrderAndLeavesWhatIsKept) {
    HELEMENT list = find("div#list");
    setHtml(list, "<div id=t1><p id=t2><b id=t3>3</b></p><p id=t4>4</p></div><p id=t5>5</p>");
    std::vector<std::string> detached;
    for (const char* id : {"#t1", "#t2", "#t3", "#t4", "#t5"})
        HTMLayoutAttachEventHandler(find(id), recordDetach, &detached);
    HELEMENT kept = find("#t3");
    HTMLayout_UseElement(kept);
    HELEMENT gone = find("#t4");
    HTMLayoutSetElementInnerText16(list, u"", 0);
    EXPECT_TRUE(detached.empty()) << "nothing is freed before the message";
    bool handled = false;
    HTMLayoutProcND(hwnd(), 0x000F, 0, 0, &handled);
    EXPECT_EQ(detached, (std::vector<std::string>{"t5", "t1", "t2", "t4"}));
    EXPECT_EQ("<invalid>", text(gone));
    EXPECT_EQ("3", text(kept));
    HELEMENT parent = list;
    EXPECT_EQ(HLDOM_OK, HTMLayoutGetParentElement(kept, &parent));
    EXPECT_EQ(nullptr, parent);
    HTMLayout_UnuseElement(kept);
    HTMLayoutProcND(hwnd(), 0x000F, 0, 0, &handled);
    EXPECT_EQ(detached.back(), "t3");
    EXPECT_EQ("<invalid>", text(kept));
}

// Content set from markup takes its place node by node, each told to the program in document order.
TEST_F(Dom, SetHtmlTellsOfEachNodeInDocumentOrder) {
    notifications();
    setHtml(find("div#list"), "<widget id=w1 type=logview></widget><img id=im src=\"x.png\">"
                              "<widget id=w2 type=logview></widget>");
    EXPECT_EQ("create w1; load x.png; create w2", notifications());
    EXPECT_EQ("w1 im w2", childIds(find("div#list")));
}

// Elements leaving the document give up the focus and the controls the program made for them, in
// document order, and only theirs.
TEST_F(Dom, LeavingTheDocumentEndsTheFocusAndControlsInside) {
    HELEMENT list = find("div#list");
    setHtml(list, "<div id=one><widget id=w1 type=logview></widget><p><widget id=w2 type=logview></widget>"
                  "</p><input id=field type=text></div><div id=two><widget id=w3 type=logview></widget></div>"
                  "<div id=three><widget id=w4 type=logview></widget></div>");
    EXPECT_EQ("create w1; create w2; create w3; create w4", notifications());
    HELEMENT field = find("#field");
    HTMLayoutSetElementState(field, STATE_FOCUS, 0, false);
    HTMLayoutDetachElement(find("#one"));
    EXPECT_EQ("destroy w1; destroy w2", notifications());
    HELEMENT focus = list;
    HTMLayoutGetFocusElement(hwnd(), &focus);
    EXPECT_EQ(nullptr, focus);
    EXPECT_EQ(0u, state(field) & STATE_FOCUS);
    HTMLayoutDetachElement(find("#w3"));
    EXPECT_EQ("destroy w3", notifications());
    HTMLayoutSetElementInnerText16(list, u"", 0);
    EXPECT_EQ("destroy w4", notifications());
}

// Content replaced as a whole: without controls it leaves at once and gives up the focus held inside;
// with controls each node leaves in turn, from the last, as when it is taken out alone.
TEST_F(Dom, ReplacedContentGivesUpTheFocusAndTellsOfControlsFromTheLastNode) {
    HELEMENT list = find("div#list");
    setHtml(list, "<div><input id=field type=text></div><p>p</p>");
    HELEMENT field = find("#field");
    HTMLayoutSetElementState(field, STATE_FOCUS, 0, false);
    setHtml(list,
            "<div><widget id=w1 type=logview></widget></div><div><widget id=w2 type=logview></widget></div>");
    HELEMENT focus = list;
    HTMLayoutGetFocusElement(hwnd(), &focus);
    EXPECT_EQ(nullptr, focus);
    EXPECT_EQ(0u, state(field) & STATE_FOCUS);
    notifications();
    HTMLayoutSetElementInnerText16(list, u"", 0);
    EXPECT_EQ("destroy w2; destroy w1", notifications());
    UINT children = 1;
    HTMLayoutGetChildrenCount(list, &children);
    EXPECT_EQ(0u, children);
}

TEST_F(Dom, PlainHandlesLastTheMessage) {
    HELEMENT b = find("p#b");
    std::string html = "<p id=fresh>f</p>";
    HTMLayoutSetElementHtml(find("div#list"), reinterpret_cast<const uint8_t*>(html.data()),
                            UINT(html.size()), 0);
    EXPECT_EQ("B", text(b));
    bool handled = false;
    HTMLayoutProcND(hwnd(), 0x000F, 0, 0, &handled); // the next message
    EXPECT_EQ("<invalid>", text(b));
}

} // namespace
