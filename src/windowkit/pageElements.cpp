/*
 * Helpers for pages and elements of the engine. Page text is built as UTF-16 pageText, escaped
 * through pageEntity where it carries data, and turned into UTF-8 by pageUtf8 before
 * setElementHtml hands it to the engine. The element helpers wrap engine DOM calls so that a null
 * element or a failed call gives null, empty or false. Those that name main-window elements by
 * selector search from the main window's root and report a missing element as an internal error.
 * Skin files are found under the skin folder and read whole.
 */
#include "pageElements.h"

#include <fcntl.h>
#include <unistd.h>

#include "appMessage.h"
#include "displayNames.h"
#include "formReaders.h"
#include "installPaths.h"
#include "ipv4.h"
#include "nativePath.h"
#include "pageEntities.h"
#include "programLog.h"
#include "smallFiles.h"
#include "terminalRegistry.h"
#include "textConversions.h"

namespace {
constexpr const char* fdkModule = "win32";
} // namespace

// ---- Page text

void appendAscii(pageText& out, const char* text) {
    // Each byte becomes one unit of the same value, so only ASCII text keeps its meaning; a null
    // text adds nothing.
    for (; text && *text; ++text)
        out.push_back(char16_t(static_cast<unsigned char>(*text)));
}

pageText pageNumber(int n) {
    pageText out;
    appendAscii(out, std::to_string(n).c_str());
    return out;
}

// Unit by unit as wstringToUtf8 writes it, straight into one buffer: a whole list's page is large.
std::string pageUtf8(const pageText& text) {
    // The buffer is sized at three bytes per unit, then cut to what was written.
    std::string bytes(text.size() * 3, '\0');
    size_t used = 0;
    for (char16_t unit : text) {
        // A zero unit ends the text there.
        if (!unit) break;
        if (unit < 0x80)
            bytes[used++] = char(unit); // most of a page
        else
            used += size_t(utf8EncodeUnit(unit, bytes.data() + used));
    }
    bytes.resize(used);
    return bytes;
}

void appendOption(pageText& out, const pageText& attributes, bool selected, const char16_t* caption) {
    out += u"<option";
    // attributes are copied as they stand, so they must begin with a space, for example u"
    // value=3".
    out += attributes;
    if (selected) out += u" selected ";
    out += u">";
    out += caption;
    out += u"</option>";
}

void appendPopupMenu(pageText& out, const pageText& opening, const char16_t* prefix,
                     std::initializer_list<menuItemText> items) {
    out += u"<popup>";
    out += opening;
    for (const menuItemText& item : items) {
        // An item with no id is copied as raw markup, such as a separator.
        if (!item.id) {
            out += item.text;
            continue;
        }
        // The id is written without quotes, so prefix and id must hold no spaces or quotes.
        out += u"<li id=";
        out += prefix;
        out += item.id;
        out += u">";
        out += item.text;
        if (item.submenu) {
            out += u"<menu id=";
            out += prefix;
            out += item.submenu;
            out += u"></menu>";
        }
        out += u"</li>";
    }
    // Both closing tags are written here, so `opening` must open the menu that holds the items.
    out += u"</menu></popup>";
}

bool setElementHtml(HELEMENT he, const pageText& text, UINT where) {
    return setElementHtmlUtf8(he, pageUtf8(text), where);
}

bool setElementHtmlUtf8(HELEMENT he, const std::string& html, UINT where) {
    return HTMLayoutSetElementHtml(he, reinterpret_cast<const uint8_t*>(html.data()), UINT(html.size()),
                                   where) == HLDOM_OK;
}

namespace {

std::string contentHtml(HELEMENT he) {
    std::string html;
    HTMLayoutGetElementHtmlCB(
        he, false,
        [](const uint8_t* bytes, UINT size, void* out) {
            static_cast<std::string*>(out)->assign(reinterpret_cast<const char*>(bytes), size);
        },
        &html);
    return html;
}

} // namespace

bool setElementHtmlWhenChanged(HELEMENT he, const pageText& text) {
    std::string html = pageUtf8(text);
    // Both written out by the engine, so that what it makes of the text is what is compared.
    const char* tag = nullptr;
    HELEMENT made = nullptr;
    // A scratch element of the same tag gets the new markup. If the engine writes it back exactly
    // as it writes the element's current content, the element is left untouched. Otherwise, or
    // when no scratch can be made, the markup is set.
    if (HTMLayoutGetElementType(he, &tag) == HLDOM_OK && tag &&
        HTMLayoutCreateElement(tag, nullptr, &made) == HLDOM_OK) {
        // The scratch reference holds the element while it is compared; the reference from its
        // creation is given up at once.
        elementRef scratch(made);
        HTMLayout_UnuseElement(made);
        if (setElementHtmlUtf8(made, html) && contentHtml(made) == contentHtml(he)) return true;
    }
    return setElementHtmlUtf8(he, html);
}

