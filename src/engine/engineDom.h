// The engine's document model: elements and text nodes, their counted handles, and one document per
// window. A document belongs to the thread that works with its window; only the table of documents
// and the set of live elements are shared, under one lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cssStyle.h"
#include "engineTypes.h"

namespace engine {

struct document;
struct viewTracker; // viewChanges.cpp

struct attribute {
    std::string name; // as written; compared ignoring ASCII case
    std::u16string value;
};

struct handlerEntry {
    ElementEventProc proc = nullptr;
    void* tag = nullptr;
    UINT subscription = HANDLE_ALL;
};

struct scrollbarValue {
    int value = 0, min = 0, max = 0, page = 0, step = 1;
};

// What few elements need: event handlers and behaviours, styles the program set, a native window, a
// scrollbar's value, a measured box, the buffers behind pointers the API hands out, an edit box's
// selection and undo.
struct elementExtras {
    std::vector<handlerEntry> handlers;
    std::vector<std::pair<std::string, std::u16string>> runtimeStyles;
    std::vector<std::string> attachedBehaviors; // names already asked for through attach-behavior
    scrollbarValue scroll;
    HWND controlWindow = nullptr;
    bool controlCreated = false;
    bool controlPlaced = false; // the window was put on controlBox and shown or hidden (controlShown)
    bool controlShown = false;
    rect controlBox;
    rect box;
    bool hasBox = false;
    std::string scratchUtf8;
    std::u16string scratchStyle;
    // An edit box's selection and the value an undo brings back.
    size_t selStart = 0, selEnd = 0;
    std::u16string undoValue;
};

// The children of an element. Most elements of a page have one or two, which are kept in place: only
// an element with more needs a block of its own for them.
class nodeList {
  public:
    using iterator = element**;
    using const_iterator = element* const*;

    nodeList() = default;
    nodeList(const nodeList&) = delete;
    nodeList& operator=(const nodeList&) = delete;
    ~nodeList() {
        if (data_ != inline_) delete[] data_;
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    element*& operator[](size_t i) { return data_[i]; }
    element* const& operator[](size_t i) const { return data_[i]; }
    element*& front() { return data_[0]; }
    element* const& front() const { return data_[0]; }
    element*& back() { return data_[size_ - 1]; }
    element* const& back() const { return data_[size_ - 1]; }
    iterator begin() { return data_; }
    iterator end() { return data_ + size_; }
    const_iterator begin() const { return data_; }
    const_iterator end() const { return data_ + size_; }
    std::reverse_iterator<iterator> rbegin() { return std::reverse_iterator<iterator>(end()); }
    std::reverse_iterator<iterator> rend() { return std::reverse_iterator<iterator>(begin()); }
    std::reverse_iterator<const_iterator> rbegin() const {
        return std::reverse_iterator<const_iterator>(end());
    }
    std::reverse_iterator<const_iterator> rend() const {
        return std::reverse_iterator<const_iterator>(begin());
    }

    void reserve(size_t n);
    void push_back(element* e) { insert(end(), e); }
    iterator insert(const_iterator at, element* e);
    iterator erase(const_iterator at);
    void clear() { size_ = 0; }

  private:
    static constexpr uint32_t inPlace = 2;
    element** data_ = inline_;
    uint32_t size_ = 0;
    uint32_t capacity_ = inPlace;
    element* inline_[inPlace] = {};
};

struct element {
    explicit element(std::string tagName);
    ~element();
    element(const element&) = delete;
    element& operator=(const element&) = delete;
    // Elements come from the engine's pool (engineDom.cpp).
    static void* operator new(size_t size);
    static void operator delete(void* p);

    bool isText() const { return tag.empty(); }
    // The rarely needed parts, made on first use; peek() reads them without making them. A page is
    // mostly elements that need none, and their size decides how fast a page is built and freed.
    elementExtras& extra();
    const elementExtras& peek() const;

  private:
    // What a walk over a tree reads of every element comes first, within one cache line.
    std::unique_ptr<elementExtras> extras_;

  public:
    const uint64_t uid;
    std::atomic<int> refs{0}; // handles kept by the program (and the engine while it works on it)
    UINT state = 0;
    element* parent = nullptr;
    document* owner = nullptr; // the document it was made for; null while it belongs to none
    nodeList nodes;            // children, text nodes included
    std::string tag;           // lower case; empty for a text node
    std::u16string text;       // a text node's text
    std::vector<attribute> attrs;

