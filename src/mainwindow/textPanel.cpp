/*
 * Moves the current terminal's configuration text between its file and the page's plaintext
 * element. loadTextPanel picks config.fdk, or config.fdk.broken when configFileState gives 2, and
 * loadTextPanelFromFile puts the whole file into the element. testTextConfig writes the edited
 * text to a scratch file and lets GUIConfigFile load it with the terminal's plug-in.
 * saveTextConfig runs that check first, then writes config.fdk, loads it back and refreshes every
 * panel from the new configuration. restoreTextConfig reloads the file and clears the text's
 * modified mark.
 */
#include "textPanel.h"

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "appMessage.h"
#include "atomicFile.h"
#include "desktop.h"
#include "mainPage.h"
#include "mainWindowState.h"
#include "nativePath.h"
#include "parametersPanel.h"
#include "platformRoot.h"
#include "programLog.h"
#include "saveFailedBox.h"
#include "screensEditor.h"
#include "screensPanels.h"
#include "sectionState.h"
#include "smallFiles.h"
#include "templatesPanel.h"
#include "terminal.h"
#include "terminalActions.h"
#include "terminalsList.h"
#include "textConfigFile.h"
#include "videoPanel.h"

namespace {
constexpr const char* fdkModule = "ui";
} // namespace

namespace {

HELEMENT textElement() {
    return findOnTerminalPage("plaintext#textConfig");
}

void showBox(const char16_t* text, const char16_t* caption) {
    platform::messageBox(mainWindowHandle, text, caption, platform::MB_OK);
}

void setText(HELEMENT he, const std::u16string& text) {
    HTMLayoutSetElementInnerText16(he, text.c_str(), UINT(text.size()));
}

// The text as UTF-16LE after the mark FF FE, replacing the file in one step.
bool writeUtf16File(const std::string& path, const std::u16string& text) {
    // Each code unit goes low byte first, after the two mark bytes: U+0410 becomes the bytes 10
    // 04, so a text of n units makes 2 + 2n bytes.
    std::string bytes = "\xFF\xFE";
    bytes.reserve(2 + text.size() * 2);
    for (char16_t u : text) {
        bytes += char(u & 0xFF);
        bytes += char(u >> 8);
    }
    return platform::writeFileAtomic(path, bytes.data(), bytes.size());
}

// False when the whole text cannot be read; out is then left as it was.
bool readText(const std::string& path, std::u16string& out) {
    strokaW text;
    if (!readWholeText(fromNativePath(path).c_str(), text)) return false;
    out.assign(text.text, text.length);
    return true;
}

// A scratch folder of this check alone under the user's temporary folder, gone with the object.
class scratchFolder {
  public:
    // The folder stays empty when there is no temporary folder or mkdtemp fails, and callers check
    // for that. mkdtemp replaces the XXXXXX in place, so pattern then holds the made folder's
    // name.
    scratchFolder() {
        std::string base = platform::userTempFolder();
        if (base.empty()) return;
        std::string pattern = base + "norvex_tmp.XXXXXX";
        if (mkdtemp(pattern.data())) folder = pattern + "/";
    }
    // Removes the two names a check can leave there, the written copy and the loader's set-aside
    // copy, then the folder itself.
    ~scratchFolder() {
        if (folder.empty()) return;
        for (const char* name : {"1.fdk", "1.fdk.broken"})
            unlink((folder + name).c_str());
        rmdir(folder.c_str());
    }
    // Not copyable, so only one object removes the folder.
    scratchFolder(const scratchFolder&) = delete;
    scratchFolder& operator=(const scratchFolder&) = delete;

    std::string folder;
};

} // namespace

// The save and restore buttons start disabled.
pageText textPanelHtml() {
    return u"<plaintext id=\"textConfig\"></plaintext><div .div_h><button class=\"command helpbutton\" "
           u"id=\"test_textconfig\">Проверить текст</button>\n<button class=\"command savebutton\" disabled "
           u"id=\"save_textconfig\">Сохранить текст</button>\n<button class=\"command cancelbutton\" "
           u"disabled "
           u"id=\"restore_textconfig\">Восстановить текст</button>\n</div>\n";
}

void loadTextPanel() {
    terminal* t = currentTerminal;
    if (!t) return;
    // A state of 0 leaves the panel as it is. A state of 2 shows the damaged copy, and any other
    // state shows config.fdk.
    int state = t->configFileState();
    if (state == 0) return;
    char16_t path[260];
    if (!t->filePath(path, state == 2 ? "config.fdk.broken" : "config.fdk")) {
        FDK_INTERNAL_ERROR();
        return;
    }
    loadTextPanelFromFile(path);
}

