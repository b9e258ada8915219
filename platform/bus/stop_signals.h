// The stop signals of a server program: TERM (a service manager's stop, a
// session's end), INT (Ctrl+C) and HUP (its terminal gone) each end it
// cleanly, in the program's own event loop, where it winds its work down
// and exits with 0.
#pragma once

#include <functional>

namespace vor::bus {

// Runs `onStop` in the application's event loop each time TERM, INT or HUP
// arrives (a second signal during a long wind-down runs it again; a handler
// that ends once guards itself). A HUP or INT that the process has ignored
// since it started (under nohup, in a script's background) stays ignored.
// Call it once the QCoreApplication exists and before the server starts,
// so that no signal meets the default action once clients can come. False
// when the signals cannot be watched: they keep their default action then.
bool watchStopSignals(std::function<void()> onStop);

}  // namespace vor::bus
