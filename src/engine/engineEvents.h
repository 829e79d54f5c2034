// Event dispatch of the engine: a sinking phase (window handlers, then the ancestors down to the
// target) and a bubbling phase (the target up to the root, then the window handlers, which see events
// an element handled with the HANDLED flag). Posted events run when the turn that posted them ends,
// or sooner in a loop that a handler runs (a modal dialog's), which takes the window's engine message.
#pragma once

#include "engineDom.h"
#include "engineInput.h"

namespace engine {

// Marks engine work on this thread: while any runs, no unreferenced element is freed.
class dispatchScope {
  public:
    dispatchScope();
    ~dispatchScope();
    dispatchScope(const dispatchScope&) = delete;
    dispatchScope& operator=(const dispatchScope&) = delete;
};
// Scopes opened on this thread so far. Notifications, and handlers being attached or given events, run
// in one: while the count stands still, none of them has run.
uint64_t& dispatchCount();

// One turn of a window's loop: a user's action through the input interface, or the engine's own
// message. Whatever was posted runs when a turn ends, at any depth, so the innermost loop that pumps
// runs it; every post that gives a window its first waiting event also wakes the window through the
// posted-events hook. Elements nobody keeps are freed when the outermost turn ends or a message
// arrives, never in the middle of the program's handling.
class userTurn {
  public:
    userTurn();
    ~userTurn();
    userTurn(const userTurn&) = delete;
    userTurn& operator=(const userTurn&) = delete;
};
bool inTurn();
// Wakes the window's loop through the posted-events hook, so that it takes a turn soon.
void wakeWindow(HWND hwnd);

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

// Attaches an event procedure to an element (once per proc and tag) and sends it BEHAVIOR_ATTACH.
void attachHandler(element* e, ElementEventProc proc, void* tag, UINT subscription);
void detachHandler(element* e, ElementEventProc proc, void* tag);
// Sends BEHAVIOR_DETACH to every handler of an element about to be freed.
void detachAllHandlers(element* e);

} // namespace engine
