/*
 * Defines the kit behaviours that pages attach by name and returns them as one list. Each class
 * turns mouse, key, method and behaviour events on its element into element states (active,
 * current, expanded, collapsed) and into events such as BUTTON_CLICK, TABLE_ROW_CLICK or
 * ELEMENT_EXPANDED. Apart from fixed construction settings, nothing is kept between calls. The
 * chosen header, row or item lives only in element states and attributes, and each handler works
 * out headers, rows or items again from the tree.
 */
#include "kitBehaviors.h"

#include <algorithm>

#include "engineDom.h"
#include "engineEvents.h"
#include "engineUtf.h"
#include "selectsAndLists.h"

namespace htmlayout {

namespace {

using engine::element;
using engine::setState;

// ---- "command": any element with it is clicked like a button ----
class commandBehavior : public behavior {
  public:
    commandBehavior() : behavior(HANDLE_MOUSE | HANDLE_KEY | HANDLE_METHOD_CALL, "command", unlisted{}) {}

    // Buttons and inputs are left alone by every handler here.
    static bool nativeButton(element* e) { return e->tag == "button" || e->tag == "input"; }

    bool handle_mouse(HELEMENT he, MOUSE_PARAMS& p) override {
        // Only the main mouse button counts; other presses fall through unhandled.
        if (nativeButton(he) || !(p.button_state & MAIN_MOUSE_BUTTON)) return false;
        if (p.cmd == MOUSE_DOWN) {
            // The press is consumed even when the element is disabled, but only an enabled element
            // turns active.
            if (!engine::isDisabled(he)) setState(he, STATE_ACTIVE, 0);
            return true;
        }
        if (p.cmd != MOUSE_UP) return false;
        // Release fires BUTTON_CLICK only if the press on this element set STATE_ACTIVE, which is
        // cleared either way.
        bool pressed = (he->state & STATE_ACTIVE) != 0;
        setState(he, 0, STATE_ACTIVE);
        if (pressed && !engine::isDisabled(he)) engine::sendEvent(he, BUTTON_CLICK, he, 0);
        return true;
    }

    // DO_CLICK sends the same BUTTON_CLICK without touching STATE_ACTIVE, and counts as handled
    // even when disabled.
    bool handle_method_call(HELEMENT he, METHOD_PARAMS& p) override {
        if (nativeButton(he) || p.methodID != DO_CLICK) return false;
        if (!engine::isDisabled(he)) engine::sendEvent(he, BUTTON_CLICK, he, 0);
        return true;
    }
};

// ---- "tabs": headers carry `panel`, panels carry the same value in `name`; both may sit anywhere
// inside the tabs element (a strip left open swallows the panels) ----
class tabsBehavior : public behavior {
  public:
    tabsBehavior() : behavior(HANDLE_MOUSE | HANDLE_BEHAVIOR_EVENT, "tabs", unlisted{}) {}

    // Picks the starting tab: an already current header, else the first with selected, else the
    // first enabled and displayed one, else the first of all. No event is sent.
    void attached(HELEMENT he) override {
        std::vector<element*> hs = headers(he);
        if (hs.empty()) return;
        for (element* h : hs)
            if (h->state & STATE_CURRENT) return show(he, h);
        for (element* h : hs)
            if (engine::hasAttr(h, "selected")) return show(he, h);
        for (element* h : hs)
            if (!engine::isDisabled(h) && engine::computedProperty(h, "display") != u"none")
                return show(he, h);
        show(he, hs.front());
    }

    bool handle_mouse(HELEMENT he, MOUSE_PARAMS& p) override {
        if (p.cmd != MOUSE_DOWN || !(p.button_state & MAIN_MOUSE_BUTTON)) return false;
        element* h = headerAt(he, p.target);
        if (!h) return false;
        // Presses on disabled or already current headers are swallowed without change.
        if (engine::isDisabled(h) || (h->state & STATE_CURRENT)) return true;
        activate(he, h);
        return true;
    }

    bool handle_event(HELEMENT he, BEHAVIOR_EVENT_PARAMS& p) override {
        if (p.cmd != ACTIVATE_CHILD) return false;
        // ACTIVATE_CHILD may name any element inside a header; a dead or absent one is ignored.
        element* h = p.he && engine::isLive(p.he) ? headerAt(he, p.he) : nullptr;
        if (!h) return false;
        activate(he, h);
        return true;
    }

