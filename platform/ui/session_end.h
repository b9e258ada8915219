// The signals by which a window program's session ends it: TERM (the
// desktop session ending, `kill`, a tear-down), INT (Ctrl-C in the terminal
// it runs from) and HUP (that terminal closed). A window program asks for
// them in main(), so that each ends it as its session's end does, through
// its ordinary close, never refused and never waiting on a question
// (closeFromOutside ends whatever box is open first). A window made in a
// process that does not ask leaves the three signals their defaults.
#pragma once

#include <functional>

class QObject;
class QWidget;

namespace vor::ui {

// Runs `end` each time TERM, INT or HUP arrives, for as long as `context`
// lives. `end` runs from the event loop once the code that runs when the
// signal comes has returned to it; signals that arrive while an `end` still
// runs (a close that waits on a bus call) or is yet to run are taken as the
// same end. The handlers stay for the life of the process.
void onSessionEnd(QObject* context, std::function<void()> end);

// The common case: `window` closes from outside on TERM, INT or HUP, by
// `close` (window->close() when empty), never refused: a refusal the
// window registered is not asked. `close` is where the window marks the
// close as its session's end, so that its own close takes it.
void closeOnSessionEnd(QWidget* window, std::function<void()> close = {});

// Runs the ends registered with onSessionEnd at once, on the UI thread,
// and returns when they have returned: for an end the event loop will never
// run again for (the display gone, display_loss.h). Runs nothing while the
// ends already run, or once they have run this way.
void runSessionEndsNow();

// Gives TERM, INT and HUP their default handlers back (tests that asked
// for them in a process of their own).
void restoreSessionEndSignals();

}  // namespace vor::ui
