// The controls through the input interface: a click on each kind and the events it raises, in order.
#include <gtest/gtest.h>

#include <functional>

#include "desktop.h"
#include "enginetest.h"
#include "scriptedDesktop.h"

namespace {

using enginetest::attr;
using enginetest::idOf;
using enginetest::state;
using enginetest::text;

const char kControls[] = R"(<html><head></head><body>
<button id=plain>P</button>
<button id=off disabled>D</button>
<button id=cb type=checkbox>C</button>
<button id=r1 type=radio name=g checked>1</button><button id=r2 type=radio name=g>2</button>
<div id=cmd class=command>cmd</div>
<a id=link href="http://10.0.0.1">l</a> <a id=deadlink href="dexlink:10.0.0.1" disabled>d</a>
<widget type=select id=w><option id=o1>one</option><option id=o2>two</option>
  <option id=o3 style="display:none">three</option><option id=o4>four</option></widget>
<select id=sel><option id=s1 value=1>one</option><option id=s2 value=2>two</option></select>
<button type=menu id=mb>M<menu id=m class=checkmenu><li><button type=checkbox id=showMAC>MAC</button></li>
  <li id=item>Item</li><li id=offitem disabled>Off</li></menu></button>
<div id=tabs class=tabs><div class=strip id=strip><div id=h1 panel=p1 selected>1</div><div id=h2 panel=p2>2</div>
  <div id=h3 panel=p3 disabled>3</div>
  <div name=p1 id=p1><button id=in1>x</button></div><div name=p2 id=p2><button id=in2>y</button></div>
  <div name=p3 id=p3></div></div></div>
<table id=terminal_options fixedrows=1><tr id=hdr><th id=th>Name</th></tr><tr id=row1><td>b</td></tr>
  <tr id=row2><td>a</td></tr></table>
<ul id=thebar><li id=bar1 default><p id=cap1>Caption</p><div id=content1>c</div></li>
  <li id=bar2><p id=cap2>C2</p><div id=content2>d</div></li></ul>
<input id=host type=text maxLength=4 filter="0~9a~zA~Z._-">
<plaintext id=text></plaintext>
<input id=note type=text maxLength=24 filter="0~9 а~яА~Я">
</body></html>)";

class Controls : public enginetest::page {
  protected:
    void SetUp() override {
        page::SetUp();
        load(kControls);
        notifications();
    }
    bool clickOn(const char* css) { return engine::click(find(css)); }
};

