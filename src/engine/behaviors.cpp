/*
 * Keeps a mutex-guarded list of named behaviour instances and answers attach notifications from
 * it. One static event procedure is shared by all behaviours and routes each engine event group to
 * the matching virtual handler. Listed instances add themselves on construction and remove
 * themselves on destruction. Lookup searches this list before the kit's behaviours.
 */
#include "behaviors.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "kitBehaviors.h"

namespace htmlayout {

namespace {

std::mutex& listLock() {
    static std::mutex m;
    return m;
}

std::vector<behavior*>& namedList() {
    // The vector is never destroyed, so static behaviours whose destructors run at exit can still
    // erase themselves from it.
    static auto* v = new std::vector<behavior*>();
    return *v;
}

} // namespace

behavior::behavior(UINT subscription, const char* name)
    : name_(name ? name : ""), subscription_(subscription), listed_(true) {
    std::lock_guard<std::mutex> g(listLock());
    namedList().push_back(this);
}

behavior::behavior(UINT subscription, const char* name, unlisted)
    : name_(name ? name : ""), subscription_(subscription), listed_(false) {}

behavior::~behavior() {
    if (!listed_) return;
    std::lock_guard<std::mutex> g(listLock());
    auto& l = namedList();
    l.erase(std::remove(l.begin(), l.end(), this), l.end());
}

bool behavior::element_proc(void* tag, HELEMENT he, UINT evtg, void* prms) {
    auto* b = static_cast<behavior*>(tag);
    switch (evtg) {
    case HANDLE_INITIALIZATION:
        // Attach and detach both arrive as initialization events; any command other than attach
        // counts as a detach, and the event is always reported as handled.
        if (static_cast<INITIALIZATION_PARAMS*>(prms)->cmd == BEHAVIOR_ATTACH)
            b->attached(he);
        else
            b->detached(he);
        return true;
    case HANDLE_MOUSE:
        return b->handle_mouse(he, *static_cast<MOUSE_PARAMS*>(prms));
    case HANDLE_KEY:
        return b->handle_key(he, *static_cast<KEY_PARAMS*>(prms));
    case HANDLE_FOCUS:
        return b->handle_focus(he, *static_cast<FOCUS_PARAMS*>(prms));
    case HANDLE_SCROLL:
        return b->handle_scroll(he, *static_cast<SCROLL_PARAMS*>(prms));
    case HANDLE_BEHAVIOR_EVENT:
        return b->handle_event(he, *static_cast<BEHAVIOR_EVENT_PARAMS*>(prms));
    case HANDLE_METHOD_CALL:
        return b->handle_method_call(he, *static_cast<METHOD_PARAMS*>(prms));
    }
    return false;
}

// Names must match exactly, including case, and the element argument is not used. The first match
// wins, so a program behaviour shadows a kit behaviour of the same name.
behavior* behavior::find(const char* name, HELEMENT) {
    if (!name) return nullptr;
    {
        std::lock_guard<std::mutex> g(listLock());
        for (behavior* b : namedList())
            if (std::strcmp(b->name(), name) == 0) return b;
    }
    for (behavior* b : kitBehaviors())
        if (std::strcmp(b->name(), name) == 0) return b;
    return nullptr;
}

bool attachBehaviorByName(NMHL_ATTACH_BEHAVIOR* nm) {
    if (!nm) return false;
    behavior* b = behavior::find(nm->behaviorName, nm->element);
    if (!b) return false;
    nm->elementProc = behavior::element_proc;
    nm->elementTag = b;
    // A zero subscription asks for every event group.
    nm->elementEvents = b->subscription() ? b->subscription() : HANDLE_ALL;
    return true;
}

} // namespace htmlayout
