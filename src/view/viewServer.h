// The browser view: an HTTP server with one WebSocket, on loopback only, that shows the program's
// windows in a browser page and takes the person's input back.
//
// Its threads never touch a window or a document: everything they read of a document or do to it runs
// on the window's own thread (engine::queued), between its messages and in whatever loop pumps there.
// What changed goes out after every action and, for changes the program makes on its own (timers,
// peers), at the next look a short while later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "httpServer.h"

namespace view {

class viewServer {
  public:
    viewServer();
    ~viewServer(); // stops it
    viewServer(const viewServer&) = delete;
    viewServer& operator=(const viewServer&) = delete;

    // Listens on port (0: a free port) of 127.0.0.1 and ::1 and installs the browser desktop. False,
    // with the reason in `error`, when it cannot. `options` are the server's limits (tests shorten them).
    bool start(uint16_t port, std::string* error = nullptr, const httpServerOptions& options = {});
    // Why the console ends, as its pages are told: `leftToAnother` when it did not take over the
    // installation that another console holds, `gaveWay` when another console took it over from this
    // one (either way a new run would only ask that console again).
    enum class consoleEnd { ended, leftToAnother, gaveWay };
    void stop(consoleEnd why = consoleEnd::ended);
    uint16_t port() const;
    // What the person opens; it carries this run's token.
    std::string url() const;
    // The run's key of windows' resources, which the documents' resource URLs carry (tests).
    std::string resourceKey() const;
    // Sends what changed now (tests and benchmarks; the server does it on its own too).
    void flush();
    // The native windows whose paints the server remembers having sent (tests).
    size_t paintsRemembered() const;
    // The paints made for the sizes of the pages' boxes that the server keeps (tests).
    size_t sizedPaintsKept() const;

    struct impl;

  private:
    std::unique_ptr<impl> impl_;
};

} // namespace view