TEST_F(Controls, ClickOnEachKind) {
    struct row {
        const char* what;
        std::function<bool()> act;
        bool reached;
        const char* events;
    } rows[] = {
        {"plain button", [&] { return clickOn("#plain"); }, true, "BUTTON_CLICK plain/plain"},
        {"disabled button", [&] { return clickOn("#off"); }, true, ""},
        {"check button", [&] { return clickOn("#cb"); }, true,
         "BUTTON_STATE_CHANGED cb/cb; BUTTON_CLICK cb/cb"},
        {"radio button", [&] { return clickOn("#r2"); }, true,
         "BUTTON_STATE_CHANGED r2/r2; BUTTON_CLICK r2/r2"},
        {"checked radio again", [&] { return clickOn("#r2"); }, true, "BUTTON_CLICK r2/r2"},
        {"command element", [&] { return clickOn("#cmd"); }, true, "BUTTON_CLICK cmd/cmd"},
        {"hyperlink", [&] { return clickOn("#link"); }, true, "HYPERLINK_CLICK link/link"},
        {"disabled hyperlink", [&] { return clickOn("#deadlink"); }, true, ""},
        {"list option", [&] { return clickOn("#o2"); }, true, "SELECT_SELECTION_CHANGED o2/w r0"},
        {"current list option", [&] { return clickOn("#o2"); }, true, ""},
        {"hidden list option", [&] { return clickOn("#o3"); }, false, ""},
        {"drop-down choice", [&] { return engine::chooseOption(find("#s2")); }, true,
         "POPUP_READY sel/sel; SELECT_SELECTION_CHANGED s2/sel r0; POPUP_DISMISSED sel/sel"},
        {"closed drop-down option", [&] { return clickOn("#s1"); }, false, ""},
        {"menu button", [&] { return clickOn("#mb"); }, true, "POPUP_READY m/mb"},
        {"check button in the menu", [&] { return clickOn("#showMAC"); }, true,
         "BUTTON_STATE_CHANGED showMAC/showMAC; BUTTON_CLICK showMAC/showMAC"},
        {"disabled menu item", [&] { return clickOn("#offitem"); }, true, ""},
        {"menu item", [&] { return clickOn("#item"); }, true,
         "POPUP_DISMISSED m/mb; MENU_ITEM_CLICK item/mb"},
        {"item of a closed menu", [&] { return clickOn("#item"); }, false, ""},
        {"tab header", [&] { return clickOn("#h2"); }, true, "ELEMENT_EXPANDED h2/h2"},
        {"disabled tab header", [&] { return clickOn("#h3"); }, true, ""},
        {"control on a hidden tab", [&] { return clickOn("#in1"); }, false, ""},
        {"control on the shown tab", [&] { return clickOn("#in2"); }, true, "BUTTON_CLICK in2/in2"},
        {"grid row", [&] { return clickOn("#row2"); }, true, "TABLE_ROW_CLICK row2/terminal_options"},
        {"grid header", [&] { return clickOn("#th"); }, true, "TABLE_HEADER_CLICK th/terminal_options"},
        {"grid row double click", [&] { return engine::doubleClick(find("#row1")); }, true,
         "TABLE_ROW_CLICK row1/terminal_options; TABLE_ROW_DBL_CLICK row1/terminal_options"},
        {"list item caption", [&] { return clickOn("#cap2"); }, true, "ELEMENT_EXPANDED bar2/bar2"},
        {"content of a closed item", [&] { return clickOn("#content1"); }, false, ""},
        {"list option, right button", [&] { return engine::rightClick(find("#o1")); }, true,
         "SELECT_SELECTION_CHANGED o1/w r0"},
    };
    for (auto& r : rows) {
        EXPECT_EQ(r.reached, r.act()) << r.what;
        EXPECT_EQ(r.events, events()) << r.what;
    }
    // What the clicks left behind.
    EXPECT_EQ(STATE_CHECKED, state(find("#cb")) & STATE_CHECKED);
    EXPECT_EQ(0u, state(find("#r1")) & STATE_CHECKED);
    EXPECT_EQ(STATE_CHECKED, state(find("#r2")) & STATE_CHECKED);
    EXPECT_EQ(STATE_CHECKED, state(find("#showMAC")) & STATE_CHECKED);
    EXPECT_EQ("two", text(find("select#sel > caption")));
    EXPECT_EQ(STATE_CURRENT | STATE_CHECKED, state(find("#o1")) & (STATE_CURRENT | STATE_CHECKED));
    EXPECT_EQ(0u, state(find("#o2")) & STATE_CURRENT);
    EXPECT_EQ(STATE_CURRENT, state(find("#h2")) & STATE_CURRENT);
    EXPECT_EQ(STATE_CURRENT, state(find("#row1")) & STATE_CURRENT);
    EXPECT_EQ(0u, state(find("#row2")) & STATE_CURRENT);
    EXPECT_EQ("load http://10.0.0.1", notifications()); // the link reached the program's loader
}

// The state a handler reads at the click is the state after it.
bool readStateAtClick(void* tag, HELEMENT, UINT evtg, void* prms) {
    if (evtg != HANDLE_BEHAVIOR_EVENT) return false;
    auto* p = static_cast<BEHAVIOR_EVENT_PARAMS*>(prms);
    if (p->cmd == BUTTON_CLICK) static_cast<std::vector<UINT>*>(tag)->push_back(state(p->he) & STATE_CHECKED);
    return false;
}

TEST_F(Controls, CheckedStateFlipsBeforeTheClick) {
    std::vector<UINT> seen;
    HTMLayoutWindowAttachEventHandler(hwnd(), readStateAtClick, &seen, HANDLE_BEHAVIOR_EVENT);
    engine::toggle(find("#cb"));
    engine::toggle(find("#cb"));
    engine::toggle(find("#r2"));
    EXPECT_EQ((std::vector<UINT>{STATE_CHECKED, 0, STATE_CHECKED}), seen);
    EXPECT_FALSE(engine::toggle(find("#plain")));
    HTMLayoutWindowDetachEventHandler(hwnd(), readStateAtClick, &seen);
}

