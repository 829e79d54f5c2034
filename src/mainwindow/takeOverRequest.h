// A starting copy that finds another console on the installation asks it to give way, waiting up to 31
// seconds in a small dialog for an answer. It decides once (on the first word, at its 31 s, or as it
// leaves): it shuts its reply mailslot and then reads every word that came, so that a word sent later
// fails at its sender. Its reply mailslot is its own, so an answer to a copy that went reaches no later
// one (instanceMailslot.h is the running copy's half).
#pragma once

#include <atomic>

#include "window.h"

// The second copy's take-over: true when this copy now owns the instance mailslot.
bool instance_askTakeOver();
// Whether this copy's take-over ended without the instance mailslot (its person said no, was refused or
// left the wait, or the hand-over failed): another console holds the installation, and this copy ends.
bool instance_leftToAnother();
// The wait dialog of a starting copy while it is open, else null.
extern std::atomic<HWND> instanceWaitDialog;
// The wait dialog's timers: its look for the instance mailslot, and the end of its wait.
inline constexpr platform::UINT_PTR retryTimer = 1;
inline constexpr platform::UINT_PTR giveUpTimer = 2;