void emptyElement(HELEMENT he) {
    UINT children = 0;
    // Setting an empty inner text removes all children; an element without children is left alone.
    if (he && HTMLayoutGetChildrenCount(he, &children) == HLDOM_OK && children)
        HTMLayoutSetElementInnerText16(he, u"", 0);
}

namespace {

void appendEscapedUnit(pageText& out, char16_t c) {
    const char* entity = pageEntity(c);
    // A unit with no entity goes in as it is; a unit with an entity is replaced by the entity's
    // characters.
    if (!entity) out.push_back(c);
    for (; entity && *entity; ++entity)
        out.push_back(char16_t(*entity));
}

} // namespace

void appendEscaped(pageText& out, const char16_t* text) {
    for (; text && *text; ++text)
        appendEscapedUnit(out, *text);
}

void appendEscapedNarrow(pageText& out, const char* text) {
    for (; text && *text; ++text)
        appendEscapedUnit(out, widenSigned(*text));
}

// ---- Elements

void elementRef::set(HELEMENT he) {
    // Setting the same element again changes no counts; the new element is taken before the old
    // one is released.
    if (he == he_) return;
    if (he) HTMLayout_UseElement(he);
    if (he_) HTMLayout_UnuseElement(he_);
    he_ = he;
}

bool inMainDocument(HELEMENT he) {
    HWND hwnd = nullptr;
    // True only for an element of the main window's page.
    return he && HTMLayoutGetElementHwnd(he, &hwnd) == HLDOM_OK && hwnd && hwnd == mainWindowHandle.load();
}

HELEMENT mainRoot() {
    HWND hwnd = mainWindowHandle;
    HELEMENT root = nullptr;
    if (!hwnd || HTMLayoutGetRootElement(hwnd, &root) != HLDOM_OK) return nullptr;
    return root;
}

namespace {

bool takeFirst(HELEMENT he, void* out) {
    *static_cast<HELEMENT*>(out) = he;
    return true;
}

} // namespace

HELEMENT findElement(const char* selector, HELEMENT scope) {
    // A null scope means the main window's root.
    if (!scope) scope = mainRoot();
    HELEMENT found = nullptr;
    if (scope) HTMLayoutSelectElements(scope, selector, takeFirst, &found);
    return found;
}

HELEMENT findElementW(const char16_t* selector, HELEMENT scope) {
    if (!scope) scope = mainRoot();
    HELEMENT found = nullptr;
    if (scope) HTMLayoutSelectElementsW(scope, selector, takeFirst, &found);
    return found;
}

HELEMENT childWithState(HELEMENT parent, UINT bits) {
    UINT count = 0;
    if (!parent) return nullptr;
    HTMLayoutGetChildrenCount(parent, &count);
    for (UINT i = 0; i < count; ++i) {
        HELEMENT child = nullptr;
        HTMLayoutGetNthChild(parent, i, &child);
        // Every bit asked for must be set; the first child in order that has them all is returned.
        if ((elementState(child) & bits) == bits) return child;
    }
    return nullptr;
}

HELEMENT childWithAttribute(HELEMENT parent, const char* name, const std::u16string& value) {
    UINT count = 0;
    if (!parent) return nullptr;
    HTMLayoutGetChildrenCount(parent, &count);
    for (UINT i = 0; i < count; ++i) {
        HELEMENT child = nullptr;
        HTMLayoutGetNthChild(parent, i, &child);
        const char16_t* v = nullptr;
        // The attribute must equal the value exactly.
        if (HTMLayoutGetAttributeByName(child, name, &v) == HLDOM_OK && v && value == v) return child;
    }
    return nullptr;
}

std::vector<elementRef> selectAll(HELEMENT scope, const char* selector) {
    std::vector<elementRef> found;
    if (scope)
        HTMLayoutSelectElements(
            scope, selector,
            [](HELEMENT he, void* out) {
                static_cast<std::vector<elementRef>*>(out)->emplace_back(he);
                // Returning false lets the selection go on, so every match is collected.
                return false;
            },
            &found);
    return found;
}

HELEMENT closestElement(HELEMENT he, const char* selector) {
    HELEMENT found = nullptr;
    if (he) HTMLayoutSelectParent(he, selector, 0, &found);
    return found;
}

std::u16string elementAttribute(HELEMENT he, const char* name) {
    const char16_t* value = nullptr;
    // A missing attribute and an empty one both give an empty string.
    if (!he || HTMLayoutGetAttributeByName(he, name, &value) != HLDOM_OK || !value) return {};
    return value;
}

bool hasAttribute(HELEMENT he, const char* name) {
    const char16_t* value = nullptr;
    return he && HTMLayoutGetAttributeByName(he, name, &value) == HLDOM_OK && value;
}

std::u16string elementId(HELEMENT he) {
    return elementAttribute(he, "id");
}

