/*
 * Loads the main window in both modes, since its Load decides whether the tool may run, and then
 * shows one window.
 */
#include "tools/harrox/program.h"

namespace vor::harrox {

Program::Program(std::string commandLine) : h(logs) {
  logs.setState(&h);
  h.CommandLine = std::move(commandLine);
}

Program::~Program() {
  // The progress window goes first, because its callback captures this object and reaches into
  // main.
  progress.reset();
  main.reset();
}

bool Program::Start() {
  h.AutomaticRun = false;
  h.MigrationErrorsReported = false;
  main = std::make_unique<frmHarrox>(h);
  logs.setMain(main.get());
  if (!main->Load()) return false;
  if (IsAutomaticRun(h.CommandLine)) {
    h.AutomaticRun = true;
    progress = std::make_unique<frmInstallMessage>(h, [this] {
      if (main) main->close();
    });
    logs.setProgress(progress.get());
    progress->show();
    return true;
  }
  main->ShowFileMenu();
  main->show();
  return true;
}

}  // namespace vor::harrox