  private:
    // Headers of this tabs element (not of tabs nested in it).
    static bool ownedBy(element* tabs, element* e) {
        // An intervening div with class tabs means e belongs to nested tabs.
        for (element* a = e->parent; a && a != tabs; a = a->parent)
            if (engine::hasClass(a, u"tabs") && a->tag == "div") return false;
        return engine::isAncestorOrSelf(tabs, e);
    }

    static std::vector<element*> headers(element* tabs) {
        std::vector<element*> out;
        engine::forEachElement(tabs, [&](element* e) {
            if (e != tabs && engine::hasAttr(e, "panel") && ownedBy(tabs, e)) out.push_back(e);
        });
        return out;
    }

    static element* headerAt(element* tabs, element* target) {
        // The nearest ancestor with panel decides, so a header of nested tabs yields null rather
        // than an outer header.
        for (element* a = target; a && a != tabs; a = a->parent)
            if (engine::hasAttr(a, "panel")) return ownedBy(tabs, a) ? a : nullptr;
        return nullptr;
    }

    static void show(element* tabs, element* header) {
        std::vector<element*> hs = headers(tabs);
        std::vector<std::u16string> names;
        for (element* h : hs) {
            setState(h, h == header ? STATE_CURRENT : 0, h == header ? 0 : STATE_CURRENT);
            names.push_back(engine::attrOr(h, "panel"));
        }
        std::u16string shown = engine::attrOr(header, "panel");
        engine::forEachElement(tabs, [&](element* e) {
            const std::u16string* name = engine::getAttr(e, "name");
            if (!name || engine::hasAttr(e, "panel") || !ownedBy(tabs, e)) return;
            // Named elements matching no header's panel keep their states.
            if (std::find(names.begin(), names.end(), *name) == names.end()) return;
            if (*name == shown)
                setState(e, STATE_EXPANDED, STATE_COLLAPSED);
            else
                setState(e, STATE_COLLAPSED, STATE_EXPANDED);
        });
    }

    static void activate(element* tabs, element* header) {
        engine::keep k(header);
        // States change before the event, so ELEMENT_EXPANDED handlers see the new current header
        // and panels.
        show(tabs, header);
        engine::sendEvent(header, ELEMENT_EXPANDED, header, 0);
    }
};

// ---- "grid", "sortable-grid", "sel-grid": tables whose rows (after `fixedrows` header rows) are
// chosen one at a time ----
class gridBehavior : public behavior {
  public:
    gridBehavior(const char* name, bool sortable, bool selMethod)
        : behavior(HANDLE_MOUSE | HANDLE_KEY | HANDLE_METHOD_CALL, name, unlisted{}), sortable_(sortable),
          selMethod_(selMethod) {}

    bool handle_mouse(HELEMENT he, MOUSE_PARAMS& p) override {
        if (!(p.button_state & MAIN_MOUSE_BUTTON) || (p.cmd != MOUSE_DOWN && p.cmd != MOUSE_DCLICK))
            return false;
        if (engine::isDisabled(he)) return true;
        std::vector<element*> all = rows(he);
        element* row = rowAt(he, p.target);
        if (!row) return false;
        // Index among all rows, header rows included, so it can be compared with fixedrows.
        size_t index = size_t(std::find(all.begin(), all.end(), row) - all.begin());
        engine::keep k(row);
        // Header rows: double clicks are swallowed. A press reports TABLE_HEADER_CLICK from the
        // cell hit, or from the row between cells, and sortable grids sort by that cell's child
        // index.
        if (index < fixedRows(he)) {
            if (p.cmd != MOUSE_DOWN) return true;
            element* cell = cellAt(row, p.target);
            engine::sendEvent(cell ? cell : row, TABLE_HEADER_CLICK, he, 0);
            if (sortable_ && cell) sortBy(he, engine::elementIndex(cell));
            return true;
        }
        if (p.cmd == MOUSE_DCLICK) {
            engine::sendEvent(row, TABLE_ROW_DBL_CLICK, he, 0);
            return true;
        }
        // The row is made current before TABLE_ROW_CLICK goes out, so handlers see the new
        // selection.
        engine::makeCurrent(he, row);
        engine::sendEvent(row, TABLE_ROW_CLICK, he, BY_MOUSE_CLICK);
        return true;
    }

