// Event dispatch of the engine: a sinking phase (window handlers, then the ancestors down to the
// target) and a bubbling phase (the target up to the root, then the window handlers, which see events
// an element handled with the HANDLED flag). Posted events run when the outermost dispatch on this
// thread returns, or on the window's next message.
#pragma once

#include "engineDom.h"

namespace engine {

// Marks engine work on this thread: garbage is collected and posted events run when the outermost
// scope ends.
class dispatchScope {
  public:
    dispatchScope();
    ~dispatchScope();
    dispatchScope(const dispatchScope&) = delete;
    dispatchScope& operator=(const dispatchScope&) = delete;
};

bool dispatchMouse(element* target, MOUSE_PARAMS& p);
bool dispatchKey(element* target, KEY_PARAMS& p);
bool dispatchFocus(element* target, FOCUS_PARAMS& p);
bool dispatchScroll(element* target, SCROLL_PARAMS& p);
bool dispatchBehavior(element* target, BEHAVIOR_EVENT_PARAMS& p);
// A behaviour event from heTarget with the source he.
bool sendEvent(element* target, UINT code, element* source, UINT reason);
void postEvent(element* target, UINT code, element* source, UINT reason);
// Runs the queued events of the window (all of them, in order, with those they post).
void runPosted(document* d);
// The handlers of the element itself (no propagation) answer a method call.
bool callMethod(element* e, METHOD_PARAMS& p);
// Notification to the window's callback; 0 when it has none.
LRESULT notify(document* d, NMHL_HDR& hdr);

// Called when an event is queued while nothing is dispatched, so that the windowing layer can wake
// the window's loop (HTMLayoutProcND then runs the queue on kPostedEventsMessage or any message).
using postedEventsHook = void (*)(HWND hwnd);
void setPostedEventsHook(postedEventsHook hook);
constexpr UINT kPostedEventsMessage = 0x7FF7;

// Attaches an event procedure to an element (once per proc and tag) and sends it BEHAVIOR_ATTACH.
void attachHandler(element* e, ElementEventProc proc, void* tag, UINT subscription);
void detachHandler(element* e, ElementEventProc proc, void* tag);
// Sends BEHAVIOR_DETACH to every handler of an element about to be freed.
void detachAllHandlers(element* e);

} // namespace engine
