// What tests of Qt code need over and over: one application object for the
// test process, running its event loop until a condition holds (bounded, so
// a hang fails the test instead of stalling the run), and whether another
// process still runs.
#pragma once

#include <QtGlobal>

#include <functional>

namespace vor::testsupport {

enum class AppKind { Core, Widgets };

// Makes the test process's QCoreApplication (or QApplication) once.
void ensureApp(AppKind kind = AppKind::Core);

// Runs the event loop until `done` holds; false when it did not within
// `seconds`.
bool pumpUntil(const std::function<bool()>& done, int seconds = 30);

// Whether `pid` names a live process (not a zombie).
bool processRunning(qint64 pid);

}  // namespace vor::testsupport
