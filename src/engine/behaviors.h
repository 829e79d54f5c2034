// Behaviours: event procedures attached to elements. A page names them in a style ("behavior: tabs");
// the engine asks the window's callback through the attach-behavior notification, and the callback
// answers from the list of named behaviours (attachBehaviorByName). The engine kit's standard behaviours
// are always in that list: "command", "expandable-list", "collapsible-list", "x-form", "grid",
// "sortable-grid", "sel-grid" and "tabs". The program adds its own by constructing an instance of a
// class derived from htmlayout::behavior with a name (one instance lives for the run; it serves every
// element it is attached to, so per-element state belongs in the element).
#pragma once

#include <string>

#include "engineTypes.h"

namespace htmlayout {

class behavior {
  public:
    // A named behaviour enters the list that attach-behavior notifications are answered from.
    behavior(UINT subscription, const char* name);
    virtual ~behavior();
    behavior(const behavior&) = delete;
    behavior& operator=(const behavior&) = delete;

    const char* name() const { return name_.c_str(); }
    UINT subscription() const { return subscription_; }

    virtual void attached(HELEMENT) {}
    virtual void detached(HELEMENT) {}
    // Each returns true when it handled the event. `he` is the element the behaviour is attached to.
    virtual bool handle_mouse(HELEMENT, MOUSE_PARAMS&) { return false; }
    virtual bool handle_key(HELEMENT, KEY_PARAMS&) { return false; }
    virtual bool handle_focus(HELEMENT, FOCUS_PARAMS&) { return false; }
    virtual bool handle_scroll(HELEMENT, SCROLL_PARAMS&) { return false; }
    virtual bool handle_event(HELEMENT, BEHAVIOR_EVENT_PARAMS&) { return false; }
    virtual bool handle_method_call(HELEMENT, METHOD_PARAMS&) { return false; }

    // The event procedure for any behaviour; tag is the behaviour.
    static bool element_proc(void* tag, HELEMENT he, UINT evtg, void* prms);
    // The behaviour registered under the name (the program's first, then the kit's), or null.
    static behavior* find(const char* name, HELEMENT he);

  protected:
    struct unlisted {};
    // A behaviour the engine attaches itself, kept out of the named list.
    behavior(UINT subscription, const char* name, unlisted);

  private:
    std::string name_;
    UINT subscription_;
    bool listed_;
};

// Answers an attach-behavior notification: fills its procedure, tag and events from the behaviour of
// that name. False when no behaviour has the name (the element then gets none).
bool attachBehaviorByName(NMHL_ATTACH_BEHAVIOR* nm);

} // namespace htmlayout
