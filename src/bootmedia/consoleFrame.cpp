/*
 * Bridges the program and the HTMLayout engine and windowing platform. Page text is built as
 * UTF-16 with escaping helpers and converted to UTF-8 only when handed to the engine. The element
 * queries wrap the engine's selector, attribute, text and state calls, and return empty values for
 * null elements. The file also reads skin files, registers window classes, runs a modal message
 * loop paired with endModalWindow, and saves and restores window placement under a per-user
 * registry key.
 */
#include "consoleFrame.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "appMessage.h"
#include "behaviors.h"
#include "installPaths.h"
#include "internalErrorBox.h"
#include "monitor.h"
#include "nativePath.h"
#include "programLog.h"
#include "registry.h"
#include "terminalRegistry.h"

namespace {

constexpr const char* userSettingsKey = "Software\\Norvex\\Fleetdesk";

// Escapes the five characters that carry meaning in markup and in single- or double-quoted
// attribute values.
void appendEscapedUnit(pageText& out, char16_t c) {
    switch (c) {
    case u'&':
        out += u"&amp;";
        break;
    case u'<':
        out += u"&lt;";
        break;
    case u'>':
        out += u"&gt;";
        break;
    case u'"':
        out += u"&quot;";
        break;
    case u'\'':
        out += u"&#39;";
        break;
    default:
        out.push_back(c);
    }
}

bool takeFirst(HELEMENT he, void* out) {
    *static_cast<HELEMENT*>(out) = he;
    return true;
}

void collectText(const char16_t* text, UINT length, void* out) {
    static_cast<std::u16string*>(out)->assign(text, length);
}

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
    // `open` supplies the opening tag, and the closing </menu> is added here. A row with a null
    // command becomes <hr/>, and the command attribute is prefix plus command, e.g.
    // "behavior:edit:copy".
    out += open;
    for (const auto& e : entries) {
        if (!e.command) {
            out += u"<hr/>";
            continue;
        }
        out += pageText(u"<li command=\"") + prefix + e.command + u"\"";
        if (e.icon) out += pageText(u" style=\"foreground-image:url(") + e.icon + u")\"";
        out += pageText(u">") + e.caption + u"<span class=\"" + keyClass + u"\">" + e.key + u"</span></li>";
    }
    out += u"</menu>";
}

} // namespace

pageText editContextMenusHtml() {
    pageText out;
    editMenu(out, u"<menu class=\"input-edit\" id=\"input-edit\">", u"behavior:edit:", u"waccesskey");
    // The two menus differ only in opening tag, command prefix and the class of the key span.
    editMenu(out, u"<menu .text-edit >", u"richtext:", u"accesskey");
    return out;
}

void appendAscii(pageText& out, const char* text) {
    for (; text && *text; ++text)
        out.push_back(char16_t(static_cast<unsigned char>(*text)));
}

std::string pageUtf8(const pageText& text) {
    strokaA bytes = wstringToUtf8(text.c_str());
    // Built from the converted length rather than from a terminator.
    return std::string(bytes.text, bytes.length);
}

bool setElementHtml(HELEMENT he, const pageText& text, UINT where) {
    std::string bytes = pageUtf8(text);
    return HTMLayoutSetElementHtml(he, reinterpret_cast<const uint8_t*>(bytes.data()), UINT(bytes.size()),
                                   where) == HLDOM_OK;
}

void appendEscaped(pageText& out, const char16_t* text) {
    for (; text && *text; ++text)
        appendEscapedUnit(out, *text);
}

HELEMENT findElement(const char* selector, HELEMENT scope) {
    HELEMENT found = nullptr;
    if (scope) HTMLayoutSelectElements(scope, selector, takeFirst, &found);
    return found;
}