    bool handle_key(HELEMENT he, KEY_PARAMS& p) override {
        // Only key-downs aimed at the grid element itself are handled; key 40 moves one data row
        // down and key 38 one up.
        if (p.cmd != KEY_DOWN || p.target != he || engine::isDisabled(he)) return false;
        if (p.key_code != 38 && p.key_code != 40) return false;
        std::vector<element*> all = rows(he);
        size_t first = fixedRows(he);
        if (all.size() <= first) return true;
        // cur past the end means no current row; if several rows are marked, the last one wins.
        size_t cur = all.size();
        for (size_t i = first; i < all.size(); ++i)
            if (all[i]->state & STATE_CURRENT) cur = i;
        // With no current row, the first data row is chosen; otherwise moves clamp to the data
        // rows. With fixedrows 1 and four rows, key 38 on row 1 gives max(1, 0) = 1, so nothing is
        // sent.
        size_t next = cur == all.size() ? first
                                        : (p.key_code == 40 ? std::min(all.size() - 1, cur + 1)
                                                            : std::max(first, cur ? cur - 1 : 0));
        if (next != cur) {
            engine::makeCurrent(he, all[next]);
            engine::sendEvent(all[next], TABLE_ROW_CLICK, he, BY_KEY_CLICK);
        }
        return true;
    }

    bool handle_method_call(HELEMENT he, METHOD_PARAMS& p) override {
        if (!selMethod_ || p.methodID != SEL_GRID_SET_CURRENT_ROW) return false;
        element* row = static_cast<ELEMENT_METHOD_PARAMS&>(p).element;
        // Only a live tr whose single-choice container is this grid is accepted.
        if (!row || !engine::isLive(row) || row->tag != "tr" || rowAt(he, row) != row) return false;
        engine::makeCurrent(he, row);
        // Unlike clicks, this event is posted rather than sent.
        engine::postEvent(row, TABLE_ROW_CLICK, he, SYNTHESIZED);
        return true;
    }

  private:
    // Direct tr children plus those directly inside tbody or thead, in document order; tfoot rows
    // are not included.
    static std::vector<element*> rows(element* table) {
        std::vector<element*> out;
        for (element* k : table->nodes) {
            if (k->tag == "tr") out.push_back(k);
            if (k->tag == "tbody" || k->tag == "thead")
                for (element* r : k->nodes)
                    if (r->tag == "tr") out.push_back(r);
        }
        return out;
    }

    // Reads only the leading decimal digits, capped at 100000: "3px" gives 3, and "" or "-1" gives
    // 0.
    static size_t fixedRows(element* table) {
        std::u16string v = engine::attrOr(table, "fixedrows");
        size_t n = 0;
        for (char16_t c : v) {
            if (c < u'0' || c > u'9') break;
            n = std::min<size_t>(n * 10 + size_t(c - u'0'), 100000);
        }
        return n;
    }

    // The nearest tr must belong to this table, so a row of a nested table yields null.
    static element* rowAt(element* table, element* target) {
        for (element* a = target; a && a != table; a = a->parent)
            if (a->tag == "tr") return engine::singleChoiceContainer(a) == table ? a : nullptr;
        return nullptr;
    }

    static element* cellAt(element* row, element* target) {
        // The cell is the target's ancestor whose parent is the row.
        for (element* a = target; a && a != row; a = a->parent)
            if (a->parent == row) return a;
        return nullptr;
    }

