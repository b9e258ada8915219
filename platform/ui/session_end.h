// The signals by which a window program's session ends it: TERM (the
// desktop session ending, `kill`, a tear-down), INT (Ctrl-C in the terminal
// it runs from) and HUP (that terminal closed). A window program catches
// them at the first line of main() (catchSessionEnd), so that none of them
// ends it by its default action at any time, and each ends it as its
// session's end does: through its ordinary close, never refused and never
// waiting on a question (closeFromOutside ends whatever box is open first).
// An INT or HUP the program was started with ignored (under nohup, in the
// background of a script) stays ignored: it is not the user's way to end
// that program. A window made in a process that does not ask leaves the
// three signals their defaults.
#pragma once

#include <functional>
#include <vector>

class QObject;
class QWidget;

namespace vor::ui {

// Catches TERM, INT and HUP from now on, before the application object or
// any window exists. Until the application object exists (its making can
// block on a display that does not answer), a signal ends the process at
// once with the session's end's status 0: nothing is there to close yet.
// From then on, a signal that comes before an end is registered
// (onSessionEnd) is kept: meanwhile every box the start-up shows ends as
// its Esc ends it (a second copy's "already running" box, a refusal), and
// the first registration takes the signal, its end running from the event
// loop as soon as the start-up has returned to it. Calling it again does
// nothing.
void catchSessionEnd();

// Whether a signal came that no registered end has taken: a start-up
// check point for a program that can stop before its window exists.
bool sessionEndPending();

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

// The session's end of a program that otherwise lives while a client holds
// one of its objects or a window of its is loaded (the key editors): on
// TERM, INT or HUP each of `windows()` closes from outside, never refused,
// and `quit` runs once `windows()` is empty, whoever holds an object.
// Returns what the program calls whenever a window has unloaded: `unused`
// (its own rule) until the session ends, the session's check from then on.
std::function<void()> endWithWindowsOnSessionEnd(QObject* context, std::function<std::vector<QWidget*>()> windows,
                                                 std::function<void()> unused, std::function<void()> quit);

// Runs the ends registered with onSessionEnd at once, on the UI thread,
// and returns when they have returned: for an end the event loop will never
// run again for (the display gone, display_loss.h). Runs nothing while the
// ends already run, or once they have run this way.
void runSessionEndsNow();

// Gives TERM, INT and HUP their default handlers back (tests that asked
// for them in a process of their own).
void restoreSessionEndSignals();

}  // namespace vor::ui
