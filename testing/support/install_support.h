// Tests of the window programs: an install folder made the way an operator
// makes one (the entry script's `setup`, then `vordb demo` for a node), and
// the controls of a window found by their names.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>

#include <gtest/gtest.h>

class QDialog;

namespace vor::testsupport {

// Makes `folder` an install with the setup script of the source tree the
// tests were built from and the demo configuration for the node at
// `nodeAddress`, and points VOR_REGISTRY at its machine hive. Returns the
// folder with a trailing "/". Throws std::runtime_error when a step fails.
std::string SetupDemoInstall(const std::string& folder, const std::string& nodeAddress);

// Makes `folder` the demo install the way `./vor run` makes it: the entry
// script's run path with the programs as built, on the caller's session bus,
// with the demo node at `nodeAddress` and no window program (the script's
// own node ends with it). Points VOR_REGISTRY at its machine hive and
// returns the folder with a trailing "/". Throws std::runtime_error when the
// run fails.
std::string RunDemoSetup(const std::string& folder, const std::string& nodeAddress);
// The demo node's scenario file that `./vor run` serves.
std::string DemoNodeScenario();

// The control named `name` below `parent`; a test failure when there is none.
template <class T>
T* Named(QObject* parent, const char* name) {
  T* found = parent->findChild<T*>(QLatin1String(name));
  if (!found) ADD_FAILURE() << "no control named " << name;
  return found;
}

// Runs `action` on the modal dialog whose object name is `name` as soon as
// it is up. A test failure when it never comes up (about 20 s) or is still
// open after the action (it is then closed, so that the test goes on).
void WhenModal(const char* name, std::function<void(QDialog*)> action);

}  // namespace vor::testsupport
