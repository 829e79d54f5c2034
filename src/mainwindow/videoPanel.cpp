/*
 * Shows the current terminal's video parameters through its plug-in's videoOps and writes the
 * user's choice back. fillVideoPanel looks up the five videoKeys in the configuration and lets the
 * plug-in render the panel's HTML. handleVideoPanelEvent passes the events of marked elements to
 * the plug-in and handles the panel's four buttons. saveVideo and saveVideoAsTemplate read the
 * plug-in's form through readChoice. videoPanelDiffers compares the form's "_result" elements with
 * the configuration, and saveVideo writes only when they differ.
 */
#include "videoPanel.h"

#include <string>

#include "appMessage.h"
#include "badString.h"
#include "heapmem.h"
#include "mainPage.h"
#include "mainWindowState.h"
#include "optionsDHCPText.h"
#include "parametersPanel.h"
#include "programLog.h"
#include "screensPanels.h"
#include "sectionState.h"
#include "specPageElement.h"
#include "templatesPanel.h"
#include "terminal.h"
#include "terminalActions.h"
#include "terminalCommands.h"
#include "terminalTabs.h"
#include "terminalsList.h"
#include "textNumbers.h"
#include "textPanel.h"

namespace {
constexpr const char* fdkModule = "ui";
} // namespace

namespace {

// The video parameters in the order the plug-in takes and gives them.
const char* const videoKeys[5] = {"bpp", "video", "display", "M2_display", "M2_position"};

// Null when there is no terminal, no plug-in, or the plug-in has no video part; callers take null
// to mean the panel is not supported.
const videoOps* videoOf(const terminal* t) {
    return t && t->plugin ? t->plugin->video : nullptr;
}

void setVideoButtons(bool on) {
    setSectionDirty(on, "save_video", "restore_video");
}

// Reads code units up to the first zero or the end of the buffer (size / 2 units), so a buffer of
// 8 bytes holding 'a', 'b', 0 gives "ab". Null data gives an empty text.
std::u16string bufferText(const heapmem& buffer) {
    std::u16string text;
    const auto* units = reinterpret_cast<const char16_t*>(buffer.data);
    for (uint32_t i = 0; units && i < buffer.size / 2 && units[i]; ++i)
        text += units[i];
    return text;
}

bool equalIgnoringCase(const std::u16string& a, const std::u16string& b) {
    return equalNoCase(a.c_str(), b.c_str());
}

// What the plug-in's form holds: the five values and the workplace mode. False when it holds no valid
// choice (or the form is missing, reported).
bool readChoice(const terminal& t, std::u16string (&values)[5], int& mode) {
    HELEMENT params = findOnTerminalPage("div#div_video_params");
    if (!params) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    heapmem out[6];
    for (heapmem& buffer : out)
        buffer.resize(specValueBytes, true);
    specPageElement form(params);
    // The plug-in fills the buffers and the mode. On false, values is left untouched.
    if (!t.plugin->video->read(out, &mode, form)) return false;
    for (int i = 0; i < 5; ++i)
        values[i] = bufferText(out[i]);
    return true;
}

} // namespace

void fillVideoPanel() {
    HELEMENT panel = findOnTerminalPage("div[name=panel-video]");
    if (!panel) {
        FDK_INTERNAL_ERROR();
        return;
    }
    terminal* t = currentTerminal;
    pageText html;
    if (const videoOps* video = videoOf(t)) {
        badString values[6];
        for (int i = 0; i < 5; ++i) {
            strokaW value;
            // Each key is looked up with the terminal's plug-in, and the text is handed to the
            // plug-in's render in videoKeys order.
            t->config.lookupValue(value, videoKeys[i], t->plugin);
            values[i].assign(value.text);
        }
        heapmem out(specEditorBytes, true);
        video->render(out, values, t->config.workplaceMode());
        html = bufferText(out);
    } else {
        // Tells a plug-in without a video part apart from a missing terminal or plug-in.
        html = t && t->plugin ? u"Не поддерживается этой версией Norvex." : u"Нет данных.";
    }
    // An empty rendering empties the panel rather than setting empty HTML.
    if (html.empty())
        emptyElement(panel);
    else
        setElementHtml(panel, html);
    HTMLayoutUpdateElement(panel, true);
    // A freshly filled panel matches the configuration, so there is nothing to save or restore.
    setVideoButtons(false);
}

bool handleVideoPanelEvent(BEHAVIOR_EVENT_PARAMS* p) {
    HELEMENT source = p->he;
    terminal* t = currentTerminal;
    const videoOps* video = videoOf(t);
    // Elements marked handleEvent or videoEvent go to the plug-in first. Any such event enables
    // the save and restore buttons, whatever the plug-in returns.
    if (video && (hasAttribute(source, "handleEvent") || hasAttribute(source, "videoEvent"))) {
        setVideoButtons(true);
        specPageElement target(p->heTarget), element(source);
        specEvent event{p->cmd, &target, &element, p->reason};
        return video->handleEvent(event);
    }
    // The HANDLED bit is masked off, so a click another handler already marked still counts.
    // Button ids below are matched ignoring case.
    if ((p->cmd & ~HANDLED) != BUTTON_CLICK) return false;
    std::u16string id = elementId(source);
    if (equalIgnoringCase(id, u"VS_AskTerminal")) {
        askTerminalVideoModes(source);
        setVideoButtons(true);
        return true;
    }
    if (equalIgnoringCase(id, u"save_video")) {
        saveVideo();
        setVideoButtons(false);
        return true;
    }
    if (equalIgnoringCase(id, u"restore_video")) {
        fillVideoPanel();
        setVideoButtons(false);
        return true;
    }
    if (equalIgnoringCase(id, u"save2template_video")) {
        saveVideoAsTemplate();
        return true;
    }
    return false;
}

