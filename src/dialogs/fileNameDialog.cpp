/*
 * Asks for the name of a new template or connection file in a small modal window and hands the
 * accepted name back to the caller. inputFileNameDialog loads the file-level state with the kind
 * and starting name, then runs the window through the shared modal frame. That frame calls
 * buildPage once and routes key and behaviour events to onEvent. Each edit copies the typed name
 * into the state and redraws the location line. OK closes only for a non-empty name that no
 * existing file uses, while Cancel, Escape and the close box clear the name, so the caller sees an
 * empty result.
 */
#include "fileNameDialog.h"

#include <string>

#include "CLSI.h"
#include "desktop.h"
#include "engineCallbacks.h"
#include "installPaths.h"
#include "modalDialog.h"
#include "modalFrame.h"
#include "optionsDHCPText.h"
#include "programLog.h"
#include "utf.h"

namespace {

// Given to the dialog window as its module, the name the shared frame reports with when the window
// cannot be made.
constexpr const char* fdkModule = "inputFileName";

// The only state the dialog has, shared by the entry call and the window callbacks, so one name
// dialog can run at a time; `window` is filled in and cleared by the modal frame through the
// procedure below.
struct fileNameState {
    bool isTemplate = true;
    std::string name;
    HWND window = nullptr;
};
fileNameState state;

// The templates folder for a template and the connections folder otherwise, turned into page text
// by its stored length.
pageText folderText() {
    const strokaW& folder = installFolders.folder(state.isTemplate ? folderTemplates : folderConnections);
    return pageText(folder.text, folder.length);
}

// Quoted full path, for example name "abc" gives a quote, the templates folder, "abc.fdk" and a
// closing quote.
pageText locationText(const pageText& name) {
    return u"\"" + folderText() + name + u".fdk\"";
}

// Clearing the name before closing is what makes inputFileNameDialog report a cancel.
void cancel() {
    state.name.clear();
    endModalWindow(state.window);
}

// An empty name leaves the window open with nothing said; a name already taken shows an error box
// and also keeps the window, so the user can change it.
void onOk() {
    if (state.name.empty()) return;
    bool exists = state.isTemplate ? findTemplateByName(state.name.c_str()) != nullptr
                                   : findConnectionByName(state.name.c_str()) != nullptr;
    if (exists) {
        platform::messageBox(state.window, u"Файл с таким именем уже существует", u"Ошибка", platform::MB_OK);
        return;
    }
    endModalWindow(state.window);
}

// Runs on every change of the field, keeping the state's name in UTF-8 and the location line in
// step with it; false when the location element cannot be found.
bool onNameChanged(HELEMENT input) {
    state.name = inputTextUtf8(input);
    HELEMENT location = dialogElement(state.window, "i#resultValue");
    if (!location) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    pageText text = locationText(platform::utf8ToUtf16(state.name));
    HTMLayoutSetElementInnerText16(location, text.data(), UINT(text.size()));
    HTMLayoutUpdateElement(location, false);
    return true;
}

// Events that come after the window handle is cleared are ignored; the field's id is matched
// without regard to case, the button ids exactly.
bool onEvent(void*, HELEMENT, UINT group, void* params) {
    if (!state.window) return false;
    if (group == HANDLE_KEY) return dialogKeyDown(params, onOk, cancel);
    if (group != HANDLE_BEHAVIOR_EVENT) return false;
    auto* p = static_cast<BEHAVIOR_EVENT_PARAMS*>(params);
    std::u16string id = elementId(p->he);
    if (p->cmd == EDIT_VALUE_CHANGED && equalNoCase(id.c_str(), u"fileName")) return onNameChanged(p->he);
    if (p->cmd != BUTTON_CLICK) return false;
    if (id == u"fileName_ok") {
        onOk();
        return true;
    }
    if (id == u"fileName_cancel") {
        cancel();
        return true;
    }
    return false;
}

// The name is escaped before it goes into the value attribute and the location line, so quotes or
// angle brackets in it cannot break the markup.
void buildPage(HWND hwnd) {
    if (!loadDialogDocument(hwnd, {u"common-body.css", u"inputFileName.css", u"command-button.css"})) return;
    pageText name = platform::utf8ToUtf16(state.name), escaped;
    appendEscaped(escaped, name.c_str());
    pageText location;
    appendEscaped(location, locationText(name).c_str());
    // The field holds no more than a template's or connection's name can keep.
    pageText maxLength = platform::utf8ToUtf16(std::to_string(policyNameSize - 1));
    setDialogBody(
        hwnd, u"<div .div_h><div><b>Name:</b></div><div><input maxLength=" + maxLength +
                  u" size=20 filter=\"0~9a~zA~Z_-\" id=\"fileName\" type=\"text\"  novalue=\"(Enter_name)\" "
                  u"value=\"" +
                  escaped +
                  u"\"></input></div></div><br><div class=\"resultpath\">Location: <i  "
                  u"id=\"resultValue\">" +
                  location +
                  u"</i></div><br><button id=\"fileName_ok\" class=\"command savebutton\">OK</button>\n"
                  u"<button id=\"fileName_cancel\" class=\"command cancelbutton\">Отмена</button>\n");
}

// Closing the window from its frame counts as a cancel.
LRESULT onClose(HWND) {
    cancel();
    return 0;
}

// Ties the state's window slot and these callbacks to the shared modal procedure, which handles
// creation, events and closing.
const dialogProcedure procedure{&state.window, buildPage, onEvent, HANDLE_KEY | HANDLE_BEHAVIOR_EVENT,
                                onClose};

LRESULT windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return modalDialogProc(procedure, hwnd, message, wParam, lParam);
}

} // namespace

// Any nonzero kind means a template. The window is 350 by 150, placed 125 and 85 left and up from
// the main window's centre. The state's name is cleared afterwards, so a later call never sees
// this one's text.
bool inputFileNameDialog(int kind, std::string& name) {
    bool isTemplate = kind != 0;
    state.isTemplate = isTemplate;
    state.name = name;
    dialogWindow d{u"NVInputFileName",
                   windowProc,
                   isTemplate ? u"Создать шаблон" : u"Создать соединение",
                   dialogStyle,
                   350,
                   150,
                   125,
                   85,
                   fdkModule,
                   "inputFileNameDialog"};
    bool ran = runModalDialog(d, &state.window);
    name = ran ? state.name : std::string();
    state.name.clear();
    return !name.empty();
}