TEST_F(Controls, TypingHonoursFilterAndMaxLength) {
    EXPECT_TRUE(engine::typeText(find("#host"), "ab/c.de"));
    EXPECT_EQ("EDIT_VALUE_CHANGED host/host; EDIT_VALUE_CHANGED host/host; EDIT_VALUE_CHANGED host/host; "
              "EDIT_VALUE_CHANGED host/host",
              events());
    EXPECT_EQ("abc.", text(find("#host")));
    EXPECT_TRUE(engine::keyDown(hwnd(), 8)); // Backspace edits the focused field
    EXPECT_EQ("abc", text(find("#host")));
    EXPECT_TRUE(engine::replaceText(find("#host"), "x-1"));
    EXPECT_EQ("x-1", text(find("#host")));
    events();
    // Ctrl+Z typed into a field is the field's undo (of the last change), and stays there.
    recordKeys_ = true;
    EXPECT_TRUE(engine::keyDown(hwnd(), 'Z', CONTROL_KEY_PRESSED));
    EXPECT_EQ("x-", text(find("#host")));
    EXPECT_EQ("EDIT_VALUE_CHANGED host/host; KEY_DOWN+ 90 host; KEY_UP 90 host", events());
    // Enter in a line field reaches the window; in plaintext it is a line break.
    EXPECT_TRUE(engine::keyDown(hwnd(), 13));
    EXPECT_EQ("KEY_DOWN 13 host; KEY_UP 13 host", events());
    recordKeys_ = false;
    EXPECT_TRUE(engine::typeText(find("#text"), "x\ny"));
    EXPECT_EQ("EDIT_VALUE_CHANGED text/text; EDIT_VALUE_CHANGED text/text; EDIT_VALUE_CHANGED text/text",
              events());
    EXPECT_EQ("x\ny", text(find("#text")));
    // A read-only or disabled field takes nothing.
    HTMLayoutSetElementState(find("#host"), STATE_DISABLED, 0, false);
    engine::typeText(find("#host"), "9");
    EXPECT_EQ("", events());
}

