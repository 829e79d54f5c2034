// The engine's own style sheet: the ONE place where this engine binds behaviours, context menus and
// drag and drop to the console's pages.
//
// The skin's style sheets leave these bindings out: every binding the pages rely on and that the
// markup does not state itself lives here, below every document's own
// style sheets (a document's rule of the same specificity wins). The properties the engine acts on:
//   behavior: NAME ...                   named behaviours, asked of the program through attach-behavior
//   context-menu: selector(menu#ID)      the menu a right click on the element (or inside it) shows;
//                                        the element carrying the binding is the menu's anchor
//   drag: copy | move                    the element can be dragged; a copy leaves the source as it was
//   drop: list | trash                   the element takes drops of elements matching drop-accept; a list
//                                        inserts the dropped element where it lands, the trash takes a
//                                        moved element out of its list and keeps a copy out of the page
//   drop-accept: selector(...)
//
// The controls the engine draws itself are bound by element type in code (engineControls.cpp), as any
// engine does: button (plain, type=checkbox, radio, menu), input and textarea, plaintext, select (a
// drop-down with a caption), widget type=select (a list), widget type=vscrollbar / hscrollbar, a[href],
// menu and popup. A widget of any other type (the program's "logview") gets a create-control
// notification instead.

#include "cssStyle.h"
#include "engineUtf.h"

namespace engine {

namespace {

const char kSkinBindings[] = R"CSS(
/* Named behaviours of the engine kit. */
.tabs { behavior: tabs; }
.command { behavior: command; }
ul#thebar { behavior: expandable-list; }
table#terminal_options, table#dhcp_options, table#copyto_list { behavior: sel-grid; }
widget#service_log { behavior: logview; }

/* Context menus of the main window. */
widget#terminals_widget { context-menu: selector(menu#list_context); }
widget#terminals_templates_options { context-menu: selector(menu#options_context); }
widget#terminals_DHCP { context-menu: selector(menu#dhcp_context); }
ul#templates_list { context-menu: selector(menu#templates_target_context); }
ul#templates_list > li { context-menu: selector(menu#template_target_context); }
.sourcetmpltlist { context-menu: selector(menu#sourcetmpltlist_context); }
ul#templates > li { context-menu: selector(menu#templates_source_context); }
ul#templates > li.all_template { context-menu: selector(menu#all_template_source_context); }
.sourceconnectionlist { context-menu: selector(menu#sourceconnectionlist_context); }
ul#connections > li { context-menu: selector(menu#connections_source_context); }
ul.connectionlist > li { context-menu: selector(menu#connectionVsCorrection_context); }
ul#connections_list1 { context-menu: selector(menu#screen_context1); }
ul#connections_list2 { context-menu: selector(menu#screen_context2); }
ul#connections_list3 { context-menu: selector(menu#screen_context3); }
ul#connections_list4 { context-menu: selector(menu#screen_context4); }
.M2_sourceconnectionlist { context-menu: selector(menu#M2_sourceconnectionlist_context); }
ul#M2_connections > li { context-menu: selector(menu#M2_connections_source_context); }
ul.M2_connectionlist > li { context-menu: selector(menu#M2_connectionVsCorrection_context); }
ul#M2_connections_list1 { context-menu: selector(menu#M2_screen_context1); }
ul#M2_connections_list2 { context-menu: selector(menu#M2_screen_context2); }
ul#M2_connections_list3 { context-menu: selector(menu#M2_screen_context3); }
ul#M2_connections_list4 { context-menu: selector(menu#M2_screen_context4); }
input, plaintext, textarea { context-menu: selector(menu#input-edit); }

/* Drag and drop: template files and connection files are copied out of their source lists; the
   terminal's templates, placed connections and whole screens are moved; the trash takes them. */
ul.sourcelist > li, ul.M2_sourcelist > li { drag: copy; }
ul.dstlist > li, ul.M2_dstlist > li { drag: move; }
ul.connectionlist, ul.M2_connectionlist { drag: move; }
ul.tmpltlist { drop: list; drop-accept: selector(li#template, li#sourcetemplate); }
ul.connectionlist { drop: list; drop-accept: selector(li#connection, li#connectionVsCorrection); }
ul.M2_connectionlist { drop: list; drop-accept: selector(li#M2_connection, li#M2_connectionVsCorrection); }
div.screens { drop: list; drop-accept: selector(ul.connectionlist); }
div.M2_screens { drop: list; drop-accept: selector(ul.M2_connectionlist); }
.trash, .M2_trash { drop: trash; drop-accept: selector(li, ul.connectionlist, ul.M2_connectionlist); }
)CSS";

} // namespace

const styleSheet& defaultSheet() {
    static const styleSheet* sheet = [] {
        auto* s = new styleSheet();
        s->assign(parseStyleSheet(utf8ToUtf16(kSkinBindings), 0));
        return s;
    }();
    return *sheet;
}

} // namespace engine