namespace {

void collectText(const char16_t* text, UINT length, void* out) {
    static_cast<std::u16string*>(out)->assign(text, length);
}

} // namespace

std::u16string elementText(HELEMENT he) {
    std::u16string text;
    if (he) HTMLayoutGetElementInnerTextCB(he, collectText, &text);
    return text;
}

UINT elementState(HELEMENT he) {
    UINT bits = 0;
    if (he) HTMLayoutGetElementState(he, &bits);
    return bits;
}

void changeState(HELEMENT he, UINT set, UINT clear) {
    if (he) HTMLayoutSetElementState(he, set, clear, true);
}

bool setStyle(HELEMENT he, const char* name, const char16_t* value) {
    return he && HTMLayoutSetStyleAttribute(he, name, value) == HLDOM_OK;
}

// ---- The helpers other windows call

namespace {

// The element of the main window's page that other windows name: its absence is a fault of the page.
HELEMENT mainElementOrReport(const char* selector) {
    HELEMENT root = mainRoot();
    HELEMENT he = root ? findElement(selector, root) : nullptr;
    if (!he) FDK_INTERNAL_ERROR();
    return he;
}

} // namespace

bool setElementClass(const char* selector, const char16_t* classText) {
    HELEMENT he = mainElementOrReport(selector);
    if (!he) return false;
    // The class attribute is replaced as a whole, not added to.
    HTMLayoutSetAttributeByName(he, "class", classText);
    return true;
}

bool setElementState(const char* selector, UINT bitsToSet, UINT bitsToClear) {
    HELEMENT he = mainElementOrReport(selector);
    if (!he) return false;
    HTMLayoutSetElementState(he, bitsToSet, bitsToClear, true);
    return true;
}

bool isInterfacesListChosen() {
    HELEMENT button = mainElementOrReport("button#radioInterfacesList");
    // A missing button reads as not chosen, after the internal error is reported.
    return button && (elementState(button) & STATE_CHECKED);
}

bool parseIpFromElement(uint32_t* ip, const char* selector) {
    char16_t text[64];
    // The text is read into a buffer of 64 units; a missing element and a text that is no IPv4
    // address are both reported as internal errors.
    if (!getElementText(text, selector, mainWindowHandle)) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    if (!ipFromTextW(text, ip)) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    return true;
}

bool fileExists2(const char16_t* path) {
    return fileExists(path);
}

void callParentBehaviorMethod(HELEMENT he) {
    HELEMENT parent = nullptr;
    if (!he || HTMLayoutGetParentElement(he, &parent) != HLDOM_OK || !parent) return;
    ELEMENT_METHOD_PARAMS params;
    // Asks the parent's behaviour to make this element its current row.
    params.methodID = SEL_GRID_SET_CURRENT_ROW;
    params.element = he;
    HTMLayoutCallBehaviorMethod(parent, &params);
}

void clearElementContent(HELEMENT he) {
    if (!he) return;
    UINT children = 0;
    HTMLayoutGetChildrenCount(he, &children);
    if (children) HTMLayoutSetElementInnerText16(he, u"", 0);
    // The element is released here, so the caller hands over a use it holds.
    HTMLayout_UnuseElement(he);
}

void checkIPInput(HELEMENT input) {
    if (!input) return;
    bool enabled = true;
    HTMLayoutIsElementEnabled(input, &enabled);
    std::u16string text = elementText(input);
    uint32_t ip = 0;
    bool bad = enabled && !text.empty() && !(ipFromTextW(text.c_str(), &ip) && ip != 0);
    // The class is replaced as a whole: set to error_ip or emptied.
    HTMLayoutSetAttributeByName(input, "class", bad ? u"error_ip" : u"");
    HTMLayout_UnuseElement(input);
}

namespace {

bool disableLink(HELEMENT he, void* enable) {
    // enable true clears STATE_DISABLED and false sets it; returning false means every link of the
    // row is visited.
    if (*static_cast<bool*>(enable))
        HTMLayoutSetElementState(he, 0, STATE_DISABLED, true);
    else
        HTMLayoutSetElementState(he, STATE_DISABLED, 0, true);
    return false;
}

} // namespace

void setRowLinksEnabled(HELEMENT entry, bool enable) {
    if (entry) HTMLayoutSelectElements(entry, "a", disableLink, &enable);
}

// ---- Skin files

strokaW uiFilePath(const char16_t* name) {
    strokaW path = installFolders.folder(folderSkin);
    path.appendZ(name);
    return path;
}

std::string readUIFile(const char16_t* name) {
    strokaW path = uiFilePath(name);
    // A file that cannot be opened gives an empty string, which loadDialogDocument treats as a
    // style sheet that adds nothing.
    int fd = open(toNativePath(path.text).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string bytes;
    char chunk[4096];
    // The file is read in 4 KiB chunks until the end; a read error ends the loop with what was
    // read so far.
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;)
        bytes.append(chunk, size_t(n));
    close(fd);
    return bytes;
}