    // Sorts the data rows by the text of a column; a second click on it reverses the order.
    static void sortBy(element* table, size_t column) {
        std::vector<element*> all = rows(table);
        size_t first = fixedRows(table);
        if (all.size() <= first + 1) return;
        // Descending only when this column was last sorted ascending, so repeated clicks
        // alternate; a new column starts ascending.
        bool descending =
            engine::attrIs(table, "sort-column", engine::asciiToUtf16(std::to_string(column))) &&
            !engine::attrIs(table, "sort-order", u"descending");
        engine::setAttr(table, "sort-column", engine::asciiToUtf16(std::to_string(column)));
        engine::setAttr(table, "sort-order", descending ? u"descending" : u"ascending");
        std::vector<element*> data(all.begin() + long(first), all.end());
        auto text = [&](element* r) {
            element* c = engine::nthChild(r, column);
            return c ? engine::innerText(c) : std::u16string();
        };
        std::stable_sort(data.begin(), data.end(), [&](element* a, element* b) {
            // Compares UTF-16 code units; missing cells sort as empty text, and equal texts keep
            // their order.
            return descending ? text(b) < text(a) : text(a) < text(b);
        });
        // The rows keep their slots; only their order changes.
        std::vector<std::pair<element*, size_t>> slots;
        // Slots are recorded before any move, so rows spread over several sections fill the same
        // positions and may change section.
        for (size_t i = first; i < all.size(); ++i) {
            element* p = all[i]->parent;
            slots.emplace_back(
                p, size_t(std::find(p->nodes.begin(), p->nodes.end(), all[i]) - p->nodes.begin()));
        }
        for (size_t i = 0; i < data.size(); ++i) {
            // Both vectors hold exactly the data rows, so slots and sorted rows match one to one.
            slots[i].first->nodes[slots[i].second] = data[i];
            data[i]->parent = slots[i].first;
        }
        engine::markChanged(table);
    }

    bool sortable_;
    bool selMethod_;
};

// ---- "expandable-list" (one item open) and "collapsible-list" (items open and close alone) ----
class listExpansionBehavior : public behavior {
  public:
    listExpansionBehavior(const char* name, bool single)
        : behavior(HANDLE_MOUSE, name, unlisted{}), single_(single) {}

    void attached(HELEMENT he) override {
        std::vector<element*> its = items(he);
        bool any = false;
        for (element* li : its) {
            // In single mode only the first item with default opens; all others start collapsed.
            bool open = engine::hasAttr(li, "default") && !(single_ && any);
            any |= open;
            setState(li, open ? STATE_EXPANDED : STATE_COLLAPSED, open ? STATE_COLLAPSED : STATE_EXPANDED);
        }
    }

    bool handle_mouse(HELEMENT he, MOUSE_PARAMS& p) override {
        if (p.cmd != MOUSE_DOWN || !(p.button_state & MAIN_MOUSE_BUTTON)) return false;
        element* li = nullptr;
        for (element* a = p.target; a && a != he; a = a->parent)
            if (a->parent == he && a->tag == "li") li = a;
        if (!li) return false;
        // Only the item's caption (its first element) opens and closes it.
        element* caption = engine::nthChild(li, 0);
        // Clicks below the caption pass through unhandled.
        if (p.target != li && !(caption && engine::isAncestorOrSelf(caption, p.target))) return false;
        engine::keep k(li);
        bool open = (li->state & STATE_EXPANDED) != 0;
        if (single_) {
            // In single mode an open item cannot be closed by clicking it, only replaced by
            // another.
            if (open) return true;
            for (element* o : items(he))
                if (o != li) setState(o, STATE_COLLAPSED, STATE_EXPANDED);
        }
        setState(li, open ? STATE_COLLAPSED : STATE_EXPANDED, open ? STATE_EXPANDED : STATE_COLLAPSED);
        engine::sendEvent(li, open ? ELEMENT_COLLAPSED : ELEMENT_EXPANDED, li, 0);
        return true;
    }

  private:
    static std::vector<element*> items(element* list) {
        std::vector<element*> out;
        for (element* k : list->nodes)
            if (k->tag == "li") out.push_back(k);
        return out;
    }
    bool single_;
};

// ---- "x-form": a container of fields; its radio buttons form groups of their own ----
class formBehavior : public behavior {
  public:
    formBehavior() : behavior(0, "x-form", unlisted{}) {}
};

} // namespace

// Built once on the first call; each call returns the same list in the same order.
std::vector<behavior*>& kitBehaviors() {
    static commandBehavior command;
    static listExpansionBehavior expandable("expandable-list", true);
    static listExpansionBehavior collapsible("collapsible-list", false);
    static formBehavior form;
    static gridBehavior grid("grid", false, false);
    static gridBehavior sortableGrid("sortable-grid", true, false);
    static gridBehavior selGrid("sel-grid", false, true);
    static tabsBehavior tabs;
    static std::vector<behavior*> all = {&command, &expandable,   &collapsible, &form,
                                         &grid,    &sortableGrid, &selGrid,     &tabs};
    return all;
}

} // namespace htmlayout
