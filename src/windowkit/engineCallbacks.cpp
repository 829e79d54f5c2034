/*
 * Answers the engine's notifications for every window: onEngineNotify routes control creation and
 * removal to the log view, behaviour attachment to attachBehaviorByName, and load requests to
 * onLoadData. onLoadData sorts a requested URL by its text in a fixed order: program resources,
 * links opened outside, the dexlink session, then files of the font or skin folder. Any other
 * request is dropped.
 */
#include "engineCallbacks.h"
#include "logView.h"
#include "logWindow.h"

#include <string>

#include "appMessage.h"
#include "behaviors.h"
#include "desktop.h"
#include "installPaths.h"
#include "mappedFile.h"
#include "pageElements.h"
#include "pageHooks.h"
#include "resources.h"
#include "terminal.h"
#include "viewerSession.h"

namespace {

bool contains(const std::u16string& text, const char16_t* part) {
    return text.find(part) != std::u16string::npos;
}

// Only A to Z are lowered, so b must be given in lower case.
bool equalNoCase(const std::u16string& a, const char16_t* b) {
    std::u16string lower;
    for (char16_t c : a)
        lower.push_back(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
    return lower == b;
}

// A name that stays inside its folder: not absolute, no "..", no backslash.
bool staysInFolder(const std::u16string& name) {
    return !name.empty() && name[0] != u'/' && !contains(name, u"..") && !contains(name, u"\\");
}

// A file that cannot be opened shows a box naming the URL and still answers LOAD_OK, so the engine
// goes on without it.
LRESULT loadFile(HWND hwnd, const std::u16string& url, const strokaW& path) {
    mm_file file;
    if (!file.open(path.text)) {
        platform::messageBox(mainWindowHandle, url, u"File not found", platform::MB_OK);
        return LOAD_OK;
    }
    HTMLayoutDataReady(hwnd, url.c_str(), file.data, file.size);
    return LOAD_OK;
}

} // namespace

LRESULT loadResourceData(HWND hwnd, const char16_t* url) {
    if (!url || !*url) return LOAD_DISCARD;
    std::u16string text = url;
    // Here only "res:" at the very start counts; other URLs get LOAD_OK.
    if (text.compare(0, 4, u"res:") != 0) return LOAD_OK;
    // For example, "res:logo.png" gives type "png" and name "logo", while "res:main.html" or
    // "res:main" gives the HTML type and name "main".
    std::u16string name = text.substr(4, 259);
    platform::resourceId type = platform::RT_HTML;
    size_t dot = name.rfind(u'.');
    if (dot != std::u16string::npos) {
        std::u16string extension = name.substr(dot + 1);
        name.resize(dot);
        if (!equalNoCase(extension, u"html")) type = platform::resourceId(extension);
    }
    const platform::resourceEntry* resource = platform::findResource(type, platform::resourceId(name));
    // A resource that is not there leaves the engine to go on by itself; an empty one drops the
    // request.
    if (!resource) return LOAD_OK;
    size_t size = 0;
    const uint8_t* data = platform::loadResource(resource, size);
    if (!data || size == 0) return LOAD_DISCARD;
    // The data is handed over under the URL without its "res:" prefix, extension kept.
    HTMLayoutDataReady(hwnd, text.c_str() + 4, data, UINT(size));
    return LOAD_OK;
}

LRESULT onLoadData(NMHL_LOAD_DATA* nm) {
    if (!nm->uri) return LOAD_DISCARD;
    std::u16string url = nm->uri;
    if (contains(url, u"res:")) return loadResourceData(nm->hdr.hwnd, nm->uri);
    if (!url.empty() && url[0] == u'#') {
        strokaW docs = installFolders.folder(folderDocs);
        url = u"file://" + std::u16string(docs.text, docs.length) + u"config.html" + url;
    }
    // This check comes before the folder checks, so every page and web link goes to the system's
    // handler instead of into the console's own window.
    if (contains(url, u".htm") || contains(url, u"http://") || contains(url, u"https://")) {
        platform::shellOpen(url, platform::SW_HIDE);
        return LOAD_DISCARD;
    }
    if (contains(url, u"dexlink:")) {
        if (terminal* t = currentTerminal) {
            detachDexlinkViewer(*t);
            pageHooks.startDexlinkSession(*t);
        }
        return LOAD_OK;
    }
    // Pages may ask for anything; only files of the skin and font folders are handed out.
    if (!staysInFolder(url)) return LOAD_DISCARD;
    if (contains(url, u".ttf")) {
        strokaW path = installFolders.folder(folderDocs);
        path.appendZ(u"fonts/");
        path.appendZ(url.c_str());
        return loadFile(nm->hdr.hwnd, url, path);
    }
    // Every other file is looked up in the skin folder.
    return loadFile(nm->hdr.hwnd, url, uiFilePath(url.c_str()));
}

LRESULT onEngineNotify(NMHL_HDR* notification, void*) {
    switch (notification->code) {
    case HLN_CREATE_CONTROL:
        logview_attachWindow(reinterpret_cast<NMHL_CREATE_CONTROL*>(notification));
        return 0;
    case HLN_LOAD_DATA:
        return onLoadData(reinterpret_cast<NMHL_LOAD_DATA*>(notification));
    case HLN_DESTROY_CONTROL:
        logview_detachWindow(reinterpret_cast<NMHL_DESTROY_CONTROL*>(notification));
        return 0;
    case HLN_ATTACH_BEHAVIOR:
        htmlayout::attachBehaviorByName(reinterpret_cast<NMHL_ATTACH_BEHAVIOR*>(notification));
        return 0;
    }
    return 0;
}
