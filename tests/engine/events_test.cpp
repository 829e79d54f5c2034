// Event dispatch (phases, the handled flag), posted events, behaviours attached by name, and the
// notifications a window's callback receives.
#include <gtest/gtest.h>

#include "enginetest.h"

namespace {

using enginetest::idOf;

// A handler on an element that logs its calls into a shared trace.
struct tracer {
    // The prefix of every trace entry, e.g. "outer".
    std::string name;
    // A shared log the tracer does not own; several tracers write into one vector, so the order of
    // entries shows the dispatch path.
    std::vector<std::string>* trace;
    // These two flags are what traceProc returns in the bubbling and sinking phases; true marks
    // the event handled at that point.
    bool handleBubbling = false;
    bool handleSinking = false;
};

// Logs "v" or "^" for sinking or bubbling, then the tracer's name, then "+" if an earlier handler
// already marked the event handled, e.g. "^window+". Other event groups are ignored and left
// unhandled.
bool traceProc(void* tag, HELEMENT, UINT evtg, void* prms) {
    auto* t = static_cast<tracer*>(tag);
    if (evtg != HANDLE_BEHAVIOR_EVENT) return false;
    UINT cmd = static_cast<BEHAVIOR_EVENT_PARAMS*>(prms)->cmd;
    bool sinking = cmd & SINKING;
    t->trace->push_back((sinking ? "v" : "^") + t->name + ((cmd & HANDLED) ? "+" : ""));
    return sinking ? t->handleSinking : t->handleBubbling;
}

class Events : public enginetest::page {
  protected:
    void SetUp() override {
        page::SetUp();
        load("<html><body id=body><div id=outer><div id=inner><button id=btn>b</button></div></div>"
             "<div id=other></div></body></html>");
    }
    void attach(const char* css, tracer& t) {
        HTMLayoutAttachEventHandlerEx(find(css), traceProc, &t, HANDLE_BEHAVIOR_EVENT);
    }
};

TEST_F(Events, SinkingThenBubbling) {
    std::vector<std::string> trace;
    tracer win{"window", &trace}, outer{"outer", &trace}, inner{"inner", &trace};
    HTMLayoutWindowAttachEventHandler(hwnd(), traceProc, &win, HANDLE_BEHAVIOR_EVENT);
    attach("div#outer", outer);
    attach("div#inner", inner);
    // handled starts true, so the check below shows that the send writes false when nobody handles
    // the event.
    bool handled = true;
    HTMLayoutSendEvent(find("button#btn"), BUTTON_CLICK, nullptr, 0, &handled);
    EXPECT_FALSE(handled);
    EXPECT_EQ((std::vector<std::string>{"vwindow", "vouter", "vinner", "^inner", "^outer", "^window"}),
              trace);

    // Handled while bubbling: the outer element never sees it, the window does, with the flag.
    trace.clear();
    inner.handleBubbling = true;
    HTMLayoutSendEvent(find("button#btn"), BUTTON_CLICK, nullptr, 0, &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ((std::vector<std::string>{"vwindow", "vouter", "vinner", "^inner", "^window+"}), trace);

    // Handled while sinking: it stops there.
    trace.clear();
    // inner.handleBubbling is still true, but sinking stops at outer, so inner never runs.
    outer.handleSinking = true;
    HTMLayoutSendEvent(find("button#btn"), BUTTON_CLICK, nullptr, 0, &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ((std::vector<std::string>{"vwindow", "vouter"}), trace);
    // win is a local, so the window handler is detached before the test returns.
    HTMLayoutWindowDetachEventHandler(hwnd(), traceProc, &win);
}

// Posts from inside a handler: they run after the handler (and the whole dispatch) returns.
struct poster {
    std::vector<std::string> order;
    HELEMENT a = nullptr, b = nullptr;
};

// Logs bubbling behaviour events as "code:target", with the handled flag stripped; BUTTON_CLICK
// logs as 0, as the expected order shows. A click posts two custom codes, and code 100 posts one
// more, which the test expects after both of the first two.
bool postingProc(void* tag, HELEMENT, UINT evtg, void* prms) {
    auto* p = static_cast<poster*>(tag);
    if (evtg != HANDLE_BEHAVIOR_EVENT) return false;
    auto* e = static_cast<BEHAVIOR_EVENT_PARAMS*>(prms);
    if (e->cmd & SINKING) return false;
    UINT code = e->cmd & ~HANDLED;
    p->order.push_back(std::to_string(code) + ":" + idOf(e->heTarget));
    if (code == BUTTON_CLICK) {
        HTMLayoutPostEvent(p->a, 100, nullptr, 0);
        HTMLayoutPostEvent(p->b, 101, nullptr, 0);
        p->order.push_back("handler returns");
    }
    if (code == 100) HTMLayoutPostEvent(p->b, 102, nullptr, 0); // a post from a posted event comes last
    return false;
}

TEST_F(Events, PostedEventsRunAfterTheHandlerInOrder) {
    poster p;
    p.a = find("div#outer");
    p.b = find("div#other");
    HTMLayoutWindowAttachEventHandler(hwnd(), postingProc, &p, HANDLE_BEHAVIOR_EVENT);
    ASSERT_TRUE(engine::click(find("button#btn")));
    EXPECT_EQ((std::vector<std::string>{"0:btn", "handler returns", "100:outer", "101:other", "102:other"}),
              p.order);

    // Posted while nothing is dispatched: they wait for the window's next turn.
    p.order.clear();
    // With nothing being dispatched, the post only queues, and order stays empty until the window
    // handles a message.
    HTMLayoutPostEvent(p.a, 103, nullptr, 0);
    EXPECT_TRUE(p.order.empty());
    bool handled = false;
    // The engine does not handle the message itself, yet the queue is drained during the call.
    HTMLayoutProcND(hwnd(), 0x000F /* a paint */, 0, 0, &handled);
    EXPECT_FALSE(handled);
    EXPECT_EQ((std::vector<std::string>{"103:outer"}), p.order);
    HTMLayoutWindowDetachEventHandler(hwnd(), postingProc, &p);
}

// Records the windows passed to the posted-events hook, in call order; it is a global because the
// hook is a plain function.
std::vector<HWND> woken;
void wake(HWND hwnd) {
    woken.push_back(hwnd);
}

TEST_F(Events, PostingOutsideADispatchWakesTheWindow) {
    poster p;
    HTMLayoutWindowAttachEventHandler(hwnd(), postingProc, &p, HANDLE_BEHAVIOR_EVENT);
    engine::setPostedEventsHook(wake);
    woken.clear();
    HTMLayoutPostEvent(find("div#other"), 104, nullptr, 0);
    // The hook is cleared right after the post, so later tests never call into this recorder.
    engine::setPostedEventsHook(nullptr);
    ASSERT_EQ(1u, woken.size());
    EXPECT_EQ(hwnd(), woken[0]);
    bool handled = false;
    // The wake message drains the queue and, unlike the paint message in the test above, counts as
    // handled.
    HTMLayoutProcND(hwnd(), engine::kPostedEventsMessage, 0, 0, &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ((std::vector<std::string>{"104:other"}), p.order);
    HTMLayoutWindowDetachEventHandler(hwnd(), postingProc, &p);
}

// The program's own behaviour, registered by name like the console's "logview".
class wheelWatcher : public htmlayout::behavior {
  public:
    // Built for the mouse group under the name that the page's style attribute asks for.
    wheelWatcher() : behavior(HANDLE_MOUSE, "testview") {}
    void attached(HELEMENT he) override { attachedTo.push_back(idOf(he)); }
    // Takes only the sinking wheel command with no other flag set, and logs a positive
    // button_state as up. Returning true consumes the event, and the test expects engine::wheel to
    // report that as true.
    bool handle_mouse(HELEMENT he, MOUSE_PARAMS& p) override {
        if (p.cmd != (MOUSE_WHEEL | SINKING)) return false;
        wheels.push_back(idOf(he) + (p.button_state > 0 ? " up" : " down"));
        return true;
    }
    std::vector<std::string> attachedTo, wheels;
};

TEST_F(Events, NotificationsOfALoadAndARebuild) {
    wheelWatcher watcher;
    // Only fonts.ttf is answered; the other loads are recorded but receive no data.
    resources_.push_back({u"fonts.ttf", "FONT"});
    load("<html><head><style>@font-face { font-family: x; src: url(fonts.ttf); } .pic { foreground-image: "
         "url('p.png'); }"
         "</style></head><body><div id=tabs class=tabs><div id=h panel=p>H</div><div name=p>P</div></div>"
         "<div id=log><widget id=lv type=\"logview\" style=\"behavior:testview; height:100%%\" /></div>"
         "<img id=i src=\"terminals.png\"><span id=u style=\"foreground-image:url(u.png)\">u</span>"
         "<div id=x style=\"behavior:nosuch\"></div></body></html>");
    // Load requests, attaches and control creation arrive in document order. tabs attaches a
    // built-in behaviour, and nosuch is reported as unknown.
    EXPECT_EQ(
        "load fonts.ttf; load p.png; attach tabs tabs; attach testview lv; create lv; load terminals.png; "
        "load u.png; attach nosuch x unknown",
        notifications());
    std::string font;
    EXPECT_TRUE(engine::resourceData(hwnd(), u"fonts.ttf", &font));
    EXPECT_EQ("FONT", font);
    EXPECT_EQ(std::vector<std::string>{"lv"}, watcher.attachedTo);

    // The behaviour gets the sinking wheel event of its element.
    EXPECT_TRUE(engine::wheel(find("widget#lv"), 1));
    EXPECT_TRUE(engine::wheel(find("widget#lv"), -1));
    EXPECT_EQ((std::vector<std::string>{"lv up", "lv down"}), watcher.wheels);

    // Rebuilding the content destroys the control; putting a logview back creates it again.
    std::string body = "<p>plain</p>";
    // Replacing the log div's content removes the widget, which the callback sees as a destroy.
    HTMLayoutSetElementHtml(find("div#log"), reinterpret_cast<const uint8_t*>(body.data()), UINT(body.size()),
                            0);
    EXPECT_EQ("destroy lv", notifications());
    body = "<widget id=lv2 type=logview style=\"behavior:testview\"></widget>";
    HTMLayoutSetElementHtml(find("div#log"), reinterpret_cast<const uint8_t*>(body.data()), UINT(body.size()),
                            2);
    EXPECT_EQ("attach testview lv2; create lv2", notifications());
    // A page is requested once; a window that closes destroys its controls.
    load("<html><body><img src=terminals.png><img src=terminals.png><widget type=logview "
         "id=lv3/></body></html>");
    EXPECT_EQ("destroy lv2; load terminals.png; create lv3", notifications());
    bool handled = true;
    // After the destroy message the control is gone and the window has no document, so the root
    // lookup fails.
    HTMLayoutProcND(hwnd(), 0x0002 /* WM_DESTROY */, 0, 0, &handled);
    EXPECT_FALSE(handled);
    EXPECT_EQ("destroy lv3", notifications());
    HELEMENT r = nullptr;
    EXPECT_EQ(HLDOM_INVALID_HWND, HTMLayoutGetRootElement(hwnd(), &r));
}

TEST_F(Events, BehaviourMethodsAndUnknownNames) {
    // A method nobody answers is reported as not handled.
    METHOD_PARAMS m;
    m.methodID = 0x1234;
    // methodID is the only field set, and no behaviour on the element answers that ID.
    EXPECT_EQ(HLDOM_OK_NOT_HANDLED, HTMLayoutCallBehaviorMethod(find("div#outer"), &m));
    NMHL_ATTACH_BEHAVIOR nm;
    nm.behaviorName = "no-such-behaviour";
    // An unknown name must fail and leave no element procedure.
    EXPECT_FALSE(htmlayout::attachBehaviorByName(&nm));
    EXPECT_EQ(nullptr, nm.elementProc);
    // Each built-in behaviour name must be registered; a failure prints the name it was looking
    // for.
    for (const char* name : {"command", "expandable-list", "collapsible-list", "x-form", "grid",
                             "sortable-grid", "sel-grid", "tabs"})
        EXPECT_NE(nullptr, htmlayout::behavior::find(name, nullptr)) << name;
}

} // namespace
