/*
 * Writes the two edit menus as page markup into one text. editMenu emits the caller's opening tag,
 * then a fixed list of entries as li items whose command attribute joins a prefix to the entry's
 * command, with an optional icon and the shortcut in a span of the given class, and closes with
 * </menu>. editMenusHtml calls it twice: once for inputs, once for rich text.
 */
#include "editMenus.h"

namespace {

// `open` must be a whole opening menu tag, because the function writes the closing one itself; for
// example, prefix "richtext:" with command "copy" gives command="richtext:copy".
void editMenu(pageText& out, const char16_t* open, const char16_t* prefix, const char16_t* keyClass) {
    const struct {
        const char16_t* command; // null: a separator
        const char16_t* caption;
        const char16_t* key;
        const char16_t* icon;
    } entries[] = {
        {u"undo", u"Отменить", u"Ctrl+Z", u"edit-undo.png"},
        {nullptr, nullptr, nullptr, nullptr},
        {u"cut", u"Вырезать", u"Ctrl+X", u"edit-cut.png"},
        {u"copy", u"Копировать", u"Ctrl+C", u"edit-copy.png"},
        {u"paste", u"Вставить", u"Ctrl+V", u"edit-paste.png"},
        {nullptr, nullptr, nullptr, nullptr},
        {u"selectall", u"Выделить все", u"Ctrl+A", nullptr},
    };
    out += open;
    for (const auto& e : entries) {
        if (!e.command) {
            out += u"<hr/>";
            continue;
        }
        out += u"<li command=\"";
        out += prefix;
        out += e.command;
        out += u"\"";
        if (e.icon) {
            out += u" style=\"foreground-image:url(";
            out += e.icon;
            out += u")\"";
        }
        out += u">";
        out += e.caption;
        out += u"<span class=\"";
        out += keyClass;
        out += u"\">";
        out += e.key;
        out += u"</span></li>";
    }
    out += u"</menu>";
}

} // namespace

pageText editMenusHtml() {
    pageText out;
    editMenu(out, u"<menu class=\"input-edit\" id=\"input-edit\">", u"behavior:edit:", u"waccesskey");
    editMenu(out, u"<menu .text-edit >", u"richtext:", u"accesskey");
    return out;
}
