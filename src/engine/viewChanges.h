// A window's document as a front-end shows it: the whole tree of elements keyed by their stable ids
// once, then only what changed (insert, remove, attribute, state, style, text, value) by element id,
// so one changed list entry sends that entry and not the document.
//
// The first look at a window starts recording; from then on the engine notes every element that
// changes and, when asked, compares those elements with what it last handed out. Window thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engineTypes.h"

namespace engine {

struct viewNode {
    uint64_t id = 0;
    std::string tag;     // lower case; empty for a text node
    std::u16string text; // a text node's text
    // As written, less "style" (given as `style`) and a password field's "value".
    std::vector<std::pair<std::string, std::u16string>> attrs;
    // The style attribute and the properties the program set (HTMLayoutSetStyleAttribute), in that
    // order, as one declaration list.
    std::u16string style;
    UINT state = 0; // the element's own bits (an ancestor's disabled bit is not repeated)
    // Edit boxes (input, textarea, plaintext: their text, never a password's; their text nodes are not
    // sent as children) and scrollbars ("value min max page").
    bool hasValue = false;
    std::u16string value;
    HWND control = nullptr; // the program's native window on this element
    std::vector<viewNode> kids;
};

struct viewChange {
    enum class kind { insert, remove, attribute, state, style, text, value };
    kind what = kind::insert;
    uint64_t id = 0; // the element; for insert its new parent
    // insert: the node index (text nodes count) in the parent once the changes before it are applied;
    // the node is new and whole, or (moved) one the front-end holds already, named by node.id alone.
    size_t index = 0;
    viewNode node;
    bool moved = false;
    std::string name;    // attribute
    bool present = true; // attribute: false when removed
    // attribute, style, text, value; a password's value: which characters of what the front-end held
    // and then typed the field kept, '1' or '0' for each
    std::u16string value;
    UINT bits = 0; // state
};

struct viewUpdate {
    bool whole = false; // `tree` is the whole document: the first look, or a new page was loaded
    viewNode tree;
    std::vector<viewChange> changes;
    bool sheetChanged = false; // `sheet` holds the text of the document's style elements
    std::u16string sheet;
    bool popupsChanged = false; // `popups` holds the open popups and their anchors, innermost last
    std::vector<std::pair<uint64_t, uint64_t>> popups;
    std::vector<uint64_t> scrolledIntoView;
    // Native windows the program put on elements, as (element, window), when they changed.
    bool controlsChanged = false;
    std::vector<std::pair<uint64_t, HWND>> controls;

    bool empty() const {
        return !whole && changes.empty() && !sheetChanged && !popupsChanged && scrolledIntoView.empty() &&
               !controlsChanged;
    }
};

// The first call for a window (and the first after forgetView or a new page) gives the whole tree;
// later calls give the changes since the last. False when the window has no document.
bool takeViewUpdate(HWND hwnd, viewUpdate& out);
// The tree as the front-end has it after the last take, for another front-end joining in.
bool viewSnapshot(HWND hwnd, viewUpdate& out);
// Stops recording; the next take gives the whole tree again.
void forgetView(HWND hwnd);
// The front-end shows `typed` in the edit box, since its person typed it there: the next take compares
// the box's value with that, so a value the box did not take as typed goes back to the front-end (for a
// password, which of the characters it typed the box kept).
void frontEndTyped(HELEMENT he, std::u16string_view typed);

} // namespace engine
