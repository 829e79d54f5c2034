/*
 * Builds the options window's version list and reads the choice back. Each installed version with
 * a loaded plug-in becomes an option, the fallback version is added when it is not already listed,
 * and a last option stands for no version. Reading goes by the shown caption text rather than by
 * the option value.
 */
#include "versionSelect.h"

#include <cstring>

#include "desktop.h"
#include "htmlayout.h"
#include "installedVersions.h"
#include "programLog.h"
#include "terminalRegistry.h"
#include "textCompare.h"
#include "utf.h"

namespace {
constexpr const char* fdkModule = "optionsDialog";
} // namespace

namespace {

// Widens byte by byte with widenSigned; a null pointer appends nothing.
void appendNarrow(std::u16string& out, const char* text) {
    for (; text && *text; ++text)
        out.push_back(widenSigned(*text));
}

void option(std::u16string& out, const char* value, const char16_t* caption, bool selected) {
    out += u"<option value=\"";
    appendNarrow(out, value);
    out += u"\"";
    if (selected) out += u" selected ";
    out += u">";
    out += caption;
    out += u"</option>";
}

// Keeps the first match and stops the walk; no use count is taken.
bool takeFirst(HELEMENT he, void* out) {
    *static_cast<HELEMENT*>(out) = he;
    return true;
}

} // namespace

std::u16string& options_versionSelectHtml(std::u16string& out, const versionPlugin* plugin, const char* id) {
    out = u"<select id=\"";
    appendNarrow(out, id);
    out += u"\" style=\"width:8em\">";
    bool fallbackListed = false;
    for (int i = 0; i < getVersionsCount(); ++i) {
        const char* name = getVersionName(i);
        if (!name || !findVersionPlugin(name)) continue;
        // Case is ignored here, so a listed version that differs from the fallback only in case
        // still counts as the fallback and prevents a second option.
        if (strEqualNoCase(name, fallbackVersion)) fallbackListed = true;
        std::u16string caption;
        appendNarrow(caption, name);
        option(out, name, caption.c_str(), plugin && strEqualNoCase(plugin->version, name));
    }
    if (!fallbackListed && fallbackVersionPlugin())
        option(out, fallbackVersion, fallbackVersionW,
               plugin && strEqualNoCase(plugin->version, fallbackVersion));
    // Selected only when no plug-in is given, so a plug-in whose version is not listed leaves no
    // option marked.
    option(out, "noversion", u"Без версии", !plugin);
    out += u"</select>";
    return out;
}

bool options_readVersionChoice(HWND window, versionPlugin** out) {
    HELEMENT root = nullptr, select = nullptr;
    if (HTMLayoutGetRootElement(window, &root) == HLDOM_OK && root)
        HTMLayoutSelectElements(root, "select#options_version", takeFirst, &select);
    if (!select) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    HELEMENT caption = nullptr;
    HTMLayoutSelectElements(select, "caption", takeFirst, &caption);
    const char* text = nullptr;
    if (caption) HTMLayoutGetElementInnerText(caption, &text);
    std::string version = text ? text : "";
    // The caption holds the displayed option's text in UTF-8, so the no-version choice is
    // recognised by its caption.
    if (version == "Без версии") {
        *out = nullptr;
        return true;
    }
    if (versionPlugin* plugin = findVersionPlugin(version.c_str())) {
        *out = plugin;
        return true;
    }
    // Neither no version nor a known plug-in: *out is left as it was and the user is asked to
    // choose again.
    strokaW message(u"Для версии Norvex ");
    message.appendZ(platform::utf8ToUtf16(version).c_str());
    message.appendZ(u" dll не найдена. Выберите, пожалуйста, другую версию.");
    platform::messageBox(window, std::u16string_view(message.text, message.length), u"Внимание",
                         platform::MB_OK);
    return false;
}
