// The document as a front-end gets it: whole once, then only the changes by element id. A model
// front-end in the test applies every update as the browser page does, and after each round must hold
// exactly the tree a fresh snapshot gives.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

#include "engineDom.h"
#include "enginetest.h"
#include "queuedInput.h"
#include "utf.h"
#include "viewChanges.h"

namespace {

using engine::viewChange;
using engine::viewNode;
using engine::viewUpdate;

// The front-end's copy: nodes by id, each with its children's ids.
struct model {
    struct item {
        viewNode data; // kids left empty
        std::vector<uint64_t> kids;
        uint64_t parent = 0;
    };
    std::map<uint64_t, item> nodes;
    uint64_t root = 0;

    void add(const viewNode& n, uint64_t parent) {
        ASSERT_EQ(0u, nodes.count(n.id)) << "node " << n.id << " held twice";
        item& it = nodes[n.id];
        it.data = n;
        it.data.kids.clear();
        it.parent = parent;
        for (auto& k : n.kids) {
            it.kids.push_back(k.id);
            add(k, n.id);
        }
    }
    void drop(uint64_t id) {
        auto it = nodes.find(id);
        ASSERT_NE(nodes.end(), it) << "removing unknown " << id;
        std::vector<uint64_t> kids = it->second.kids;
        uint64_t parent = it->second.parent;
        nodes.erase(it);
        if (nodes.count(parent)) {
            auto& pk = nodes[parent].kids;
            pk.erase(std::remove(pk.begin(), pk.end(), id), pk.end());
        }
        for (uint64_t k : kids)
            drop(k);
    }
    void apply(const viewUpdate& u) {
        if (u.whole) {
            nodes.clear();
            root = u.tree.id;
            add(u.tree, 0);
        }
        for (const viewChange& c : u.changes) {
            switch (c.what) {
            case viewChange::kind::remove:
                drop(c.id);
                break;
            case viewChange::kind::insert: {
                ASSERT_TRUE(nodes.count(c.id)) << "insert into unknown " << c.id;
                uint64_t id = c.node.id;
                if (c.moved) {
                    ASSERT_TRUE(nodes.count(id));
                    ASSERT_EQ(c.id, nodes[id].parent) << "moves stay within their parent";
                    auto& pk = nodes[c.id].kids;
                    pk.erase(std::remove(pk.begin(), pk.end(), id), pk.end());
                } else {
                    add(c.node, c.id);
                }
                auto& pk = nodes[c.id].kids;
                ASSERT_LE(c.index, pk.size());
                pk.insert(pk.begin() + long(c.index), id);
                break;
            }
            case viewChange::kind::attribute: {
                auto& attrs = nodes.at(c.id).data.attrs;
                auto it =
                    std::find_if(attrs.begin(), attrs.end(), [&](auto& a) { return a.first == c.name; });
                if (!c.present) {
                    ASSERT_NE(attrs.end(), it);
                    attrs.erase(it);
                } else if (it != attrs.end()) {
                    it->second = c.value;
                } else {
                    attrs.emplace_back(c.name, c.value);
                }
                break;
            }
            case viewChange::kind::state:
                nodes.at(c.id).data.state = c.bits;
                break;
            case viewChange::kind::style:
                nodes.at(c.id).data.style = c.value;
                break;
            case viewChange::kind::text:
                nodes.at(c.id).data.text = c.value;
                break;
            case viewChange::kind::value: {
                // A password's text never comes: the front-end keeps what it typed, less what it is
                // told the field did not keep, and a snapshot shows it none.
                viewNode& n = nodes.at(c.id).data;
                bool password =
                    std::find(n.attrs.begin(), n.attrs.end(),
                              std::pair<std::string, std::u16string>("type", u"password")) != n.attrs.end();
                if (!password) n.value = c.value;
                break;
            }
            }
        }
    }
    // The tree as text, attributes in a fixed order, for comparing with a snapshot.
    std::string dump(uint64_t id) {
        const item& it = nodes.at(id);
        return dumpNode(it.data, [&](std::string& out) {
            for (uint64_t k : it.kids)
                out += dump(k);
        });
    }
    static std::string dumpNode(const viewNode& n, const std::function<void(std::string&)>& kids) {
        std::string out = std::to_string(n.id) + ":" +
                          (n.tag.empty() ? "\"" + platform::utf16ToUtf8(n.text) + "\"" : n.tag);
        auto attrs = n.attrs;
        std::sort(attrs.begin(), attrs.end());
        for (auto& a : attrs)
            out += " " + a.first + "=" + platform::utf16ToUtf8(a.second);
        if (!n.style.empty()) out += " style=" + platform::utf16ToUtf8(n.style);
        if (n.state) out += " state=" + std::to_string(n.state);
        if (n.hasValue) out += " value=" + platform::utf16ToUtf8(n.value);
        out += "(";
        kids(out);
        return out + ")";
    }
    static std::string dumpTree(const viewNode& n) {
        return dumpNode(n, [&](std::string& out) {
            for (auto& k : n.kids)
                out += dumpTree(k);
        });
    }
};

class ViewChanges : public enginetest::page {
  protected:
    viewUpdate take() {
        viewUpdate u;
        EXPECT_TRUE(engine::takeViewUpdate(hwnd(), u));
        front.apply(u);
        viewUpdate snap;
        EXPECT_TRUE(engine::viewSnapshot(hwnd(), snap));
        EXPECT_EQ(model::dumpTree(snap.tree), front.dump(front.root));
        return u;
    }
    static uint64_t uid(HELEMENT he) {
        uint64_t id = 0;
        HTMLayoutGetElementUID(he, &id);
        return id;
    }
    void html(HELEMENT he, const std::string& markup, UINT where) {
        HTMLayoutSetElementHtml(he, reinterpret_cast<const uint8_t*>(markup.data()), UINT(markup.size()),
                                where);
    }
    model front;
};

const char kList[] = "<html><head><style>li { color: red }</style></head><body>"
                     "<widget type=select id=list>"
                     "<option id=a current>A</option><option id=b>B</option><option id=c>C</option></widget>"
                     "<input type=text id=name value=Terminal><input type=password id=secret value=hunter2>"
                     "<plaintext id=text>line 1\nline 2</plaintext>"
                     "<ul id=ul><li>one</li><li>two</li></ul></body></html>";

TEST_F(ViewChanges, WholeOnceThenOnlyWhatChanged) {
    load(kList);
    viewUpdate first = take();
    ASSERT_TRUE(first.whole);
    EXPECT_EQ(uid(root()), first.tree.id);
    EXPECT_TRUE(first.sheetChanged);
    EXPECT_NE(std::u16string::npos, first.sheet.find(u"li { color: red }"));
    std::string all = model::dumpTree(first.tree);
    EXPECT_EQ(std::string::npos, all.find("hunter2")) << "a password never goes out";
    EXPECT_NE(std::string::npos, all.find("value=Terminal"));
    EXPECT_NE(std::string::npos, all.find("value=line 1\nline 2"));
    EXPECT_TRUE(take().empty());

    // Choosing an option changes the states of two options (and the list's focus), nothing else.
    ASSERT_TRUE(engine::click(find("option#b")));
    viewUpdate click = take();
    EXPECT_FALSE(click.whole);
    EXPECT_FALSE(click.sheetChanged);
    ASSERT_FALSE(click.changes.empty());
    for (auto& c : click.changes) {
        EXPECT_EQ(viewChange::kind::state, c.what);
        EXPECT_TRUE(c.id == uid(find("option#a")) || c.id == uid(find("option#b")) ||
                    c.id == uid(find("#list")));
    }

    // Typing into the password field changes its state at most: its value stays home.
    ASSERT_TRUE(engine::typeText(find("#secret"), std::string_view("x")));
    for (auto& c : take().changes)
        EXPECT_NE(viewChange::kind::value, c.what);
    ASSERT_TRUE(engine::typeText(find("#name"), std::string_view("1")));
    viewUpdate typed = take();
    bool valueSent = false;
    for (auto& c : typed.changes)
        if (c.what == viewChange::kind::value) {
            EXPECT_EQ(uid(find("#name")), c.id);
            EXPECT_EQ(u"Terminal1", c.value);
            valueSent = true;
        }
    EXPECT_TRUE(valueSent);

    // A new page is whole again.
    load("<html><body><p>new</p></body></html>");
    EXPECT_TRUE(take().whole);
}

TEST_F(ViewChanges, StructuralChangesReplayToTheSameTree) {
    load(kList);
    take();
    HELEMENT ul = find("#ul");
    html(ul, "<li id=three class=x>three <b>bold</b></li>", SIH_APPEND_AFTER_LAST);
    viewUpdate added = take();
    ASSERT_EQ(1u, added.changes.size());
    EXPECT_EQ(viewChange::kind::insert, added.changes[0].what);
    EXPECT_EQ(uid(ul), added.changes[0].id);

    HTMLayoutSetAttributeByName(find("#three"), "class", u"y");
    HTMLayoutSetAttributeByName(find("#three"), "title", u"hint");
    HTMLayoutSetStyleAttribute(find("#three"), "display", u"none");
    take();
    HTMLayoutSetAttributeByName(find("#three"), "title", nullptr);
    HTMLayoutSetElementState(find("#three"), STATE_CHECKED, 0, true);
    take();

    // Sorting the list moves nodes the front-end holds; nothing is sent whole.
    HTMLayoutSortElements(
        ul, 0, 3,
        [](HELEMENT a, HELEMENT b, void*) { return -enginetest::text(a).compare(enginetest::text(b)); },
        nullptr);
    viewUpdate sorted = take();
    for (auto& c : sorted.changes) {
        EXPECT_EQ(viewChange::kind::insert, c.what);
        EXPECT_TRUE(c.moved);
    }

    // Moving an element to another parent, removing one, replacing content, a new text.
    HTMLayoutInsertElement(find("#three"), find("body"), 0);
    HTMLayoutDeleteElement(find("option#c"));
    html(find("#list"), "<option id=d>D</option>", SIH_INSERT_AT_START);
    HTMLayoutSetElementInnerText16(find("option#a"), u"Alpha", 5);
    HTMLayoutSetElementInnerText16(find("#text"), u"changed", 7);
    take();
    html(find("body"), "<div id=wrap><p>x</p></div>", SIH_REPLACE_CONTENT);
    take();
    html(find("head > style"), "p { color: blue }", SIH_REPLACE_CONTENT);
    EXPECT_TRUE(take().sheetChanged);
}

// A front-end that typed into a field shows what it typed. Where the field keeps other text (its filter,
// its length), the field's value goes back to it; where the field took it all, nothing goes out. A
// password's text never does: the front-end learns which of the characters it typed the field kept, and
// nothing where the program put in text of its own.
TEST_F(ViewChanges, AValueTheFieldDidNotTakeAsTypedGoesBackToTheFrontEnd) {
    load("<html><body><input type=text id=ip filter=\"0~9.\" maxlength=10 value=\"10.77.0.7\">"
         "<input type=password id=secret filter=\"0~9\" value=\"1\"></body></html>");
    take();
    struct {
        const char* field;
        const char* typed;
        const char16_t* back; // null: no value goes out
    } cases[] = {
        {"#ip", "10.77.0.70xy", u"10.77.0.70"},
        {"#ip", "10.77.0.7012", u"10.77.0.70"},
        {"#ip", "10.77.0.1", nullptr},
        {"#secret", "1x", u"10"},
        {"#secret", "12", nullptr},
        // For what the front-end held before ("12"), then for what it typed.
        {"#secret", "a3b4", u"000101"},
        // Refused whole: the field holds what it did ("34").
        {"#secret", "x", u"110"},
    };
    for (auto& c : cases) {
        uint64_t id = uid(find(c.field));
        ASSERT_TRUE(engine::queued::replaceText(hwnd(), id, c.typed)) << c.typed;
        if (std::string(c.field) != "#secret") front.nodes.at(id).data.value = platform::utf8ToUtf16(c.typed);
        std::vector<std::u16string> back;
        for (auto& change : take().changes)
            if (change.what == viewChange::kind::value) back.push_back(change.value);
        EXPECT_EQ(c.back ? std::vector<std::u16string>{c.back} : std::vector<std::u16string>{}, back) << c.typed;
    }
    ASSERT_TRUE(engine::queued::replaceText(hwnd(), uid(find("#secret")), "12"));
    take();
    HTMLayoutSetElementInnerText16(find("#secret"), u"99", 2);
    for (auto& change : take().changes)
        EXPECT_NE(viewChange::kind::value, change.what) << platform::utf16ToUtf8(change.value);
}

// The page holds every node once. A node that left its parent without the parent being noted (a fault
// of the engine's moves) must not be sent whole again while the page still holds it: test builds stop,
// a release build takes it from its old place first.
TEST_F(ViewChanges, ANodeThePageHoldsIsNeverSentWholeAgain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    load(kList);
    take();
    HELEMENT b = find("option#b");
    HELEMENT list = b->parent;
    list->nodes.erase(std::find(list->nodes.begin(), list->nodes.end(), b)); // unnoted
    b->parent = nullptr;
    engine::appendNode(find("#ul"), b);
#ifdef FDK_FATAL_INVARIANTS
    EXPECT_DEATH(
        {
            viewUpdate u;
            engine::takeViewUpdate(hwnd(), u);
        },
        "a node the page holds sent to it again whole");
#else
    take(); // the model refuses a node held twice and must match a fresh snapshot
#endif
}

// Random edits of a small page, taken in rounds of a few: the replayed front-end always matches.
TEST_F(ViewChanges, RandomEditsReplay) {
    load("<html><body><div id=r0><p>a</p><p>b</p></div><div id=r1><span>c</span></div></body></html>");
    take();
    std::mt19937 rng(11);
    int made = 0;
    for (int round = 0; round < 150; ++round) {
        int edits = 1 + int(rng() % 4);
        for (int i = 0; i < edits; ++i) {
            std::vector<HELEMENT> all = findAll("body *");
            all.push_back(find("body"));
            HELEMENT a = all[rng() % all.size()];
            HELEMENT b = all[rng() % all.size()];
            switch (rng() % 7) {
            case 0:
                html(a, "<i id=n" + std::to_string(made++) + ">t<u>u</u></i>", SIH_APPEND_AFTER_LAST);
                break;
            case 1:
                if (a != find("body")) HTMLayoutDeleteElement(a);
                break;
            case 2:
                HTMLayoutInsertElement(a, b, UINT(rng() % 3)); // refused when b is inside a
                break;
            case 3:
                HTMLayoutSetAttributeByName(a, "k", rng() % 2 ? u"v" : nullptr);
                break;
            case 4:
                HTMLayoutSetElementState(a, rng() % 2 ? STATE_CHECKED : 0, rng() % 2 ? 0 : STATE_CHECKED,
                                         true);
                break;
            case 5:
                HTMLayoutSwapElements(a, b);
                break;
            case 6: {
                UINT n = 0;
                HTMLayoutGetChildrenCount(a, &n);
                HTMLayoutSortElements(
                    a, 0, n,
                    [](HELEMENT x, HELEMENT y, void*) {
                        uint64_t ix = 0, iy = 0;
                        HTMLayoutGetElementUID(x, &ix);
                        HTMLayoutGetElementUID(y, &iy);
                        return ix > iy ? -1 : ix < iy ? 1 : 0;
                    },
                    nullptr);
                break;
            }
            }
        }
        take();
        if (HasFailure()) break;
    }
}

} // namespace