// A value put in as a whole (as the browser sends a field's value) keeps what the field held: only the
// characters that differ are deleted and typed, through the filter and the length limit.
TEST_F(Controls, ReplacingKeepsWhatTheFieldHolds) {
    const std::string held = "Бухгалтерия, стена"; // the comma is not one the filter lets be typed
    struct {
        const char* wanted;
        const char* result;
    } cases[] = {
        {"Бухгалтерия, стена 2", "Бухгалтерия, стена 2"},
        {"Бухгалтерия, стена, 2", "Бухгалтерия, стена 2"}, // a new comma is filtered
        {"Бухгалтерия, окно", "Бухгалтерия, окно"},
        {"Бухгалтерия, с,на", "Бухгалтерия, стена"}, // refused whole, typed over "те": the field stays
        // Typed over "а": the comma is refused, the same "а" typed over itself, then "2" after it.
        {"Бухгалтерия, стен,а2", "Бухгалтерия, стена2"},
        {"1 Бухгалтерия, стена", "1 Бухгалтерия, стена"},
        {"Бухгалтерия", "Бухгалтерия"},
        {"Бухгалтерия, стена 123456789", "Бухгалтерия, стена 12345"}, // maxLength 24
        {"Склад", "Склад"},
        {"", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        ASSERT_EQ(HLDOM_OK,
                  HTMLayoutSetElementInnerText(find("#note"), reinterpret_cast<const uint8_t*>(held.data()),
                                               UINT(held.size())));
        events();
        EXPECT_TRUE(engine::replaceText(find("#note"), c.wanted));
        EXPECT_EQ(c.result, text(find("#note")));
    }
    // The same text again changes nothing and raises nothing.
    events();
    EXPECT_TRUE(engine::replaceText(find("#note"), ""));
    EXPECT_EQ("", events());
}

// The fields' edit keys use the desktop's clipboard, the one the program's own copy of a MAC fills.
TEST_F(Controls, EditKeysUseTheDesktopClipboard) {
    platform::scriptedDesktop desk;
    ASSERT_TRUE(platform::setClipboardText("00:1A:2B:3C:4D:5E"));
    EXPECT_TRUE(engine::click(find("#text")));
    EXPECT_TRUE(engine::keyDown(hwnd(), 'V', CONTROL_KEY_PRESSED));
    EXPECT_EQ("00:1A:2B:3C:4D:5E", text(find("#text")));

    EXPECT_TRUE(engine::replaceText(find("#text"), "сервер 10.0.0.5"));
    EXPECT_TRUE(engine::keyDown(hwnd(), 'A', CONTROL_KEY_PRESSED));
    EXPECT_TRUE(engine::keyDown(hwnd(), 'X', CONTROL_KEY_PRESSED));
    EXPECT_EQ("", text(find("#text")));
    std::string clip;
    ASSERT_TRUE(platform::clipboardText(clip));
    EXPECT_EQ("сервер 10.0.0.5", clip); // UTF-8, the plain text of this desktop
    EXPECT_TRUE(engine::click(find("#host")));
    ASSERT_TRUE(platform::setClipboardText("ab.c"));
    EXPECT_TRUE(engine::keyDown(hwnd(), 'V', CONTROL_KEY_PRESSED));
    EXPECT_EQ("ab.c", text(find("#host")));
}

// Tab moves the focus through what takes it: positive tabindex first, in its order, then the rest in
// document order; disabled, hidden and tabindex=-1 elements are passed over. Shift+Tab goes back.
TEST_F(Controls, TabMovesTheFocusTabindexFirst) {
    load("<html><body><input id=a><button id=b tabindex=2>b</button><input id=c tabindex=1>"
         "<a id=d href=x>d</a><input id=e disabled><input id=f style=\"display:none\">"
         "<div id=g tabindex=0>g</div><input id=h tabindex=-1><p id=p>text</p>"
         "<widget type=select id=w><option id=o>o</option></widget><button id=l tabindex=1>l</button>"
         "</body></html>");
    auto focused = [&] {
        HELEMENT f = nullptr;
        HTMLayoutGetFocusElement(hwnd(), &f);
        return idOf(f);
    };
    std::string order;
    for (int i = 0; i < 9; ++i) {
        EXPECT_TRUE(engine::keyDown(hwnd(), 9));
        order += focused() + " ";
    }
    EXPECT_EQ("c l b a d g w c l ", order);
    order.clear();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(engine::keyDown(hwnd(), 9, SHIFT_KEY_PRESSED));
        order += focused() + " ";
    }
    EXPECT_EQ("c w g ", order);
    // The user puts the focus somewhere: on what takes it, or on what holds the place.
    EXPECT_TRUE(engine::focus(find("#d")));
    EXPECT_EQ("d", focused());
    EXPECT_TRUE(engine::focus(find("#o")));
    EXPECT_EQ("w", focused());
    EXPECT_FALSE(engine::focus(find("#p")));
    EXPECT_FALSE(engine::focus(find("#e")));
    EXPECT_EQ("w", focused());
}

TEST_F(Controls, ListKeysAndFocus) {
    engine::click(find("#o1"));
    events();
    engine::scrolledIntoView(hwnd());
    recordKeys_ = true;
    engine::keyDown(hwnd(), 40); // down: the hidden option is skipped
    engine::keyDown(hwnd(), 40);
    EXPECT_EQ(
        "SELECT_SELECTION_CHANGED o2/w r1; KEY_DOWN+ 40 w; KEY_UP 40 w; SELECT_SELECTION_CHANGED o4/w r1; "
        "KEY_DOWN+ 40 w; KEY_UP 40 w",
        events());
    // The list shows each option a key makes current, and the last one again when a key finds no other.
    engine::keyDown(hwnd(), 40);
    uint64_t o2 = 0, o4 = 0;
    HTMLayoutGetElementUID(find("#o2"), &o2);
    HTMLayoutGetElementUID(find("#o4"), &o4);
    EXPECT_EQ((std::vector<uint64_t>{o2, o4, o4}), engine::scrolledIntoView(hwnd()));
    events();
    engine::keyDown(hwnd(), 13); // Enter goes to the window with the list as target
    EXPECT_EQ("KEY_DOWN 13 w; KEY_UP 13 w", events());
    // A list given the focus without a current option takes its checked one.
    std::string html = "<option id=n1>a</option><option id=n2>b</option>";
    HTMLayoutSetElementHtml(find("#w"), reinterpret_cast<const uint8_t*>(html.data()), UINT(html.size()), 0);
    HTMLayoutSetElementState(find("#n2"), STATE_CHECKED, 0, false);
    HTMLayoutSetElementState(find("#w"), STATE_FOCUS, 0, false);
    EXPECT_EQ("n2", idOf(find("#w > :current")));
}

