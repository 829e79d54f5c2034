#include "engineDom.h"

#include <algorithm>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define FDK_ASAN 1
#else
#define FDK_ASAN 0
#endif

#include "engineEvents.h"
#include "engineUtf.h"
#include "invariant.h"
#include "nativeWindows.h"

namespace engine {

namespace {

std::mutex& sharedLock() {
    static std::mutex m;
    return m;
}

// Elements live in slabs of slots that are never given back: a stale handle is refused by its slot's
// mark instead of followed, and making or freeing an element costs no search of a shared set. A freed
// slot waits behind every other free one before it is used again, so that a handle kept past its
// element is refused for as long as possible rather than taken for a newer element.
struct elementSlot {
    alignas(element) unsigned char bytes[sizeof(element)];
};

// A slab fills this many bytes and starts at a multiple of them, so the slab of an element the engine
// made is found from its address.
constexpr size_t slabAlignment = 128 * 1024;
constexpr size_t slotsPerSlab = slabAlignment / (sizeof(elementSlot) + 1);

struct elementSlab {
    elementSlot slots[slotsPerSlab];
    bool live[slotsPerSlab] = {};
};
static_assert(sizeof(elementSlab) <= slabAlignment);

struct elementPool {
    std::map<uintptr_t, elementSlab*> slabs; // by the address of their first slot
    std::deque<elementSlot*> freeSlots;      // the longest free first

