// The options editor's one editing session, shared by its window, its grid with the value pane and its
// manual layout. UI thread only.
#pragma once

#include "GUIConfigFile.h"
#include "pageElements.h"
#include "versionPlugins.h"

struct optionsSession {
    optionList edited{sectionTerminal};       // every change lands here
    optionList restorePoint{sectionTerminal}; // taken at opening and at each Apply
    GUIConfigFile* config = nullptr;
    int screen = -1;
    int entry = -1;
    bool monitor2 = false;
    versionPlugin* spec = nullptr;
    const specParameter* current = nullptr;
    int kind = 1;
    std::string fileName;       // the template or connection file edited without a configuration
    std::string rememberedName; // the parameter to show again after a version change
    bool readOnly = false;
    bool modified = false;
    bool applied = false;
    bool manual = false;
    bool manualError = false;
    HWND window = nullptr;
    UINT copyDisplayMessage = 0;
};
extern optionsSession optionsState;

// The first element of the editor's page matching the selector; null when none.
HELEMENT optionsElement(const char* selector);
// The edited list into the configuration object at the editing position (when there is one).
void options_writeToConfig();

// The window (optionsEditor.cpp).
void options_setModified(bool on);
void options_restoreSaved(bool rebuild);
bool options_finishEditing(bool rebuildOnNo, bool ask);
void options_buildGridPage();
void _selectOption();

// The value pane (optionsValuePane.cpp).
void options_showEditor();
void options_showHelp();
bool options_commitValue(HELEMENT row);
void options_setRowChecked(const char* name, bool on);
bool options_onRowActivate(HELEMENT element, HELEMENT target);
void options_copyDisplayParameters(const char* name);
void options_passToProcessor(BEHAVIOR_EVENT_PARAMS& event);
void options_scrollVideo();

// The manual layout (optionsManualLayout.cpp).
void options_buildManualPage();
void options_manualRowsHtml();
bool options_onManualEdit(HELEMENT element);
bool options_onManualDelete(const std::u16string& id);
bool options_checkManualErrors();
