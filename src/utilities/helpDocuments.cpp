/*
 * Opens help files from the installation's documentation folder through the desktop, the path
 * being that folder followed by the name; the password help first finds the program registered for
 * the document so that it can pass an anchor.
 */
#include "helpDocuments.h"

#include "desktop.h"
#include "installPaths.h"
#include "programLog.h"
#include "window.h"

namespace {

constexpr const char* fdkModule = "utilities";

std::u16string documentPath(const char16_t* name) {
    return std::u16string(installFolders.folder(folderDocs).text) + name;
}

} // namespace

void openHelpPage(const char16_t* name) {
    platform::shellOpen(documentPath(name), platform::SW_SHOW);
}

void openPasswordHelp() {
    std::u16string document = documentPath(u"dhcp.html"), program;
    if (!platform::findExecutable(document, program)) {
        FDK_INTERNAL_ERROR();
        return;
    }
    platform::shellExecute(program, u"\"file://" + document + u"#nvpassword\"", platform::SW_SHOW);
}
