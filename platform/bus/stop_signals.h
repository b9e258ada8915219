// The stop signals of a server program: TERM (a service manager's stop, a
// session's end), INT (Ctrl+C) and HUP (its terminal gone) each end it
// cleanly, in the program's own event loop, where it winds its work down
// and exits with 0.
#pragma once

#include <functional>

#include "platform/clock/clock.h"

namespace vor::bus {

// Runs `onStop` in the application's event loop each time TERM, INT or HUP
// arrives (a second signal during a long wind-down runs it again; a handler
// that ends once guards itself), with the moment the signal came on the
// process's clock: the signals are heard on a thread of the bus library, so
// that the moment is the signal's even while the application's thread is
// busy or waits for a client's answer, which the handler then follows. A
// HUP or INT that the process has ignored since it started (under nohup, in
// a script's background) stays ignored. Call it once the QCoreApplication
// exists and before the server starts, so that no signal meets the default
// action once clients can come. False when the signals cannot be watched:
// they keep their default action then.
bool watchStopSignals(std::function<void(clock::SteadyTime heard)> onStop);

}  // namespace vor::bus