void loadTextPanelFromFile(const char16_t* path) {
    HELEMENT text = textElement();
    if (!text) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // Cleared first, so that with no terminal or no file the panel is empty instead of still
    // showing the previous text.
    setText(text, u"");
    if (!currentTerminal || !fileExists(path)) return;
    // The whole file: a text cut here would be saved back cut.
    std::u16string content;
    if (!readText(toNativePath(path), content)) {
        FDK_INTERNAL_ERROR();
        return;
    }
    setText(text, content);
}

bool testTextConfig(bool reportSuccess) {
    terminal* t = currentTerminal;
    if (!t) return false;
    HELEMENT element = textElement();
    if (!element) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    std::u16string text = elementText(element);
    // The loader takes a file path, so the text is checked through a file of its own, which is
    // removed when the function returns.
    scratchFolder scratch;
    // A missing scratch folder is reported as an internal error and then to the user as a failed
    // save of 1.fdk.
    if (scratch.folder.empty()) FDK_INTERNAL_ERROR();
    std::string path = scratch.folder + "1.fdk";
    if (scratch.folder.empty() || !writeUtf16File(path, text)) {
        showSaveFailed(u"1.fdk");
        return false;
    }
    GUIConfigFile loaded;
    if (!loaded.load(fromNativePath(path).c_str(), t->plugin)) {
        showBox(
            u"Конфигурационный файл некорректен. Если вы не знаете, что делать, сотрите весь текст и нажмите "
            u"'Cохранить'",
            u"Ошибка");
        // The loader's reason line above the user's whole text (the set-aside copy may be cut).
        std::u16string broken;
        readText(path + ".broken", broken);
        // The reason lines end at the first blank line. For a set-aside copy that starts with
        // "reason\r\n\r\n", the panel shows those lines followed by the user's full text. Without
        // a blank line the copy is shown as it is.
        size_t headerEnd = broken.find(u"\r\n\r\n");
        std::u16string shown =
            headerEnd == std::u16string::npos ? broken : broken.substr(0, headerEnd + 4) + text;
        setText(element, shown);
        return false;
    }
    // A version mismatch is only a warning: the text still counts as valid, so a save goes on.
    if (!loaded.checkVersionCompatibility(t->plugin, nullptr, nullptr, nullptr))
        showBox(u"Конфигурационный файл несовместим с указанной версией Norvex.", u"Внимание");
    else if (reportSuccess)
        showBox(u"Конфигурационный файл успешно проверен", u"Norvex");
    return true;
}

bool saveTextConfig() {
    terminal* t = currentTerminal;
    // The check comes first. A text that does not load stops the save and shows the loader's
    // reason in the panel, and nothing is overwritten.
    if (!t || !testTextConfig(false)) return false;
    HELEMENT element = textElement();
    if (!element) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    // The user is asked about overwriting only after the text has passed the check.
    if (!confirmOverwriteIfChanged()) return false;
    char16_t path[260];
    if (!t->filePath(path, "config.fdk")) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    // A text that did not reach the file stays in the panel, still to be saved.
    if (!writeUtf16File(toNativePath(path), elementText(element))) {
        showSaveFailed(u"config.fdk");
        return false;
    }
    GUIConfigFile loaded;
    // Loaded back from the written file, so the terminal holds exactly what is on disk.
    if (!loaded.load(path, t->plugin)) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    // The new configuration is stamped with the current time and becomes the baseline. After that
    // every modified mark is cleared and each panel, both screen sets included, is rebuilt from
    // it.
    t->setConfig(loaded);
    t->config.time = currentFileTime();
    mainState.baseline = t->config;
    markScreensModified(false);
    markScreensM2Modified(false);
    markConfigModified(false);
    markTextModified(false);
    fillParametersList();
    updateWorkplacePanels();
    buildScreens(false);
    buildScreens(true);
    markTemplatesListErrors();
    fillVideoPanel();
    showSettingsPanelsOfCurrent();
    refreshTerminalRow(t);
    char16_t broken[260];
    // Once config.fdk has been written and loads, any damaged copy beside it is removed.
    if (t->filePath(broken, "config.fdk.broken") && fileExists(broken)) unlink(toNativePath(broken).c_str());
    return true;
}

// Reloads from the file and clears the text's modified mark. Other panels are not touched.
void restoreTextConfig() {
    if (!currentTerminal) return;
    loadTextPanel();
    markTextModified(false);
}
