/*
 * Runs the platform open dialog with one all-files filter, requiring an existing path and file,
 * and hands back the choice only when it is nonempty and shorter than pathCapacity units.
 */
#include "openFileChoice.h"

#include "desktop.h"

namespace {
constexpr size_t pathCapacity = 260;
} // namespace

bool chooseFileToOpen(HWND owner, std::u16string& result, const std::u16string& initialFolder) {
    platform::fileDialogParams params;
    params.owner = owner;
    params.filters = {{u"All files (*.*)", u"*.*"}};
    params.filterIndex = 1;
    params.initialFolder = initialFolder;
    params.flags = platform::OFN_PATHMUSTEXIST | platform::OFN_FILEMUSTEXIST;
    std::u16string chosen;
    if (!platform::openFileDialog(params, chosen) || chosen.empty() || chosen.size() >= pathCapacity)
        return false;
    result = chosen;
    return true;
}
