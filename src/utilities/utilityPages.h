// The tools mode's pages: the builder of each utility by its number, and the frame every page shares
// (its header, its contents division, and what a page that changes the server says to a user without
// the right to control the boot services).
#pragma once

#include "formReaders.h"
#include "pageElements.h"
#include "saveFailedBox.h"

class terminal;

// The page of a utility; "Error" for a number without one.
pageText utility_pageHtml(int utilityID);

// "<div .utility_header>" + title + "</div>".
void appendUtilityHeader(pageText& out, const char16_t* title);
// "<div .utility_contents" + " disabled" when not allowed + ">".
void appendUtilityContents(pageText& out, bool allowed);

// The pages of interfaces, DHCP ranges and boot type show runAsAdministratorText (saveFailedBox.h) after
// their contents without the right to control the boot services; the service pages show this in place
// of their controls then.
inline constexpr char16_t runAsAdministratorToControlText[] =
    u"Запустите конфигуратор под администратором, чтобы управлять службами.";

// Every element under the scope that matches the selector, in document order, each held until the
// list goes. A null scope has none.
class elementsMatching : public find_all_to_vector {
  public:
    elementsMatching(HELEMENT scope, const char* selector) {
        if (scope) selectIn(scope, selector);
    }
    auto begin() const { return elements.begin(); }
    auto end() const { return elements.end(); }
};

// A terminal's check box: "<button" + attributes + " tlgID=\"" + its MAC + "\">" + its display name
// (escaped) + "</button>".
void appendTerminalCheckbox(pageText& out, const terminal& t, const pageText& attributes);

// Sets the element's text (a null element is left alone).
void setInnerText(HELEMENT he, const pageText& text);

// A box of the tools pages: owned by the main window, no icon.
int utilityBox(const char16_t* text, const char16_t* caption, unsigned buttons = 0);
