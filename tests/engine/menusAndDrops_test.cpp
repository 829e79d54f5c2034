// Context menus (bound by the engine's own style sheet, anchored at the binding element) and drag and
// drop between the template lists: copies out of source lists, moves within target lists, the trash.
#include <gtest/gtest.h>

#include "enginetest.h"

namespace {

using enginetest::attr;
using enginetest::idOf;

std::string fileList(const std::vector<HELEMENT>& items) {
    std::string out;
    for (HELEMENT he : items)
        out += (out.empty() ? "" : " ") + attr(he, "file");
    return out;
}

const char kTemplatesPanel[] = R"(<html><body>
<div .right><ul .dstlist .dstlist_ru .tmpltlist id="templates_list">
  <li class="template" id="template" file="t1"><img src="template_l.png"><label>t1</label></li>
  <li class="template" id="template" file="t2"><label>t2</label></li>
  <li class="template" id="template" file="t3"><label>t3</label></li>
</ul></div>
<ul id="thebar"><li default><p class="caption">Шаблоны</p><div .trash id="trash">Тащить сюда</div>
<div class="content sourcetmpltlist"><div .panels>
<ul class="sourcelist sourcetmpltlist templates" id="templates">
  <li  class = "all_template all_fdk" id="sourcetemplate"  file="all"><label>all</label></li>
  <li  class = "template" id="sourcetemplate"  file="s1"><label id=s1label>s1</label></li>
  <li  class = "template" id="sourcetemplate"  file="s2"><label>s2</label></li>
</ul></div></div></li></ul>
<popup><menu .context id=template_target_context><li id=templates_target_show>Показать шаблон</li>
  <li id=templates_add>Добавить шаблон из списка <menu id=add_template2terminal><li id="menuTmplt" file="s1">s1</li></menu></li>
  <li id=templates_target_delete>Удалить шаблон</li></menu></popup>
<popup><menu .context id=templates_target_context><li id=templates_add2>Добавить</li></menu></popup>
<popup><menu id=all_template_source_context><li id=templates_source_new>Создать новый шаблон</li></menu></popup>
<popup><menu id=templates_source_context><li id=templates_source_new>Создать</li><li id=templates_source_remove>Удалить шаблон</li></menu></popup>
<popup><menu id=sourcetmpltlist_context><li id=templates_source_new>Создать новый шаблон</li></menu></popup>
</body></html>)";

class TemplatesPanel : public enginetest::page {
  protected:
    void SetUp() override {
        page::SetUp();
        load(kTemplatesPanel);
        notifications();
    }
    HELEMENT target(int i) { return findAll("ul#templates_list > li")[size_t(i)]; }
    HELEMENT source(int i) { return findAll("ul#templates > li")[size_t(i)]; }
    std::string targets() { return fileList(findAll("ul#templates_list > li")); }
    std::string sources() { return fileList(findAll("ul#templates > li")); }
};

TEST_F(TemplatesPanel, ContextMenusByBinding) {
    struct row {
        const char* what;
        HELEMENT at;
        const char* events;
    } rows[] = {
        {"item of the terminal's list", target(1),
         "CONTEXT_MENU_REQUEST template_target_context/template; POPUP_READY "
         "template_target_context/template"},
        {"the list itself", find("ul#templates_list"),
         "POPUP_DISMISSED template_target_context/template; CONTEXT_MENU_REQUEST "
         "templates_target_context/templates_list; POPUP_READY templates_target_context/templates_list"},
        {"the general policy", findAll("ul#templates label")[0],
         "POPUP_DISMISSED templates_target_context/templates_list; CONTEXT_MENU_REQUEST "
         "all_template_source_context/sourcetemplate; POPUP_READY "
         "all_template_source_context/sourcetemplate"},
        {"a template file (inside its label)", find("label#s1label"),
         "POPUP_DISMISSED all_template_source_context/sourcetemplate; CONTEXT_MENU_REQUEST "
         "templates_source_context/sourcetemplate; POPUP_READY templates_source_context/sourcetemplate"},
        {"the source list's area", find("ul#templates"),
         "POPUP_DISMISSED templates_source_context/sourcetemplate; CONTEXT_MENU_REQUEST "
         "sourcetmpltlist_context/templates; POPUP_READY sourcetmpltlist_context/templates"},
    };
    for (auto& r : rows) {
        EXPECT_TRUE(engine::rightClick(r.at)) << r.what;
        EXPECT_EQ(r.events, events()) << r.what;
    }
    // A menu item reaches the handler with the anchor the menu was opened on.
    engine::keyDown(hwnd(), 27);
    events();
    engine::rightClick(target(2));
    events();
    EXPECT_TRUE(engine::click(find("li#templates_target_delete")));
    EXPECT_EQ(
        "POPUP_DISMISSED template_target_context/template; MENU_ITEM_CLICK templates_target_delete/template",
        events());
    // A submenu's item is reached through its open parent menu; the anchor stays the same.
    engine::rightClick(target(0));
    events();
    HELEMENT sub = find("li#menuTmplt");
    EXPECT_TRUE(engine::click(sub));
    EXPECT_EQ("POPUP_DISMISSED template_target_context/template; MENU_ITEM_CLICK menuTmplt/template",
              events());
    EXPECT_FALSE(engine::click(sub)); // closed now
}

