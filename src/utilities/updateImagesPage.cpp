/*
 * Builds the update-images page and acts on its buttons. Each installed version whose plugin can
 * generate update images gets a row: a generate button when its folder under folderUpdateImages is
 * missing, and open and delete buttons otherwise. Generation creates the folder, runs the plugin
 * from the version's folder under folderBootFiles into it behind a wait panel, and deletes the
 * folder again on failure. Each change that succeeds rebuilds the page through
 * pageHooks.buildMainPageBody, so the buttons follow the folder.
 */
#include "updateImagesPage.h"

#include <cerrno>
#include <sys/stat.h>

#include "appMessage.h"
#include "desktop.h"
#include "folderTree.h"
#include "installPaths.h"
#include "installedVersions.h"
#include "nativePath.h"
#include "pageHooks.h"
#include "programLog.h"
#include "smallFiles.h"
#include "utilityPages.h"
#include "versionPlugins.h"
#include "window.h"

namespace {

constexpr const char* fdkModule = "utilities";

// The folder of the version under an installation folder, with or without the closing separator.
std::u16string versionFolder(int installFolder, const std::u16string& version, bool closing) {
    // The page and the open action test the folder without the closing '/'; deletion and the
    // plugin get the path with it.
    std::u16string path = installFolders.folder(installFolder).text;
    path += version;
    if (closing) path += u'/';
    return path;
}

std::string narrow(const std::u16string& text) {
    std::string out;
    // Each unit keeps only its low byte; an ASCII version name comes out unchanged for the plugin
    // lookup.
    for (char16_t c : text)
        out += char(c & 0xFF);
    return out;
}

void deletionFailed(const std::u16string& folder, int error) {
    pageText text = u"Ошибка удаления каталога \"" + folder + u"\": " + pageNumber(error);
    utilityBox(text.c_str(), u"Ошибка");
}

// Deletes the folder; the box when it stays. True when it is gone.
bool deleteVersionFolder(const std::u16string& folder) {
    // errno is cleared first, so a failure that sets no errno shows 0 in the box.
    errno = 0;
    if (deleteFolderTree(folder.c_str(), false, nullptr)) return true;
    deletionFailed(folder, errno);
    return false;
}

// The wait panel shown (and the page's contents hidden), or the other way round.
void showWaitPanel(HELEMENT wait, bool show) {
    HELEMENT contents = findElement("div[class='utility_contents']");
    setStyle(wait, "display", show ? u"block" : u"none");
    // The panel and the contents swap their display, so only one of them is shown at a time.
    setStyle(contents, "display", show ? u"none" : u"block");
    HTMLayoutUpdateElement(wait, true);
    // A page without its contents block still has its panel updated.
    if (contents) HTMLayoutUpdateElement(contents, true);
}

void appendButton(pageText& out, const char16_t* id, const char16_t* cls, const pageText& version,
                  const char16_t* caption) {
    out += u"<div><button id=\"";
    out += id;
    out += u"\" class=\"";
    out += cls;
    // The version arrives already escaped by the caller; the caption serves as both the tooltip
    // and the label.
    out += u"\" version=\"" + version + u"\" title=\"";
    out += caption;
    out += u"\">";
    out += caption;
    out += u"</button></div>";
}

} // namespace

pageText utility_updateImagesPage() {
    pageText out;
    appendUtilityHeader(out, u"Файлы для обновления");
    out += u"<div .pleasewait id=\"updatewait\" style=\"display:none\"><div id=\"text\">Пожалуйcта, "
           u"ждите...</div></div>";
    out += u"<div .utility_contents><div>";
    for (int i = 0; i < getVersionsCount(); ++i) {
        const char* name = getVersionName(i);
        const char16_t* nameW = getVersionNameW(i);
        versionPlugin* plugin = name ? findVersionPlugin(name) : nullptr;
        // A version without a plugin, a generator or a wide name gets no row.
        if (!plugin || !plugin->generateUpdateImages || !nameW) continue;
        pageText version;
        appendEscaped(version, nameW);
        out += u"<div .div_h  style=\"width:min-intrinsic;\" version=\"" + version + u"\">";
        out += u"<div style=\"padding:6px;width:10em\">Версия:&nbsp;" + version + u"</div>";
        // A missing folder offers generation; an existing one offers opening and deletion.
        if (!fileExists(versionFolder(folderUpdateImages, nameW, false).c_str())) {
            appendButton(out, u"generateImage", u"command addbutton", version, u"Сгенерировать образы");
        } else {
            appendButton(out, u"openImage", u"command findbutton", version, u"Открыть папку");
            appendButton(out, u"removeImage", u"command deletebutton", version, u"Удалить файлы");
        }
        out += u"</div>";
    }
    out += u"</div>\n</div>\n";
    return out;
}

void updateImages_openFolder(const std::u16string& version) {
    std::u16string folder = versionFolder(folderUpdateImages, version, false);
    // A folder deleted since the page was built is not opened.
    if (fileExists(folder.c_str())) platform::shellOpen(folder, platform::SW_SHOWDEFAULT);
}

void updateImages_remove(const std::u16string& version) {
    std::u16string folder = versionFolder(folderUpdateImages, version, true);
    if (!fileExists(folder.c_str())) return;
    // The files can be generated again, but not in a moment: a click alone does not delete them.
    pageText question = u"Удалить файлы для обновления версии " + version + u"?";
    if (utilityBox(question.c_str(), u"Внимание", platform::MB_YESNO) != platform::IDYES) return;
    // The rebuild brings back the generate button.
    if (deleteVersionFolder(folder)) pageHooks.buildMainPageBody();
}

void updateImages_generate(const std::u16string& version) {
    versionPlugin* plugin = findVersionPlugin(narrow(version).c_str());
    if (!plugin || !plugin->generateUpdateImages) return;
    std::u16string source = versionFolder(folderBootFiles, version, true);
    std::u16string output = versionFolder(folderUpdateImages, version, true);
    HELEMENT wait = findElement("div#updatewait");
    if (!wait) { // before the folder is made: a page without its panel leaves nothing behind
        FDK_INTERNAL_ERROR();
        return;
    }
    // mkdir fails on a folder that already exists, so images are never generated into an existing
    // folder.
    if (mkdir(toNativePath(output).c_str(), 0755) != 0) {
        FDK_INTERNAL_ERROR();
        return;
    }
    elementRef keep(wait);
    showWaitPanel(wait, true);
    // The window is repainted now, because the plugin call below holds the UI thread until it
    // returns.
    platform::updateWindow(mainWindowHandle);
    platform::cursorKind cursor = platform::setCursor(platform::cursorKind::wait);
    bool made = plugin->generateUpdateImages(source.c_str(), output.c_str()) != 0;
    platform::setCursor(cursor);
    showWaitPanel(wait, false);
    if (made) {
        pageHooks.buildMainPageBody();
        return;
    }
    utilityBox(u"Не удалось сгенерировать образ", u"Ошибка");
    // The half-made folder is deleted so that the page offers generation again; a folder that
    // cannot be deleted is reported in its own box.
    if (deleteVersionFolder(output)) pageHooks.buildMainPageBody();
}
