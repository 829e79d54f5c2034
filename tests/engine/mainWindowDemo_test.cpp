// A page built like the main window (head loaded once, body set as a fragment ending in </body></html>):
// the list widget of terminals with its context menu, the columns menu with check buttons and a select,
// the terminal page's tabs with the strip left open, a check button and the log panel. It is driven
// through the input interface; a handler dispatching by element id, as the main window does, records
// what it received.
#include <gtest/gtest.h>

#include "enginetest.h"

namespace {

using enginetest::attr;
using enginetest::idOf;
using enginetest::state;
using enginetest::text;

const char kHead[] =
    "<html>\n<head>\n<style>\n@font-face\t\n { \nfont-family:\"fontello\"; \nsrc: url(fontello.ttf); \n } \n"
    "</style>\n<menu></menu>\n</head>\n<body>\n</body>\n</html>\n";

const char kEditMenus[] =
    "<menu class=\"input-edit\" id=\"input-edit\"><li command=\"behavior:edit:undo\">Отменить</li>"
    "<hr><li command=\"behavior:edit:selectall\">Выделить все</li></menu>";

std::string entry(const char* mac, const char* ip, bool current) {
    std::string d = current ? "" : "disabled";
    return std::string("<option tlgID=\"") + mac + "\"" + (current ? " current " : "") +
           "><div class=\"div_h\"><div class=\"div_images\"><div class=\"platform_img\"><img src=\"x86.png\" "
           "/>"
           "</div><div class=\"config_img\"></div></div>\n<div class=\"div_col\">\n<div class=\"div_h\">"
           "<div name=\"MAC_item\" class = \"MAC_item\">" +
           mac + "&nbsp;&nbsp;</div><div name=\"IP_item\" class=\"IP_item\"><a " + d +
           " target=\"blank\" href=\"http://" + ip + "\">" + ip + "</a></div></div></div></div>\n</option>\n";
}

std::string body() {
    return std::string("<div class=\"main_frame div_h\"><div style=\"width:max-intrinsic;\"><div "
                       "id=\"col_table\" .div_h>\n") +
           "<div><BUTTON class=currentmode id=\"terminals\"><img src=\"terminals.png\" "
           "titleid=\"terminals-details\"></BUTTON></div>\n"
           "<div .menu_div><button type=\"menu\" id=\"menu_terminals\" .menu_btn align-popup=\"left\" "
           "title=\"Настройка колонок\">"
           "<div .icon_menu>$</div><menu class=\"checkmenu\" style=\"text-align:left\">"
           "<li><button type=\"checkbox\" id=\"showHost\">Host</button></li>"
           "<li>&nbsp;Сортировать:<select id=\"sort_terminals\" style=\"width:16em\"><option id=\"sort_mac\" "
           " selected >MAC</option>"
           "<option id=\"sort_ip\" >IP</option></select></li></menu></button></div></div>"
           "<b id=\"ver_caption\" .ver_caption>Norvex</b>"
           "<widget type=\"select\" class=\"terminals_widget\" id=\"terminals_widget\">\n" +
           entry("AA:BB:CC:DD:EE:01", "10.0.0.1", true) + entry("AA:BB:CC:DD:EE:02", "10.0.0.2", false) +
           "</widget>\n<popup><menu id=list_context><li id=webinterface>Открыть "
           "web-интерфейс</li><caption></caption>"
           "<li id=terminal_hide>Скрыть терминал</li><caption></caption>"
           "<li>NVDHCP&nbsp;&nbsp;><menu><li id=ignorebyDHCP id=\"DHCPignores\">Игнорирует "
           "терминал</li></menu></li>"
           "</menu></popup>\n</div>\n<div style=\"width:100%%\">"
           "<div id=\"main_tabs\" class=tabs tlgID=\"0\">\n\t<div class=strip>\n"
           "<div panel=panel-templates selected>Терминал</div>\n<div panel=panel-dhcp>DHCP</div>\n"
           "<div panel=panel-logs>Логи</div>\n"
           "<div name=panel-templates selected style=\"flow:horizontal\"><button id=add_option "
           "class=\"command addbutton\">"
           "Добавить новый параметр</button></div>\n"
           "<div name=panel-dhcp><input type=\"text\" id=\"terminal_host\" maxLength=16 "
           "filter=\"0~9a~zA~Z._-\" value=\"\">"
           "<b id=\"terminal_ip\" /><button id=dhcp_ip>IP</button></div>\n"
           "<div name=panel-logs><button type=\"checkbox\" id=\"serverTime\">Время сервера</button>"
           "<div .with-scrollbars style=\"flow:horizontal\"><div .content><WIDGET type=\"logview\" "
           "style=\"height:100%%; width:100%%; behavior:logview;\" /></div><div .with-scrollbars><widget "
           "id=\"log_scrollbar\" "
           "type=\"vscrollbar\" at=\"div#content\" /></div></div></div>\n"
           "</div>\n</div>\n</div></div>\n<popup id=\"terminals-details\">\nНастройка "
           "терминалов</popup></body>\n</html>\n";
}

// The window handler: dispatch by id, as the main window's handler does.
struct mainHandler {
    std::vector<std::string> got;
    static bool proc(void* tag, HELEMENT, UINT evtg, void* prms) {
        auto* self = static_cast<mainHandler*>(tag);
        if (evtg == HANDLE_SCROLL) {
            auto* s = static_cast<SCROLL_PARAMS*>(prms);
            if (s->cmd & SINKING) return false;
            self->got.push_back("scroll " + std::to_string(s->cmd & 0xFF) + " " + idOf(s->target));
            return true;
        }
        if (evtg != HANDLE_BEHAVIOR_EVENT) return false;
        auto* p = static_cast<BEHAVIOR_EVENT_PARAMS*>(prms);
        UINT code = p->cmd & ~HANDLED;
        if (p->cmd & SINKING) return false;
        switch (code) {
        case BUTTON_CLICK:
            self->got.push_back("click " + idOf(p->he) + ((state(p->he) & STATE_CHECKED) ? " checked" : ""));
            return true;
        case SELECT_SELECTION_CHANGED: {
            HELEMENT widget = nullptr;
            HTMLayoutSelectParent(p->he, "widget", 0, &widget);
            if (!widget || attr(widget, "id") != "terminals_widget") return false;
            HELEMENT current = nullptr;
            HTMLayoutSelectElements(
                widget, ":current",
                [](HELEMENT he, void* out) {
                    *static_cast<HELEMENT*>(out) = he;
                    return true;
                },
                &current);
            self->got.push_back("terminal " + attr(current, "tlgID") + " reason " +
                                std::to_string(p->reason));
            return true;
        }
        case MENU_ITEM_CLICK:
            self->got.push_back("menu " + idOf(p->heTarget) + " of " + idOf(p->he));
            return true;
        case POPUP_READY:
            self->got.push_back("popup ready " + idOf(p->he));
            return false;
        case POPUP_DISMISSED:
            self->got.push_back("popup closed " + idOf(p->he));
            return true;
        case HYPERLINK_CLICK:
            return true;
        case ELEMENT_EXPANDED:
            if (attr(p->he, "panel") != "<none>") self->got.push_back("tab " + attr(p->he, "panel"));
            return false;
        case EDIT_VALUE_CHANGED:
            self->got.push_back("edit " + idOf(p->he) + " = " + text(p->he));
            return true;
        }
        return false;
    }
};

class MainWindowDemo : public enginetest::page {
  protected:
    void SetUp() override {
        page::SetUp();
        HTMLayoutWindowDetachEventHandler(hwnd(), &page::handler, this);
        HTMLayoutWindowAttachEventHandler(hwnd(), &mainHandler::proc, &app, 0x11B);
    }
    std::string got() {
        std::string out;
        for (auto& g : app.got)
            out += (out.empty() ? "" : "; ") + g;
        app.got.clear();
        return out;
    }
    HELEMENT option(int i) { return findAll("widget#terminals_widget > option")[size_t(i)]; }
    mainHandler app;
};

TEST_F(MainWindowDemo, DrivenThroughTheInputInterface) {
    // The head, then its menu, then the body as a fragment.
    load(kHead);
    HELEMENT headMenu = find("head > menu");
    ASSERT_NE(nullptr, headMenu);
    HTMLayoutSetElementHtml(headMenu, reinterpret_cast<const uint8_t*>(kEditMenus),
                            UINT(sizeof kEditMenus - 1), 0);
    std::string b = body();
    HTMLayoutSetElementHtml(find("body"), reinterpret_cast<const uint8_t*>(b.data()), UINT(b.size()),
                            SIH_REPLACE_CONTENT);
    // In document order: style sheet resources, images, behaviours, the log view's control.
    EXPECT_EQ("load fontello.ttf; load terminals.png; load x86.png; attach tabs main_tabs; attach command "
              "add_option; "
              "attach logview widget unknown; create widget",
              notifications());
    EXPECT_EQ(2u, findAll("widget#terminals_widget > option").size());
    EXPECT_EQ(nullptr, find("body body"));

    // The page selects the current entry and posts the selection; it arrives on the next turn.
    HELEMENT first = option(0);
    HTMLayoutSetElementState(first, STATE_CHECKED | STATE_CURRENT, 0, true);
    HTMLayoutPostEvent(first, SELECT_SELECTION_CHANGED, find("widget#terminals_widget"), SYNTHESIZED);
    HTMLayoutScrollToView(first, 0);
    EXPECT_EQ("", got());
    engine::runPostedEvents(hwnd());
    EXPECT_EQ("terminal AA:BB:CC:DD:EE:01 reason 2", got());

    // A click on the second terminal's MAC cell selects it.
    ASSERT_TRUE(engine::click(findAll("div[name='MAC_item']")[1]));
    EXPECT_EQ("terminal AA:BB:CC:DD:EE:02 reason 0", got());
    // Its context menu; separators do nothing; the item with two ids answers to the last one.
    ASSERT_TRUE(engine::rightClick(findAll("div[name='IP_item']")[1]));
    EXPECT_EQ("popup ready terminals_widget", got());
    EXPECT_EQ(3u, [&] {
        UINT n = 0;
        HTMLayoutGetChildrenCount(find("menu#list_context"), &n);
        return n - 2; // two separators among five children
    }());
    EXPECT_TRUE(engine::click(find("menu#list_context > caption")));
    EXPECT_EQ("", got());
    ASSERT_TRUE(engine::click(find("li#DHCPignores")));
    EXPECT_EQ("popup closed terminals_widget; menu DHCPignores of terminals_widget", got());
    ASSERT_TRUE(engine::rightClick(option(1)));
    ASSERT_TRUE(engine::click(find("li#terminal_hide")));
    EXPECT_EQ(
        "popup ready terminals_widget; popup closed terminals_widget; menu terminal_hide of terminals_widget",
        got());

    // The columns menu: its check buttons and select work while it stays open.
    ASSERT_TRUE(engine::click(find("button#menu_terminals")));
    ASSERT_TRUE(engine::toggle(find("button#showHost")));
    ASSERT_TRUE(engine::chooseOption(find("option#sort_ip")));
    EXPECT_EQ("IP", text(find("select#sort_terminals > caption")));
    ASSERT_TRUE(engine::click(find("b#ver_caption"))); // elsewhere: the menu closes
    EXPECT_EQ("popup ready menu_terminals; click showHost checked; popup ready sort_terminals; popup closed "
              "sort_terminals; "
              "popup closed menu_terminals",
              got());

    // Tabs: the panels sit inside the strip; a header switches them.
    EXPECT_FALSE(engine::click(find("button#serverTime")));
    ASSERT_TRUE(engine::click(find("div[panel=panel-logs]")));
    ASSERT_TRUE(engine::toggle(find("button#serverTime")));
    EXPECT_EQ("tab panel-logs; click serverTime checked", got());
    // The log panel: the scrollbar's commands reach the handler; the logview got its control.
    ASSERT_TRUE(engine::scroll(find("widget#log_scrollbar"), SCROLL_END));
    EXPECT_EQ("scroll 1 log_scrollbar", got());

    // Back to the DHCP tab from code, as the page does after a cancelled question.
    HELEMENT dhcp = find("div[panel=panel-dhcp]");
    HELEMENT strip = nullptr;
    HTMLayoutGetParentElement(dhcp, &strip);
    HTMLayoutPostEvent(strip, ACTIVATE_CHILD, dhcp, 0);
    engine::runPostedEvents(hwnd());
    ASSERT_TRUE(engine::typeText(find("input#terminal_host"), "pc 1"));
    EXPECT_EQ("tab panel-dhcp; edit terminal_host = p; edit terminal_host = pc; edit terminal_host = pc1",
              got());
    // The self-closed b keeps the button beside it.
    HTMLayoutSetElementInnerText16(find("b#terminal_ip"), u"10.0.0.2", 8);
    ASSERT_TRUE(engine::click(find("button#dhcp_ip")));
    EXPECT_EQ("click dhcp_ip", got());

    // A link of the row goes to the program's loader.
    notifications();
    HELEMENT link = findAll("a")[1];
    HTMLayoutSetElementState(link, 0, STATE_DISABLED, true);
    ASSERT_TRUE(engine::click(link));
    EXPECT_EQ("load http://10.0.0.2", notifications());
    EXPECT_EQ("", got()); // the entry was current already

    // The front-end sees the page, with ids that lead back to the elements.
    std::string html = engine::documentHtml(hwnd());
    uint64_t uid = 0;
    HTMLayoutGetElementUID(find("button#dhcp_ip"), &uid);
    EXPECT_NE(std::string::npos, html.find("_eid=\"" + std::to_string(uid) + "\""));
    EXPECT_EQ(find("button#dhcp_ip"), engine::elementByUid(hwnd(), uid));
}

} // namespace
