// What tests of Qt code need over and over: one application object for the
// test process, running its event loop until a condition holds (bounded, so
// a hang fails the test instead of stalling the run), and whether another
// process still runs.
#pragma once

#include <QCoreApplication>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/clock/clock.h"

namespace vor::testsupport {

enum class AppKind { Core, Widgets };

// Makes the test process's QCoreApplication (or QApplication) once.
void ensureApp(AppKind kind = AppKind::Core);

// Runs the event loop until `done` holds; false when it did not within
// `seconds`.
bool pumpUntil(const std::function<bool()>& done, int seconds = 30);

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

}  // namespace vor::testsupport