std::u16string elementAttribute(HELEMENT he, const char* name) {
    const char16_t* value = nullptr;
    // Empty for a null element, a failed lookup or a missing value; hasAttribute is what tells an
    // empty value from a missing one.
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

std::u16string elementText(HELEMENT he) {
    std::u16string text;
    // The callback replaces the string's contents with the text it is given.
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

std::string readUIFile(const char16_t* name) {
    strokaW path = installFolders.folder(folderSkin);
    path.appendZ(name);
    // The name is appended to the skin folder as it stands. A file that cannot be opened yields an
    // empty string, the same as an empty file.
    int fd = open(toNativePath(path.text).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string bytes;
    char chunk[4096];
    // Reads 4096 bytes at a time until end of file or a read error, keeping whatever was read.
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;)
        bytes.append(chunk, size_t(n));
    close(fd);
    return bytes;
}

bool win_registerClass(platform::WNDPROC proc, const char16_t* className) {
    platform::windowClass wc;
    wc.name = className;
    wc.style = platform::CS_HREDRAW | platform::CS_VREDRAW;
    wc.proc = proc;
    if (platform::registerClass(wc)) return true;
    // A class registered earlier counts as success; any other failure returns internalErrorBox's
    // result.
    if (platform::lastError() == platform::ERROR_CLASS_ALREADY_EXISTS) return true;
    return internalErrorBox("win32", __LINE__, "win_registerClass");
}

int runModalWindow(HWND* dialogHandle) {
    platform::showWindow(*dialogHandle, platform::SW_SHOWNORMAL);
    // The main window stays disabled until endModalWindow enables it again. The loop ends when the
    // handle is cleared or the window is gone.
    platform::enableWindow(mainWindowHandle, false);
    platform::updateWindow(*dialogHandle);
    platform::msg m;
    while (*dialogHandle && platform::isWindow(*dialogHandle)) {
        if (!platform::getMessage(m)) {
            // A false result means a quit message was taken; it is posted again so the outer loop
            // also ends.
            platform::postQuitMessage(int(m.wParam));
            break;
        }
        platform::translateMessage(m);
        platform::dispatchMessage(m);
    }
    return 0;
}

void endModalWindow(HWND dialog) {
    platform::enableWindow(mainWindowHandle, true);
    platform::destroyWindow(dialog);
}

void saveWindowPlacement(HWND window, const char* prefix) {
    platform::rect r;
    platform::getWindowRect(window, r);
    platform::regKey* key = platform::regCreateKey(platform::regRoot::currentUser, userSettingsKey);
    if (!key) return;
    const struct {
        const char* name;
        int32_t value;
    } values[] = {{"posX", r.left}, {"posY", r.top}, {"width", r.width()}, {"height", r.height()}};
    for (const auto& v : values)
        platform::regSetDwordValue(key, (std::string(prefix) + v.name).c_str(), uint32_t(v.value));
    platform::regCloseKey(key);
}

void loadWindowPlacement(const char* prefix, int32_t& left, int32_t& top, int32_t& width, int32_t& height) {
    platform::regKey* key = platform::regOpenKey(platform::regRoot::currentUser, userSettingsKey);
    if (!key) return;
    int32_t* targets[] = {&left, &top, &width, &height};
    const char* names[] = {"posX", "posY", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        uint8_t bytes[4];
        uint32_t size = sizeof bytes;
        // A value that is missing or not 4 bytes long leaves the caller's value as it was. Without
        // the key, nothing changes and the monitor check is skipped.
        if (platform::regQueryValue(key, (std::string(prefix) + names[i]).c_str(), nullptr, bytes, &size) ==
                platform::regResult::ok &&
            size == 4)
            std::memcpy(targets[i], bytes, 4);
    }
    if (!platform::regCloseKey(key)) {
        internalError("win32", __LINE__);
        return;
    }
    platform::point centre = platform::windowCentre(left, top, width, height);
    // When the centre falls on no monitor, the window moves to the nearest monitor's top-left
    // corner and keeps its size.
    if (platform::monitorFromPoint(centre, platform::MONITOR_DEFAULTTONULL)) return;
    platform::rect monitor;
    if (platform::getMonitorRect(platform::monitorFromPoint(centre, platform::MONITOR_DEFAULTTONEAREST),
                                 monitor)) {
        left = monitor.left;
        top = monitor.top;
    }
}

LRESULT onEngineNotify(NMHL_HDR* notification, void*) {
    // Only behavior attachment requests are handled; every notification returns 0.
    if (notification && notification->code == HLN_ATTACH_BEHAVIOR)
        htmlayout::attachBehaviorByName(reinterpret_cast<NMHL_ATTACH_BEHAVIOR*>(notification));
    return 0;
}
