#pragma once
// A request to end the program from outside (the session ending, `kill`, Ctrl+C in the
// terminal) closes it the way its window's close button does, on the GUI thread, so running
// modules stop and a pending save is written.

#include <functional>

namespace zerivo::ui {

// Installs the handlers once; `on_request` runs on the GUI thread for each request that
// arrives, after any open modal box has been dismissed and its event loop has returned. Needs a running Qt application object. Does nothing where the system has no such
// signals.
void close_on_termination_signals(std::function<void()> on_request);

}  // namespace zerivo::ui