TEST_F(Controls, TabsSwitchOnPostedActivateChild) {
    EXPECT_FALSE(engine::click(find("#in2")));
    // Posted to the strip with the header as source, as the pages do; it runs on the next turn.
    HTMLayoutPostEvent(find("#strip"), ACTIVATE_CHILD, find("#h2"), 0);
    EXPECT_EQ("", events());
    engine::runPostedEvents(hwnd());
    EXPECT_EQ("ELEMENT_EXPANDED h2/h2; ACTIVATE_CHILD+ strip/h2", events());
    EXPECT_TRUE(engine::click(find("#in2")));
    EXPECT_FALSE(engine::click(find("#in1")));
    // A hidden or disabled header is still activated from code.
    HTMLayoutSetStyleAttribute(find("#h1"), "display", u"none");
    HTMLayoutPostEvent(find("#strip"), ACTIVATE_CHILD, find("#h1"), 0);
    engine::runPostedEvents(hwnd());
    EXPECT_TRUE(engine::click(find("#in1")));
    EXPECT_EQ(STATE_EXPANDED, state(find("#p1")) & STATE_EXPANDED);
    EXPECT_EQ(STATE_COLLAPSED, state(find("#p2")) & STATE_COLLAPSED);
}

TEST_F(Controls, SelGridMethodPostsTheRowClick) {
    ELEMENT_METHOD_PARAMS m;
    m.methodID = SEL_GRID_SET_CURRENT_ROW;
    m.element = find("#row2");
    EXPECT_EQ(HLDOM_OK, HTMLayoutCallBehaviorMethod(find("#terminal_options"), &m));
    EXPECT_EQ(STATE_CURRENT, state(find("#row2")) & STATE_CURRENT);
    EXPECT_EQ("", events());
    engine::runPostedEvents(hwnd());
    EXPECT_EQ("TABLE_ROW_CLICK row2/terminal_options", events());
    // Setting the state from code keeps one current row.
    HTMLayoutSetElementState(find("#row1"), STATE_CURRENT | STATE_ACTIVE, 0, true);
    EXPECT_EQ("row1", idOf(find("tr:current")));
    EXPECT_EQ(1u, findAll("tr:current").size());
}

TEST_F(Controls, MenusCloseOnEscapeAndOutsideClicks) {
    engine::click(find("#mb"));
    EXPECT_TRUE(engine::click(find("#showMAC")));
    engine::keyDown(hwnd(), 27);
    EXPECT_FALSE(engine::click(find("#showMAC")));
    engine::click(find("#mb"));
    engine::click(find("#plain"));
    EXPECT_EQ("POPUP_READY m/mb; BUTTON_STATE_CHANGED showMAC/showMAC; BUTTON_CLICK showMAC/showMAC; "
              "POPUP_DISMISSED m/mb; POPUP_READY m/mb; POPUP_DISMISSED m/mb; BUTTON_CLICK plain/plain",
              events());
    // A second click on the menu button closes its menu.
    engine::click(find("#mb"));
    engine::click(find("#mb"));
    EXPECT_EQ("POPUP_READY m/mb; POPUP_DISMISSED m/mb", events());
}