// The handler of the drop sees the dragged element D and the element under the cursor T.
bool dropProc(void* tag, HELEMENT, UINT evtg, void* prms) {
    if (evtg != HANDLE_MOUSE) return false;
    auto* p = static_cast<MOUSE_PARAMS*>(prms);
    auto* log = static_cast<std::vector<std::string>*>(tag);
    if (p->cmd == DRAG_ENTER) log->push_back("enter");
    if (p->cmd == DRAG_LEAVE) log->push_back("leave");
    if (p->cmd == (MOUSE_UP | DRAGGING)) {
        HELEMENT parent = nullptr;
        HTMLayoutGetParentElement(p->dragging, &parent);
        log->push_back("drop " + attr(p->dragging, "file") + " in " + idOf(parent) + " on " +
                       idOf(p->target) + (p->dragging_mode == DRAGGING_COPY ? " copy" : " move"));
        // The program renames a copy it takes, as the main window does.
        if (attr(p->dragging, "id") == "sourcetemplate" && parent) {
            HTMLayoutSetAttributeByName(p->dragging, "id", u"template");
            HTMLayoutSetAttributeByName(p->dragging, "class", u"template");
        }
    }
    return false;
}

TEST_F(TemplatesPanel, DragAndDrop) {
    std::vector<std::string> log;
    HTMLayoutWindowAttachEventHandler(hwnd(), dropProc, &log, HANDLE_MOUSE);

    // A template file dropped on an item of the terminal's list: a copy goes in before that item.
    EXPECT_TRUE(engine::drag(findAll("ul#templates label")[1], target(1)));
    EXPECT_EQ("t1 s1 t2 t3", targets());
    EXPECT_EQ("all s1 s2", sources());
    // The target is left after the drop, so a handler that takes drops only while entered sees it.
    EXPECT_EQ((std::vector<std::string>{"enter", "drop s1 in templates_list on template copy", "leave"}),
              log);
    EXPECT_EQ("template", attr(target(1), "id"));

    // Moving within the list: down goes after the item dropped on, up before it.
    log.clear();
    EXPECT_TRUE(engine::drag(target(0), target(2)));
    EXPECT_EQ("s1 t2 t1 t3", targets());
    EXPECT_TRUE(engine::drag(target(3), target(0)));
    EXPECT_EQ("t3 s1 t2 t1", targets());
    EXPECT_TRUE(engine::drag(target(1), find("ul#templates_list"))); // onto the list: to its end
    EXPECT_EQ("t3 t2 t1 s1", targets());

    // The trash takes a moved item out; a copy dropped there leaves the source list as it was.
    log.clear();
    EXPECT_TRUE(engine::drag(target(0), find("div#trash")));
    EXPECT_EQ("t2 t1 s1", targets());
    EXPECT_EQ((std::vector<std::string>{"enter", "drop t3 in null on trash move", "leave"}), log);
    log.clear();
    EXPECT_TRUE(engine::drag(source(2), find("div#trash")));
    EXPECT_EQ("all s1 s2", sources());
    EXPECT_EQ((std::vector<std::string>{"enter", "drop s2 in null on trash copy", "leave"}), log);

    // Places that take nothing: the source list, an item onto itself's own source, plain text.
    log.clear();
    EXPECT_FALSE(engine::drag(target(0), source(1)));
    EXPECT_FALSE(engine::drag(source(1), source(2)));
    EXPECT_FALSE(engine::drag(find("p.caption"), target(0))); // not draggable
    EXPECT_TRUE(log.empty());
    EXPECT_EQ("t2 t1 s1", targets());
    HTMLayoutWindowDetachEventHandler(hwnd(), dropProc, &log);
}

} // namespace
