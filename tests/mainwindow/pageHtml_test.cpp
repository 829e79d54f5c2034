// The HTML of the terminal page's panels, byte for byte as the terminals' administrators know it: the
// ids, classes and menus that the skin, the event dispatch and the browser view rely on.
#include <gtest/gtest.h>

#include "consoleTest.h"
#include "screensPanels.h"
#include "terminalTabs.h"
#include "textPanel.h"

namespace {

using consoletest::utf8;

// The opening carries its own menu tag with its id and classes, so only the closing menu and popup
// tags are added here.
std::string menu(const std::string& opening, const std::string& items) {
    return "<popup>" + opening + items + "</menu></popup>";
}

// The id is left unquoted, as the expected panel HTML has it.
std::string item(const std::string& id, const std::string& text) {
    return "<li id=" + id + ">" + text + "</li>";
}

// The add item with its nested empty submenu appears in two menus, the target list's and a single
// template's, between the show and delete items.
TEST(PageHtml, TemplatesPanel) {
    std::string add =
        "<li id=templates_add>Добавить шаблон из списка <menu id=add_template2terminal></menu></li>";
    // The expected bytes keep oddities as they are: "100%%" with both percent signs, and two
    // spaces in "<div  .terminalfill".
    std::string expected =
        "<div .panels flow:vertical>\n<div  .terminalfill .top >\n<div .left >\n<WIDGET type=\"select\" "
        "class=\"select_widget options_list\" id=\"terminals_templates_options\" >\n</WIDGET>\n</div>\n"
        "<div .right>\n\n<ul .dstlist .dstlist_ru .tmpltlist id=\"templates_list\" style=\"height:100%%; "
        "overflow: auto;\">\n</ul>\n\n</div>\n<ul id=\"thebar\">\n<li default><p class=\"caption\" "
        "style=\"foreground-image:url(template.png)\">Шаблоны</p>\n<div .trash id=\"trash\">Тащить сюда, "
        "чтобы удалить из списка.</div>\n<div class=\"content sourcetmpltlist\">\n<div .panels>\n<ul "
        "class=\"sourcelist sourcetmpltlist templates\" id=\"templates\">\n</ul>\n</div>\n</div>\n</li>\n"
        "</ul>\n</div>\n<button class=\"command addbutton\" id=\"add_option\">Добавить новый "
        "параметр</button>"
        "<button class=\"command savebutton\" disabled id=\"save_config\">Сохранить</button>\n<button "
        "class=\"command cancelbutton\" disabled id=\"restore_config\">Восстановить</button>\n</div>\n" +
        menu("<menu .context id=templates_target_context>", add) +
        menu("<menu .context id=template_target_context>",
             item("templates_target_show", "Показать шаблон") + add +
                 item("templates_target_delete", "Удалить шаблон")) +
        menu("<menu id=options_context>",
             item("terminals_options_new", "Добавить новый параметр") +
                 item("terminals_options_edit", "Редактировать параметр") +
                 item("terminals_options_remove", "Удалить параметр из конфигурационного файла терминала")) +
        menu("<menu id=all_template_source_context>",
             item("templates_source_new", "Создать новый шаблон") +
                 item("templates_source_edit", "Редактировать шаблон") +
                 item("templates_source_copy", "Сделать копию шаблона")) +
        menu("<menu id=templates_source_context>",
             item("templates_source_new", "Создать новый шаблон") +
                 item("templates_source_add", "Добавить шаблон в терминал") +
                 item("templates_source_edit", "Редактировать шаблон") +
                 item("templates_source_copy", "Сделать копию шаблона") +
                 item("templates_source_remove", "Удалить шаблон")) +
        menu("<menu id=sourcetmpltlist_context>", item("templates_source_new", "Создать новый шаблон"));
    // The panel's UTF-16 text is converted to UTF-8 so it compares byte for byte with the literal.
    EXPECT_EQ(expected, utf8(templatesPanelHtml()));
}

// The second monitor's panel prefixes every id and class with M2_; only its head is compared
// whole, the per-screen menus are searched for below.
TEST(PageHtml, ScreensPanelOfTheSecondMonitor) {
    std::string html = utf8(screensPanelHtml(true));
    std::string head =
        "<div .panels id=\"M2_panels\" flow:vertical>\n<div class=\"terminalfill\" .top>\n<div "
        "class=\"M2_screens\" id=\"M2_screens\">\n<div  class=\"M2_screen\"><ul class=\"M2_dstlist "
        "M2_dstlist_ru M2_connectionlist M2_connections_list1_ru\" id=\"M2_connections_list1\"></ul></div>\n"
        "</div>\n<ul id=\"thebar\">\n<li default><p class=\"caption\" "
        "style=\"foreground-image:url(connections.png)\">"
        "Соединения</p>\n<div class=\"M2_trash\" id=\"M2_trash\">Тащить сюда, чтобы удалить из "
        "списка.</div>\n"
        "<div class=\"content M2_sourceconnectionlist\"><div .panels>\n<ul class=\"M2_sourcelist "
        "M2_sourceconnectionlist M2_connections\" id=\"M2_connections\">\n</ul>\n</div> <!-- конец div "
        "terminalfill-->\n</li>\n</ul>\n</div>\n<button class=\"command addbutton\" "
        "id=\"M2_add_screen\">Добавить "
        "новый экран</button>\n<button class=\"command savebutton\" disabled id=\"M2_save_screens_config\">"
        "Сохранить</button>\n<button class=\"command cancelbutton\" disabled "
        "id=\"M2_restore_screens_config\">"
        "Восстановить</button>\n</div>\n";
    EXPECT_EQ(head, html.substr(0, head.size()));
    std::string add = "<li id=M2_connectionVsCorrection_add>Добавить соединение из списка <menu "
                      "id=M2_add_connection2screen></menu></li>";
    std::string screenItems =
        item("M2_screen_new", "Создать новый экран") +
        item("M2_connectionVsCorrection_new", "Добавить новое соединение вручную") + add +
        "<li><button type=\"checkbox\"  id=M2_screen_hidden1>&nbsp;</button>Скрытый экран</li>" +
        item("M2_screen_remove", "Удалить экран");
    EXPECT_NE(std::string::npos, html.find(menu("<menu .context id=\"M2_screen_context1\">", screenItems)));
    EXPECT_NE(std::string::npos, html.find("<menu .context id=M2_screen_context4><li id=M2_screen_new>"));
    EXPECT_NE(std::string::npos, html.find("<li><button type=\"checkbox\" id=M2_screen_hidden4>"));
    EXPECT_NE(std::string::npos,
              html.find(menu("<menu .context id=M2_connections_source_context>",
                             item("M2_connections_source_new", "Создать новое соединение") +
                                 "<li id=M2_connections_source_add>Добавить соединение в ...<menu "
                                 "id=M2_add_source_connection2screen></menu></li>" +
                                 item("M2_connections_source_edit", "Редактировать соединение") +
                                 item("M2_connections_source_copy", "Сделать копию соединения") +
                                 item("M2_connections_source_remove", "Удалить соединение"))));
    // The search resumes one past each match, so each "<popup>" is counted once; the whole panel
    // has 7.
    EXPECT_EQ(7u, [&] {
        size_t n = 0;
        for (size_t at = 0; (at = html.find("<popup>", at)) != std::string::npos; ++at)
            ++n;
        return n;
    }());
}

// The text panel is compared whole; a newline follows each button, but nothing separates the
// plaintext element from the button block.
TEST(PageHtml, TextPanel) {
    EXPECT_EQ(
        "<plaintext id=\"textConfig\"></plaintext><div .div_h><button class=\"command helpbutton\" "
        "id=\"test_textconfig\">Проверить текст</button>\n<button class=\"command savebutton\" disabled "
        "id=\"save_textconfig\">Сохранить текст</button>\n<button class=\"command cancelbutton\" disabled "
        "id=\"restore_textconfig\">Восстановить текст</button>\n</div>\n",
        utf8(textPanelHtml()));
}

} // namespace
