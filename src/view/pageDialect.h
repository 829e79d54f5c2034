// The ONE place where the engine's page dialect is turned into what a browser understands.
//
// Elements: each engine element becomes a browser element of its own name, "fdk-" and the engine's tag
// (fdk-widget, fdk-popup, fdk-plaintext, fdk-div ...), which a browser gives no meaning and no
// behaviour: nothing a page holds can become a script, a form, a frame or a link that navigates.
// Only the text fields (input, textarea) and pictures (img) stay the browser's own, so a person types
// into real fields and pictures load from the window's resources.
//
// States: each state bit is one attribute ("st-current", "st-checked" ...), and the style sheets'
// pseudo-classes become selectors of those attributes, so the program's pages and our skin keep their
// selectors: `option:current` becomes `fdk-option[st-current]`; `:disabled` also matches inside a
// disabled element, as the engine's does.
//
// Properties: the engine's own (`flow`, `foreground-image`, `outline-style: glow`, intrinsic sizes, flex
// units `*` and `%%`) become their browser forms; the ones that bind behaviours, menus and drag and
// drop are the engine's business and are left out. url(...) references become the window's resource
// URLs (each window has its own URL space), so the browser gets what the engine got.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engineTypes.h"

namespace view {

// The browser element name for an engine tag (lower case).
std::string browserTag(std::string_view engineTag);
// The names of the state bits set in `bits` ("current", "checked" ...), each an attribute "st-" + name.
std::vector<const char*> stateNames(UINT bits);

using urlMapper = std::function<std::string(std::u16string_view)>;
// A style sheet of the engine's dialect as browser CSS.
std::string translateSheet(std::u16string_view css, const urlMapper& url);
// The declarations of a style attribute ("name: value; ...") as browser CSS.
std::string translateDeclarations(std::u16string_view declarations, const urlMapper& url);
// A selector list of the engine's dialect as a browser selector list.
std::string translateSelectors(std::string_view selectors);

} // namespace view
