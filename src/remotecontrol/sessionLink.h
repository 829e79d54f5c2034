// A pipe reader's hold on its session: its own viewer's pipes, its terminal's MAC, and the terminal
// record for as long as the record lives. The record is used on the UI thread only, where records are
// also destroyed, so a record found alive stays alive until the UI thread's current work returns.
#pragma once

#include <memory>

#include "MAC.h"
#include "terminal.h"
#include "viewerSession.h"

class sessionLink {
  public:
    sessionLink(terminal& t, std::shared_ptr<viewerPipes> pipes)
        : pipes(std::move(pipes)), mac(t.mac), t(&t), alive(t.session.lifetime()) {}

    // The record, or null once it has gone (UI thread only; look again after every window or box).
    terminal* record() const { return alive.expired() ? nullptr : t; }
    // The record while this reader's viewer is still its current one.
    terminal* currentRecord() const {
        terminal* r = record();
        return r && r->session.holds(pipes.get()) ? r : nullptr;
    }
    // Detaches this reader's viewer and clears the session when it still holds it; a newer viewer of
    // the terminal stays attached.
    void detachViewer() const {
        if (terminal* r = record()) r->session.clearPipes(pipes.get());
        pipes->detach();
    }

    const std::shared_ptr<viewerPipes> pipes;
    const MAC mac;

  private:
    terminal* const t;
    const std::weak_ptr<const void> alive;
};
