// The threads of one part of the program, so that the program can end them before it exits: each is
// started through its group, which can ask them all to stop and wait until every one has ended.
//
// A thread that stops must first be woken from what it waits on: its own flag and condition, a socket
// shut down through a descriptor of its own, or the group's stop descriptor beside its descriptor in a
// poll (waitReadable). A group made to end with the program stops as well when the program's end comes
// (programEnd.h): its threads take no new work from then on. joinAll serves the messages that its
// threads send to the waiting thread, as a thread blocked in a send does (window.h), so a worker blocked
// in a send to that thread can finish.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class workerThreads {
  public:
    enum ending { whenStopped, withProgram };
    // `whenStopped`: only requestStop stops the group (the end's own threads, and those that serve the
    // end until it joins them).
    explicit workerThreads(ending e = whenStopped);
    ~workerThreads();
    workerThreads(const workerThreads&) = delete;
    workerThreads& operator=(const workerThreads&) = delete;

    // Starts `body` on a thread of the group. False (errno set) when no thread could be started.
    bool start(std::function<void()> body);
    // Asks the threads to stop: stopping() holds and the stop descriptor is readable until joinAll
    // has waited for them.
    void requestStop();
    bool stopping() const;
    // Waits until `fd` is readable or at its end (true), or the group is asked to stop (false). With
    // `mask`, the thread's signal mask is that one while it waits, and only then.
    bool waitReadable(int fd, const sigset_t* mask = nullptr) const;
    // Waits `ms` on the platform clock; false when the group was asked to stop meanwhile.
    bool pause(uint32_t ms) const;
    // Readable while the group is asked to stop (a group that ends with the program: not at its end; poll
    // programEndDescriptor() beside it).
    int stopDescriptor() const;
    // Waits until every thread of the group has ended and joins them; then the group may start threads
    // again. Not from one of the group's own threads.
    void joinAll();
    // Threads started and not yet ended.
    int running() const;

  private:
    struct state;
    std::shared_ptr<state> s_;
};

} // namespace platform