    void* take() {
        if (freeSlots.empty()) {
            auto* slab = new (std::align_val_t(slabAlignment)) elementSlab;
            slabs[reinterpret_cast<uintptr_t>(slab->slots)] = slab;
            for (elementSlot& s : slab->slots)
                freeSlots.push_back(&s);
        }
        elementSlot* s = freeSlots.front();
        freeSlots.pop_front();
        // The slot handed out a few elements later has waited long and is cold: it is asked for now.
        constexpr size_t ahead = 8;
        if (freeSlots.size() > ahead) {
            const unsigned char* next = freeSlots[ahead]->bytes;
            for (size_t line = 0; line < sizeof(elementSlot); line += 64)
                __builtin_prefetch(next + line, 1);
        }
        unpoison(s);
        *liveMark(s) = true;
        return s;
    }
    void give(void* p) {
        markDead(p);
        takeBack(p);
    }
    // A slot whose element is being destroyed: refused as a handle from now on, taken back after.
    static void markDead(void* p) { *liveMark(p) = false; }
    void takeBack(void* p) {
        auto* s = static_cast<elementSlot*>(p);
        poison(s);
        freeSlots.push_back(s);
    }
    // The live mark of a slot the pool handed out.
    static bool* liveMark(const void* slot) {
        auto at = reinterpret_cast<uintptr_t>(slot);
        auto* slab = reinterpret_cast<elementSlab*>(at & ~uintptr_t(slabAlignment - 1));
        return &slab->live[(at - reinterpret_cast<uintptr_t>(slab->slots)) / sizeof(elementSlot)];
    }
    // The live mark of the slot at p, or null when p is no slot's start.
    bool* mark(const void* p) {
        auto at = reinterpret_cast<uintptr_t>(p);
        auto it = slabs.upper_bound(at);
        if (it == slabs.begin()) return nullptr;
        --it;
        size_t offset = at - it->first;
        if (offset >= sizeof(elementSlab::slots) || offset % sizeof(elementSlot) != 0) return nullptr;
        return &it->second->live[offset / sizeof(elementSlot)];
    }
    template <class F> void forEachLive(F&& fn) {
        for (auto& [base, slab] : slabs)
            for (size_t i = 0; i < slotsPerSlab; ++i)
                if (slab->live[i]) fn(reinterpret_cast<element*>(&slab->slots[i]));
    }
    // A freed slot is poisoned for the address sanitizer, so that a use after free is still caught.
    static void poison([[maybe_unused]] elementSlot* s) {
#if FDK_ASAN
        ASAN_POISON_MEMORY_REGION(s, sizeof *s);
#endif
    }
    static void unpoison([[maybe_unused]] elementSlot* s) {
#if FDK_ASAN
        ASAN_UNPOISON_MEMORY_REGION(s, sizeof *s);
#endif
    }
};

elementPool& pool() {
    static auto* p = new elementPool();
    return *p;
}

std::map<HWND, document*>& documents() {
    static auto* m = new std::map<HWND, document*>();
    return *m;
}

std::set<HWND>& changedWindows() {
    static auto* s = new std::set<HWND>();
    return *s;
}

std::atomic<uint64_t> nextUid{1};

void freeTree(element* e);

// Unreferenced detached elements of this thread, freed at the next safe point.
struct garbageList {
    std::vector<element*> items;
    // The lists of the thread's last freeTree, handed to the next with their room: a list of a
    // thousand entries is freed tree by tree, and lists of their own would be grown anew for each.
    std::vector<element*> spareDoomed, sparePending;
    ~garbageList() {
        // The thread ends: nothing of it can still hold a plain handle.
        while (!items.empty()) {
            std::vector<element*> now;
            now.swap(items);
            for (element* e : now)
                if (isLive(e) && e->refs.load() == 0 && !e->parent) freeTree(e);
        }
    }
};

garbageList& garbage() {
    thread_local garbageList g;
    return g;
}

bool isDocumentRoot(const element* e) {
    return e->owner && e->owner->root == e;
}

void maybeGarbage(element* e) {
    if (e->refs.load() == 0 && !e->parent && !isDocumentRoot(e)) garbage().items.push_back(e);
}

// A tree is long cold by the time it is freed. Its memory is asked for ahead of its use, so that the
// misses overlap instead of following one another down the tree.
void prefetchLines(const void* at, size_t bytes) {
    const char* p = static_cast<const char*>(at);
    for (size_t line = 0; line < bytes; line += 64)
        __builtin_prefetch(p + line, 1);
}

void prefetchContents(const element* e) {
    if (!e->attrs.empty()) prefetchLines(e->attrs.data(), e->attrs.size() * sizeof(attribute));
    if (e->text.size() > 7) __builtin_prefetch(e->text.data(), 1);
}

// Once the attributes are in: the values they keep on the heap.
void prefetchValues(const element* e) {
    for (const attribute& a : e->attrs)
        if (a.value.size() > 7) __builtin_prefetch(a.value.data(), 1);
}

// Tells every behaviour of the tree of its detach, from the root down in document order, and unlinks
// the tree; then destroys its elements in the same order. A child that is still referenced is left,
// detached.
void freeTree(element* root) {
    garbageList& lists = garbage();
    std::vector<element*> doomed, pending;
    doomed.swap(lists.spareDoomed);
    pending.swap(lists.sparePending);
    pending.push_back(root); // the next to visit last
    while (!pending.empty()) {
        element* e = pending.back();
        pending.pop_back();
        if (e != root) {
            e->parent = nullptr;
            if (e->refs.load() != 0) continue;
        }
        detachAllHandlers(e);
        doomed.push_back(e);
        for (element* k : e->nodes)
            prefetchLines(k, sizeof(element));
        pending.insert(pending.end(), e->nodes.rbegin(), e->nodes.rend());
        e->nodes.clear();
    }
    // The pool's lock is taken once for the tree rather than once for each of its elements.
    {
        std::lock_guard<std::mutex> g(sharedLock());
        for (element* e : doomed)
            elementPool::markDead(e);
    }
    constexpr size_t ahead = 4;
    for (size_t i = 0; i < doomed.size() && i < 2 * ahead; ++i)
        prefetchContents(doomed[i]);
    for (size_t i = 0; i < doomed.size() && i < ahead; ++i)
        prefetchValues(doomed[i]);
    for (size_t i = 0; i < doomed.size(); ++i) {
        if (i + 2 * ahead < doomed.size()) prefetchContents(doomed[i + 2 * ahead]);
        if (i + ahead < doomed.size()) prefetchValues(doomed[i + ahead]);
        doomed[i]->~element();
    }
    {
        std::lock_guard<std::mutex> g(sharedLock());
        for (element* e : doomed)
            pool().takeBack(e);
    }
    doomed.clear();
    doomed.swap(lists.spareDoomed);
    pending.swap(lists.sparePending);
}

} // namespace

element::element(std::string tagName) : uid(nextUid++), tag(std::move(tagName)) {}

element::~element() = default;

void nodeList::reserve(size_t n) {
    if (n <= capacity_) return;
    auto* grown = new element*[n];
    std::copy(begin(), end(), grown);
    if (data_ != inline_) delete[] data_;
    data_ = grown;
    capacity_ = uint32_t(n);
}

nodeList::iterator nodeList::insert(const_iterator at, element* e) {
    size_t i = size_t(at - data_);
    if (size_ == capacity_) reserve(size_t(capacity_) * 2);
    std::copy_backward(data_ + i, data_ + size_, data_ + size_ + 1);
    data_[i] = e;
    ++size_;
    return data_ + i;
}

nodeList::iterator nodeList::erase(const_iterator at) {
    size_t i = size_t(at - data_);
    std::copy(data_ + i + 1, data_ + size_, data_ + i);
    --size_;
    return data_ + i;
}

elementExtras& element::extra() {
    if (!extras_) extras_ = std::make_unique<elementExtras>();
    return *extras_;
}

const elementExtras& element::peek() const {
    static const elementExtras none;
    return extras_ ? *extras_ : none;
}

void* element::operator new(size_t) {
    std::lock_guard<std::mutex> g(sharedLock());
    return pool().take();
}

void element::operator delete(void* p) {
    if (!p) return;
    std::lock_guard<std::mutex> g(sharedLock());
    pool().give(p);
}

element* newElement(std::string_view tag) {
    return new element(lowerAscii(tag));
}

element* newText(std::u16string_view text) {
    element* t = new element(std::string());
    t->text = text;
    return t;
}

bool isLive(const element* e) {
    if (!e) return false;
    std::lock_guard<std::mutex> g(sharedLock());
    const bool* live = pool().mark(e);
    return live && *live;
}

void useElement(element* e) {
    e->refs.fetch_add(1);
}

void unuseElement(element* e) {
    int before = e->refs.load();
    while (before > 0 && !e->refs.compare_exchange_weak(before, before - 1)) {}
    FDK_INVARIANT(before > 0, "element handle released more often than it was kept");
    if (before == 1) maybeGarbage(e);
}

int& dispatchDepth() {
    thread_local int depth = 0;
    return depth;
}

void collectGarbage() {
    if (dispatchDepth() != 0) return;
    auto& g = garbage();
    ++dispatchDepth(); // behaviours told of their detach must not start another collection
    while (!g.items.empty()) {
        std::vector<element*> now;
        now.swap(g.items);
        for (element* e : now)
            if (isLive(e) && e->refs.load() == 0 && !e->parent && !isDocumentRoot(e)) freeTree(e);
    }
    --dispatchDepth();
}

// ---- attributes ----

static attribute* findAttr(element* e, std::string_view name) {
    for (auto& a : e->attrs)
        if (equalNoCase(a.name, name)) return &a;
    return nullptr;
}

const std::u16string* getAttr(const element* e, std::string_view name) {
    for (auto& a : e->attrs)
        if (equalNoCase(a.name, name)) return &a.value;
    return nullptr;
}

bool hasAttr(const element* e, std::string_view name) {
    return getAttr(e, name) != nullptr;
}

void setAttr(element* e, std::string_view name, std::u16string_view value) {
    if (attribute* a = findAttr(e, name))
        a->value = value;
    else
        e->attrs.push_back({std::string(name), std::u16string(value)});
    markChanged(e);
}

void removeAttr(element* e, std::string_view name) {
    for (size_t i = 0; i < e->attrs.size(); ++i)
        if (equalNoCase(e->attrs[i].name, name)) {
            e->attrs.erase(e->attrs.begin() + long(i));
            markChanged(e);
            return;
        }
}

std::u16string attrOr(const element* e, std::string_view name, std::u16string_view fallback) {
    const std::u16string* v = getAttr(e, name);
    return v ? *v : std::u16string(fallback);
}

bool attrIs(const element* e, std::string_view name, std::u16string_view value) {
    const std::u16string* v = getAttr(e, name);
    return v && *v == value;
}

static bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

bool hasClass(const element* e, std::u16string_view cls) {
    const std::u16string* v = getAttr(e, "class");
    if (!v || cls.empty()) return false;
    size_t i = 0, n = v->size();
    while (i < n) {
        while (i < n && isBlank((*v)[i]))
            ++i;
        size_t s = i;
        while (i < n && !isBlank((*v)[i]))
            ++i;
        if (i > s && std::u16string_view(*v).substr(s, i - s) == cls) return true;
    }
    return false;
}

bool isTag(const element* e, std::string_view tag) {
    return e && !e->isText() && e->tag == tag;
}

std::u16string typeAttr(const element* e) {
    std::u16string t = attrOr(e, "type");
    for (char16_t& c : t)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return t;
}

// ---- tree ----

std::vector<element*> childElements(const element* e) {
    std::vector<element*> out;
    for (element* n : e->nodes)
        if (!n->isText()) out.push_back(n);
    return out;
}

size_t childCount(const element* e) {
    size_t c = 0;
    for (element* n : e->nodes)
        c += !n->isText();
    return c;
}

element* nthChild(const element* e, size_t n) {
    for (element* k : e->nodes)
        if (!k->isText() && n-- == 0) return k;
    return nullptr;
}

size_t elementIndex(const element* e) {
    if (!e->parent) return 0;
    size_t i = 0;
    for (element* k : e->parent->nodes) {
        if (k == e) return i;
        i += !k->isText();
    }
    return 0;
}

bool isAncestorOrSelf(const element* ancestor, const element* e) {
    for (; e; e = e->parent)
        if (e == ancestor) return true;
    return false;
}

element* topOf(element* e) {
    while (e && e->parent)
        e = e->parent;
    return e;
}

element* childHolding(element* container, element* e) {
    for (; e && e->parent; e = e->parent)
        if (e->parent == container) return e;
    return nullptr;
}

document* docOf(const element* e) {
    const element* top = e;
    while (top && top->parent)
        top = top->parent;
    if (top && top->owner && top->owner->root == top) return top->owner;
    return nullptr;
}

void appendNode(element* parent, element* node) {
    insertNode(parent, parent->nodes.size(), node);
}

void insertNode(element* parent, size_t nodeIndex, element* node) {
    // Inside its own subtree a node would make a loop that no walk up or down the tree ends. Only a node
    // with children can hold the parent; the parser's new nodes have none yet.
    bool intoItself = node == parent || (!node->nodes.empty() && isAncestorOrSelf(node, parent));
    FDK_INVARIANT(!intoItself, "a node inserted into its own subtree");
    if (intoItself) return;
    if (node->parent) removeNode(node);
    if (nodeIndex > parent->nodes.size()) nodeIndex = parent->nodes.size();
    parent->nodes.insert(parent->nodes.begin() + long(nodeIndex), node);
    node->parent = parent;
    markChanged(parent);
}

void removeNode(element* node) {
    element* p = node->parent;
    if (!p) return;
    size_t held = p->nodes.size();
    markChanged(p);
    // From the end: content is cleared from its last node on.
    auto at = std::find(p->nodes.rbegin(), p->nodes.rend(), node);
    if (at != p->nodes.rend()) p->nodes.erase(std::next(at).base());
    node->parent = nullptr;
    maybeGarbage(node);
    // A parent link its parent does not list leaves a stale child there, or the node kept by nobody.
    FDK_INVARIANT(p->nodes.size() + 1 == held, "a node's parent does not hold it");
}

void removeAllNodes(element* parent) {
    if (parent->nodes.empty()) return;
    markChanged(parent);
    for (auto node = parent->nodes.rbegin(); node != parent->nodes.rend(); ++node) {
        (*node)->parent = nullptr;
        maybeGarbage(*node);
    }
    parent->nodes.clear();
}

size_t nodeIndexForElementIndex(const element* parent, size_t index) {
    size_t seen = 0;
    for (size_t i = 0; i < parent->nodes.size(); ++i) {
        if (parent->nodes[i]->isText()) continue;
        if (seen == index) return i;
        ++seen;
    }
    return parent->nodes.size();
}

element* cloneTree(const element* e) {
    element* c = e->isText() ? newText(e->text) : newElement(e->tag);
    c->attrs = e->attrs;
    c->state = e->state & ~(STATE_FOCUS | STATE_POPUP | STATE_HOVER | STATE_ACTIVE);
    if (!e->peek().runtimeStyles.empty()) c->extra().runtimeStyles = e->peek().runtimeStyles;
    c->value = e->value;
    c->owner = e->owner;
    for (element* k : e->nodes) {
        element* kc = cloneTree(k);
        c->nodes.push_back(kc);
        kc->parent = c;
    }
    return c;
}

// ---- text ----

bool isEditBox(const element* e) {
    if (isTag(e, "plaintext") || isTag(e, "textarea")) return true;
    if (!isTag(e, "input")) return false;
    std::u16string t = typeAttr(e);
    return t.empty() || t == u"text" || t == u"password" || t == u"number" || t == u"search" ||
           t == u"email" || t == u"url" || t == u"tel";
}

std::u16string rawText(const element* e) {
    if (e->isText()) return e->text;
    std::u16string out;
    for (element* k : e->nodes)
        out += rawText(k);
    return out;
}

namespace {
// Builds the shown text: runs of blanks fold into one, a br is a line break, the ends are trimmed.
struct textFolder {
    std::u16string out;
    bool blank = false;
    void add(std::u16string_view t) {
        for (char16_t c : t) {
            if (isBlank(c)) {
                blank = true;
                continue;
            }
            if (blank && !out.empty() && out.back() != u'\n') out += u' ';
            blank = false;
            out += c;
        }
    }
    void lineBreak() {
        out += u'\n';
        blank = false;
    }
    void walk(const element* e) {
        if (e->isText()) return add(e->text);
        if (e->tag == "br") return lineBreak();
        if (e->tag == "input") return; // a field's value is not part of its container's text
        for (element* k : e->nodes)
            walk(k);
    }
};
} // namespace

std::u16string innerText(const element* e) {
    if (isTag(e, "input")) return e->value;
    if (isTag(e, "plaintext") || isTag(e, "textarea") || isTag(e, "pre")) return rawText(e);
    textFolder f;
    f.walk(e);
    return f.out;
}

// ---- states ----

bool isDisabled(const element* e) {
    for (; e; e = e->parent)
        if (e->state & STATE_DISABLED) return true;
    return false;
}

UINT effectiveState(const element* e) {
    UINT s = e->state;
    if (isDisabled(e)) s |= STATE_DISABLED;
    return s;
}

void setState(element* e, UINT set, UINT clear) {
    UINT s = (e->state | set) & ~clear;
    if (s != e->state) {
        e->state = s;
        markChanged(e);
    }
}

// ---- documents ----

document* findDocument(HWND hwnd) {
    std::lock_guard<std::mutex> g(sharedLock());
    auto it = documents().find(hwnd);
    return it == documents().end() ? nullptr : it->second;
}

document* documentFor(HWND hwnd) {
    if (!hwnd) return nullptr;
    std::lock_guard<std::mutex> g(sharedLock());
    document*& d = documents()[hwnd];
    if (!d) {
        d = new document();
        d->hwnd = hwnd;
    }
    return d;
}

void destroyDocument(HWND hwnd) {
    document* d = nullptr;
    {
        std::lock_guard<std::mutex> g(sharedLock());
        auto it = documents().find(hwnd);
        if (it == documents().end()) return;
        d = it->second;
        documents().erase(it);
        changedWindows().erase(hwnd);
    }
    d->view.reset(); // lets go of the elements it noted
    for (auto& p : d->posted) {
        unuseElement(p.target);
        if (p.source) unuseElement(p.source);
    }
    for (auto& p : d->popups) {
        unuseElement(p.popup);
        unuseElement(p.owner);
    }
    forgetControls(d);
    element* root = d->root;
    d->root = nullptr;
    // Elements the program still holds outlive the document; they no longer point at it.
    {
        std::lock_guard<std::mutex> g(sharedLock());
        pool().forEachLive([d](element* e) {
            if (e->owner == d) e->owner = nullptr;
        });
    }
    delete d;
    if (root) {
        root->owner = nullptr;
        unuseElement(root);
    }
    collectGarbage();
}

namespace {
std::atomic<void (*)()> changedHook{nullptr};
}

void setChangedHook(void (*hook)()) {
    changedHook = hook;
}

void markDocumentChanged(document* d) {
    if (!d) return;
    bool joined;
    {
        std::lock_guard<std::mutex> g(sharedLock());
        joined = changedWindows().insert(d->hwnd).second;
    }
    if (joined)
        if (auto hook = changedHook.load()) hook();
    controlsMayHaveMoved(d);
}

void scrollIntoView(element* e) {
    if (document* d = docOf(e)) {
        d->scrolledIntoView.push_back(e->uid);
        markDocumentChanged(d);
    }
}

void markChanged(const element* e) {
    if (document* d = docOf(e)) {
        if (d->view) noteViewChange(d, const_cast<element*>(e));
        markDocumentChanged(d);
    }
}

std::vector<HWND> takeChangedWindows() {
    std::lock_guard<std::mutex> g(sharedLock());
    std::vector<HWND> out(changedWindows().begin(), changedWindows().end());
    changedWindows().clear();
    return out;
}

} // namespace engine
