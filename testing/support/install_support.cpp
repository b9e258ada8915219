/*
 * Builds demo installs by running the entry script and vordb as separate programs, and answers
 * modal dialogs from a polling timer. Both installers pass settings through the process
 * environment and throw when a program exits nonzero. VOR_REGISTRY stays set afterwards, so it
 * names the install made last in this process.
 */
#include "testing/support/install_support.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <memory>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "testing/support/run_program.h"

namespace vor::testsupport {

std::string SetupDemoInstall(const std::string& folder, const std::string& nodeAddress) {
  namespace fs = std::filesystem;
  // The setup script takes its programs from the build's install tree (the
  // one the tests belong to, also for a test run by hand).
  const fs::path bin = fs::path(installedProgram("vordb")).parent_path();
  ::setenv("VOR_BUILD_DIR", bin.parent_path().parent_path().c_str(), 1);
  const auto setup = runProgram(std::string(VOR_SOURCE_DIR) + "/vor", {"setup", folder});
  if (setup.exitCode != 0) throw std::runtime_error("vor setup failed: " + setup.err);
  ::setenv("VOR_REGISTRY", (folder + "/registry").c_str(), 1);
  // Runs the folder's own vordb, which setup must have put there, and only once VOR_REGISTRY names
  // this folder's hive.
  const auto demo = runProgram(folder + "/Bin/vordb", {"demo", folder, nodeAddress});
  if (demo.exitCode != 0) throw std::runtime_error("vordb demo failed: " + demo.err);
  return folder + "/";
}

std::string RunDemoSetup(const std::string& folder, const std::string& nodeAddress) {
  namespace fs = std::filesystem;
  // The build root lies two levels above the program's directory: /b/i/bin/vordb gives /b.
  const fs::path bin = fs::path(installedProgram("vordb")).parent_path();
  const std::pair<const char*, std::string> settings[] = {
      {"VOR_BUILD_DIR", bin.parent_path().parent_path().string()},
      {"VOR_DEMO_DIR", folder},
      {"VOR_RUN_PREBUILT", "1"},
      {"VOR_RUN_NO_WINDOW", "1"},
      {"VOR_DEMO_NODE_ADDRESS", nodeAddress},
  };
  for (const auto& [name, value] : settings) ::setenv(name, value.c_str(), 1);
  const auto run = runProgram(std::string(VOR_SOURCE_DIR) + "/vor", {"run"});
  // Cleared before the exit code is looked at, so a failed run leaves none behind either;
  // VOR_BUILD_DIR stays set.
  for (const auto& [name, value] : settings)
    if (std::string_view(name).starts_with("VOR_RUN_") || std::string_view(name).starts_with("VOR_DEMO_"))
      ::unsetenv(name);
  if (run.exitCode != 0) throw std::runtime_error("vor run failed: " + run.out + run.err);
  ::setenv("VOR_REGISTRY", (folder + "/registry").c_str(), 1);
  return folder + "/";
}

std::string DemoNodeScenario() { return std::string(VOR_SOURCE_DIR) + "/testing/nemsim/demo-node.txt"; }

// Returns at once; call it before opening the dialog, whose own event loop then fires the timer.
void WhenModal(const char* name, std::function<void(QDialog*)> action) {
  auto* timer = new QTimer;
  auto waited = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, waited, name = std::string(name), action] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->objectName().toStdString() == name) {
      // Stopped before the action, which may spin an event loop and would otherwise be run again
      // by the next tick.
      timer->stop();
      timer->deleteLater();
      auto* dialog = qobject_cast<QDialog*>(modal);
      action(dialog);
      // A dialog the answer did not close would hold the test forever.
      if (dialog && dialog->isVisible()) {
        ADD_FAILURE() << "the dialog " << name << " is still open after the test's answer";
        dialog->reject();
      }
      return;
    }
    // 4000 ticks of 5 ms make about 20 s; ticks under a modal widget of another name count too.
    if (++*waited > 4000) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "the dialog " << name << " never came up";
      if (modal) modal->close();
    }
  });
  timer->start(5);
}

}  // namespace vor::testsupport