    std::u16string value; // an input's value
};

struct windowHandler {
    ElementEventProc proc = nullptr;
    void* tag = nullptr;
    UINT subscription = 0;
};

struct postedEvent {
    element* target = nullptr; // both kept while queued
    element* source = nullptr;
    UINT code = 0;
    UINT reason = 0;
};

struct shownPopup {
    element* popup = nullptr; // kept while open
    element* owner = nullptr; // kept while open
};

struct document {
    HWND hwnd = nullptr;
    element* root = nullptr; // kept by the document
    HTMLayoutNotifyCallback callback = nullptr;
    void* callbackParam = nullptr;
    std::vector<windowHandler> handlers;
    element* focus = nullptr; // not kept; cleared when it leaves the document
    std::deque<postedEvent> posted;
    std::vector<shownPopup> popups; // innermost last
    styleSheet sheet;               // rules of the document's own style elements
    std::map<std::u16string, std::string> resources;
    std::set<std::u16string, std::less<>> requested; // URLs already asked for since the last load
    std::map<UINT, UINT> options;
    unsigned updateCount = 0;
    std::vector<uint64_t> scrolledIntoView;
    std::u16string loadingUri;           // the URL of the load-data notification being answered
    std::vector<element*> controls;      // elements with a native window of the program's, kept
    std::vector<element*> askedControls; // elements told to the program by create-control, not kept
    bool placeWoken = false;             // the window was woken to place its native windows
    std::shared_ptr<viewTracker> view;   // what a front-end was last given, once one looked
};

// ---- elements ----
element* newElement(std::string_view tag);
element* newText(std::u16string_view text);
bool isLive(const element* e);
void useElement(element* e);
// Drops one reference; an element without references and without a parent is freed at the next
// safe point (see collectGarbage).
void unuseElement(element* e);
// Frees what is unreferenced and detached, unless an event is being dispatched on this thread.
void collectGarbage();
// Dispatch depth of this thread: garbage is collected and posted events run only at depth 0.
int& dispatchDepth();

// RAII reference for the engine's own work.
class keep {
  public:
    explicit keep(element* e) : e_(e) {
        if (e_) useElement(e_);
    }
    ~keep() {
        if (e_) unuseElement(e_);
    }
    keep(const keep&) = delete;
    keep& operator=(const keep&) = delete;

  private:
    element* e_;
};

// ---- attributes ----
const std::u16string* getAttr(const element* e, std::string_view name);
bool hasAttr(const element* e, std::string_view name);
void setAttr(element* e, std::string_view name, std::u16string_view value);
void removeAttr(element* e, std::string_view name);
std::u16string attrOr(const element* e, std::string_view name, std::u16string_view fallback = u"");
bool attrIs(const element* e, std::string_view name, std::u16string_view value);
bool hasClass(const element* e, std::u16string_view cls);
bool isTag(const element* e, std::string_view tag);
std::u16string typeAttr(const element* e); // the "type" attribute, ASCII lower case

// ---- tree ----
std::vector<element*> childElements(const element* e);
size_t childCount(const element* e);
element* nthChild(const element* e, size_t n);
size_t elementIndex(const element* e); // among the parent's element children
bool isAncestorOrSelf(const element* ancestor, const element* e);
element* topOf(element* e);
// The child of `container` that is e or holds e, or null.
element* childHolding(element* container, element* e);
// The document whose tree holds the element, or null.
document* docOf(const element* e);
// Calls fn for e and every descendant element in document order (text nodes skipped).
template <class F> void forEachElement(element* e, F&& fn) {
    if (!e || e->isText()) return;
    fn(e);
    for (size_t i = 0; i < e->nodes.size(); ++i)
        forEachElement(e->nodes[i], fn);
}
// Low-level moves without notifications; they keep the counts of references right.
void appendNode(element* parent, element* node);
void insertNode(element* parent, size_t nodeIndex, element* node);
void removeNode(element* node);
// removeNode for every node of the parent, from the last; the parent is marked changed once.
void removeAllNodes(element* parent);
// Node index at which an element placed as the index-th element child goes.
size_t nodeIndexForElementIndex(const element* parent, size_t index);
element* cloneTree(const element* e);

// ---- text ----
// The plain text: text nodes with runs of blanks folded (plaintext and pre keep theirs), a br as a
// line break; an input's text is its value.
std::u16string innerText(const element* e);
std::u16string rawText(const element* e); // text nodes as they are
bool isEditBox(const element* e);         // input of a text kind, textarea, plaintext

// ---- states ----
bool isDisabled(const element* e); // itself or an ancestor
UINT effectiveState(const element* e);
// Sets and clears state bits; the window is marked changed when they change.
void setState(element* e, UINT set, UINT clear);

// ---- documents ----
document* findDocument(HWND hwnd);
document* documentFor(HWND hwnd); // created when missing
void destroyDocument(HWND hwnd);
// Marks the window changed for the front-end; the element is noted for its view (viewChanges.h).
void markChanged(const element* e);
void noteViewChange(document* d, element* e);
void markDocumentChanged(document* d);
// Asks the front-end to scroll the element into view (engine::scrolledIntoView takes the requests).
void scrollIntoView(element* e);
std::vector<HWND> takeChangedWindows();
void setChangedHook(void (*hook)());

} // namespace engine
