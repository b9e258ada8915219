// What tests of Qt code need over and over: one application object for the
// test process, running its event loop until a condition holds (bounded, so
// a hang fails the test instead of stalling the run), and whether another
// process still runs.
#pragma once

#include <QCoreApplication>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

class QWidget;

#include "platform/clock/clock.h"

namespace vor::testsupport {

enum class AppKind { Core, Widgets };

// Makes the test process's QCoreApplication (or QApplication) once.
void ensureApp(AppKind kind = AppKind::Core);

// A first base of a fixture that makes the application before the
// fixture's members: a test clock made as a member runs its steps on the
// application's event loop, which must exist by then.
template <AppKind kind = AppKind::Widgets>
struct AppFirst {
  AppFirst() { ensureApp(kind); }
};

// How long a test waits for what another process, a thread or the window
// system does: far beyond what a busy machine needs, so only a thing that
// never happens runs it out.
constexpr int kLongWaitSeconds = 60;

// Runs the event loop until `done` holds; false when it did not within
// `seconds`.
bool pumpUntil(const std::function<bool()>& done, int seconds = kLongWaitSeconds);

// Runs the event loop until what was queued to this thread before the call
// has been handled: a call queued now marks the end of it, and so of the
// window system's events that came first. The round trip a check that
// nothing happened in answer to a post, a queued call or a window's change
// makes before it looks; a handler still blocked in a wait holds the mark
// too. False when the mark did not come within `seconds`.
bool pumpQueued(int seconds = kLongWaitSeconds);

// Runs the event loop until a round trip through the queue (pumpQueued)
// leaves the frame geometry of `window` as it found it: what its last change
// set off has ended. False when it still changed after `seconds`.
bool pumpUntilGeometryRests(const QWidget& window, int seconds = kLongWaitSeconds);

// Runs the event loop until `window` is the active window and shown on the
// screen; "" then, else what was waited for, naming the window by its title
// and object name, once `seconds` have passed.
std::string pumpUntilActive(const QWidget& window, int seconds = kLongWaitSeconds);

// Moves `clock` on by `step` and runs what that made due, step after step,
// until `done` holds; false when it did not within `steps` steps. Bounded
// by the clock's time, not the machine's: no tick is merged or dropped
// however busy the machine, as they can be on a clock that moves itself.
// `pause` gives threads that run in real time a moment between steps.
inline bool stepUntil(clock::ManualClock& clock, const std::function<bool()>& done, clock::Duration step, int steps,
                      std::chrono::milliseconds pause = {}) {
  for (int i = 0; i < steps && !done(); ++i) {
    clock.advance(step);
    QCoreApplication::processEvents();
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
  return done();
}

// Whether `pid` names a live process (not a zombie).
bool processRunning(qint64 pid);
// Whether `pid` names a process stopped by a signal (SIGSTOP and the like).
bool processStopped(qint64 pid);
// Waits, the event loop running, for process `pid` (a child of this
// process, or one it is the subreaper of) to end, and reaps it: "exit N" or
// "signal N", or what kept it from being told ("still running after 60 s",
// "not a child: ...").
std::string waitForEnd(qint64 pid, int seconds = kLongWaitSeconds);
// Kills (SIGKILL) and reaps a helper process when the guard goes, however
// the test ends, so that a failed check leaves nothing running; with
// `subreaper`, the test's process then stops being the subreaper of
// orphans (PR_SET_CHILD_SUBREAPER), which it became to reap the helper's
// own children.
struct KilledAtEnd {
  qint64 pid;
  bool subreaper = false;
  ~KilledAtEnd();
};

// How many live children of this process run a program file called
// `name`. A program started with vor::launch::start has run its file by the
// time the start returns, so a count taken right after the code that would
// have started it shows whether it did, with nothing to wait for. -1 when
// the process list could not be read.
int childrenRunning(const std::string& name);

}  // namespace vor::testsupport