TEST_F(Controls, ScrollbarMethodsAndCommands) {
    std::string html = "<widget id=sb type=vscrollbar at=\"div#content\" />";
    HTMLayoutSetElementHtml(find("body"), reinterpret_cast<const uint8_t*>(html.data()), UINT(html.size()),
                            2);
    HELEMENT sb = find("#sb");
    SCROLLBAR_VALUE_PARAMS set;
    set.methodID = SCROLL_BAR_SET_VALUE;
    set.value = 40;
    set.min_value = 0;
    set.max_value = 100;
    set.page_value = 25;
    set.step_value = 1;
    EXPECT_EQ(HLDOM_OK, HTMLayoutCallBehaviorMethod(sb, &set));
    SCROLLBAR_VALUE_PARAMS get;
    get.methodID = SCROLL_BAR_GET_VALUE;
    EXPECT_EQ(HLDOM_OK, HTMLayoutCallBehaviorMethod(sb, &get));
    EXPECT_EQ(40, get.value);
    EXPECT_EQ(100, get.max_value);
    EXPECT_EQ(25, get.page_value);
    // The window's handler sees the command; when nobody handles it the bar moves itself.
    EXPECT_TRUE(engine::scroll(sb, SCROLL_PAGE_PLUS));
    EXPECT_TRUE(engine::scroll(sb, SCROLL_POS, 90));
    EXPECT_TRUE(engine::scroll(sb, SCROLL_STEP_PLUS));
    EXPECT_EQ("SCROLL 4 sb 0; SCROLL 6 sb 90; SCROLL 2 sb 0", events());
    HTMLayoutCallBehaviorMethod(sb, &get);
    EXPECT_EQ(91, get.value);
    EXPECT_TRUE(engine::scroll(sb, SCROLL_END));
    HTMLayoutCallBehaviorMethod(sb, &get);
    EXPECT_EQ(100, get.value);
    // A wheel step over the bar pages back (up) or forward (down), through the same commands.
    events();
    EXPECT_TRUE(engine::wheel(sb, 1));
    HTMLayoutCallBehaviorMethod(sb, &get);
    EXPECT_EQ(75, get.value);
    EXPECT_TRUE(engine::wheel(sb, -1));
    HTMLayoutCallBehaviorMethod(sb, &get);
    EXPECT_EQ(100, get.value);
    EXPECT_EQ("SCROLL 5 sb 0; SCROLL 4 sb 0", events());
}

} // namespace

namespace {

// The document's own style sheet binds the kit's other behaviours.
TEST_F(Controls, KitBehavioursFromThePageStyleSheet) {
    load(R"(<html><head><style>
table#sg { behavior: sortable-grid; }
ul#cl { behavior: collapsible-list; }
div.form { behavior: x-form; }
</style></head><body>
<table id=sg fixedrows=1><tr><th id=name>Name</th><th id=size>Size</th></tr>
<tr id=ra><td>b</td><td>1</td></tr><tr id=rb><td>c</td><td>3</td></tr><tr id=rc><td>a</td><td>2</td></tr></table>
<ul id=cl><li id=i1 default><p id=c1>one</p><div id=d1>1</div></li><li id=i2><p id=c2>two</p><div id=d2>2</div></li></ul>
<div class=form><button type=radio name=g id=f1 checked>1</button></div>
<div class=form><button type=radio name=g id=f2 checked>2</button><button type=radio name=g id=f3>3</button></div>
</body></html>)");
    EXPECT_EQ("attach sortable-grid sg; attach collapsible-list cl; attach x-form div; attach x-form div",
              notifications());
    auto rowIds = [&] {
        std::string out;
        for (HELEMENT r : findAll("table#sg > tr[id]"))
            out += (out.empty() ? "" : " ") + idOf(r);
        return out;
    };
    engine::click(find("#name"));
    EXPECT_EQ("rc ra rb", rowIds());
    engine::click(find("#name")); // again: the other way
    EXPECT_EQ("rb ra rc", rowIds());
    engine::click(find("#size"));
    EXPECT_EQ("ra rc rb", rowIds());
    EXPECT_EQ("TABLE_HEADER_CLICK name/sg; TABLE_HEADER_CLICK name/sg; TABLE_HEADER_CLICK size/sg", events());

    // Items open and close on their own.
    EXPECT_TRUE(engine::click(find("#d1")));
    EXPECT_FALSE(engine::click(find("#d2")));
    engine::click(find("#c2"));
    engine::click(find("#c1"));
    EXPECT_EQ("ELEMENT_EXPANDED i2/i2; ELEMENT_COLLAPSED i1/i1", events());
    EXPECT_TRUE(engine::click(find("#d2")));
    EXPECT_FALSE(engine::click(find("#d1")));

    // Radio buttons of one name form a group per form.
    engine::click(find("#f3"));
    EXPECT_EQ(STATE_CHECKED, state(find("#f1")) & STATE_CHECKED);
    EXPECT_EQ(0u, state(find("#f2")) & STATE_CHECKED);
}

} // namespace
