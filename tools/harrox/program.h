// The tool's start-up: the main window loaded (with the administrator
// check), then the automatic run's progress window or the main window.
#pragma once

#include <memory>
#include <string>

#include "tools/harrox/frm_harrox.h"
#include "tools/harrox/frm_install_message.h"
#include "tools/harrox/log_box.h"
#include "tools/harrox/upgrade_apis.h"

namespace vor::harrox {

class Program {
 public:
  explicit Program(std::string commandLine);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // False when the user may not use the tool: the refusal has been shown,
  // no window is, and the program ends at once.
  bool Start();

  WindowLogs logs;  // before h, which holds it
  Harrox h;
  std::unique_ptr<frmHarrox> main;
  std::unique_ptr<frmInstallMessage> progress;
};

}  // namespace vor::harrox