void askTerminalVideoModes(HELEMENT clicked) {
    terminal* t = currentTerminal;
    const videoOps* video = videoOf(t);
    // The query needs the terminal's IP address. When the command gets no reply, the form is not
    // changed.
    if (!video || !t->ip) return;
    std::string reply;
    if (!sendTerminalCommand(t->ip, terminalAskVideoModes, &reply)) return;
    specPageElement element(clicked);
    video->takeAnswer(element, reply.c_str());
}

bool saveVideo() {
    terminal* t = currentTerminal;
    // A terminal whose plug-in has no video part returns true without changing anything.
    if (!videoOf(t)) return true;
    if (!findOnTerminalPage("div#div_video_params")) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    // With nothing different on screen nothing is written, and false is returned.
    if (!videoPanelDiffers()) return false;
    std::u16string chosen[5];
    int mode = 0;
    if (!readChoice(*t, chosen, mode)) return false;
    GUIConfigFile copy = t->config;
    // Only keys whose current value differs, ignoring case, are set in the copy, so unchanged
    // values are not written into the options.
    for (int i = 0; i < 5; ++i) {
        strokaW effective;
        copy.lookupValue(effective, videoKeys[i], t->plugin);
        if (!equalNoCase(effective.text, chosen[i].c_str()))
            copy.options.set(videoKeys[i], chosen[i].c_str(), t->plugin);
    }
    // Going back to mode 0 first erases the two M2 keys. setWorkplaceScreens then applies the new
    // mode to the copy.
    if (copy.workplaceMode() != mode) {
        if (mode == 0) {
            copy.options.erase("M2_display");
            copy.options.erase("M2_position");
        }
        setWorkplaceScreens(mode, copy);
    }
    t->setConfig(copy);
    // A write that was declined or failed leaves the change marked as unsaved: it is not reported as
    // saved.
    bool saved = saveCurrentConfigChecked();
    // The panels below are refreshed from the new configuration whether or not it was written.
    if (!saved) markConfigModified(true);
    fillParametersList();
    loadTextPanel();
    updateWorkplacePanels();
    fillVideoPanel();
    refreshTerminalRow(t);
    return saved;
}

bool saveVideoAsTemplate() {
    terminal* t = currentTerminal;
    if (!videoOf(t)) return true;
    std::u16string chosen[5];
    int mode = 0;
    if (!readChoice(*t, chosen, mode)) return false;
    std::string name;
    // A declined file name ends the operation with false and no template is made.
    if (!askNewFileName(true, name)) return false;
    GUITemplatesFile file(name.c_str());
    // Mode 0 stores the first three keys (bpp, video, display). Any other mode stores all five,
    // including the M2 pair.
    for (int i = 0; i < (mode != 0 ? 5 : 3); ++i)
        file.set(videoKeys[i], chosen[i].c_str(), t->plugin);
    return storeNewTemplate(file);
}

std::u16string readResultText(HELEMENT parent, const char* key) {
    // For the key "bpp" the selector is "i#bpp_result". A null parent is reported like a missing
    // element.
    std::string selector = std::string("i#") + key + "_result";
    HELEMENT result = parent ? findElement(selector.c_str(), parent) : nullptr;
    if (!result) {
        FDK_INTERNAL_ERROR();
        return {};
    }
    return elementText(result);
}

bool videoPanelDiffers() {
    // Reports no difference when there is no configuration tab, when the form is missing or
    // disabled, or when the video tab header is missing or hidden with display none.
    if (mainState.settingsTab == tabNoConfig) return false;
    HELEMENT params = findOnTerminalPage("div#div_video_params");
    if (!params || (elementState(params) & STATE_DISABLED)) return false;
    HELEMENT tab = tabHeader("panel-video");
    const char16_t* display = nullptr;
    if (!tab || (HTMLayoutGetStyleAttribute(tab, "display", &display) == HLDOM_OK && display &&
                 std::u16string(display) == u"none"))
        return false;
    terminal* t = currentTerminal;
    if (!t || !t->plugin) return false;
    HELEMENT results = findElement("div#results", params);
    // The plug-in decides the element that carries the mode; its id is what counts.
    HELEMENT type = results ? findElement("#type_result", results) : nullptr;
    if (!results || !type) return false;
    // The mode is compared as a number taken from the "type" attribute: type="1" against a
    // configuration in mode 0 counts as a difference. Values are compared only after the modes
    // match.
    if (wideToInt(elementAttribute(type, "type").c_str()) != t->config.workplaceMode()) return true;
    for (const char* key : videoKeys) {
        strokaW effective;
        t->config.lookupValue(effective, key, t->plugin);
        if (!equalNoCase(readResultText(results, key).c_str(), effective.text)) return true;
    }
    return false;
}
