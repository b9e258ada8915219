// The uninstaller's test bench: a scratch machine with drive D: mapped into
// the test's folder, the suite's install with its classes registered, a
// disk server installation of fake programs, libraries and data, its keys,
// the shared desktop folders, a logind stand-in on a private system bus,
// boxes answered by a script and the clock running by itself.
#pragma once

#include <QObject>
#include <QProcess>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/hook.h"
#include "testing/support/app_support.h"
#include "testing/support/install_support.h"
#include "testing/support/loop_clock.h"
#include "tools/welkam/frm_main_uninstall.h"

namespace vor::welkam::test {

namespace fs = std::filesystem;

using testsupport::Named;

// A file or folder of the test's scratch folder.
fs::path Scratch(const std::string& name);
std::string ReadFile(const fs::path& file);
std::vector<std::string> Lines(const std::string& text);  // split at LF, CR dropped
int CountContaining(const std::string& text, const std::string& part);

// The disk server's keys as the fixture writes them.
std::vector<std::string> DiskServerKeys();

// The names the fixture's program folder holds.
extern const std::vector<std::string> kBinFiles;

// A logind stand-in (python3-dbusmock's template) on a private bus that
// this process and its children take for the system bus (one bus for the
// whole process; the stand-in is the case's own).
class LogindMock {
 public:
  LogindMock();
  ~LogindMock();
  int rebootCalls() const;

 private:
  QProcess mock_;
  fs::path log_;
};

// Points the scratch folder, the machine hive, the home folder and the user
// hive at folders of the running case's own (enter), and back (leave).
class CaseFolder {
 public:
  void enter();
  void leave();

 private:
  std::string outerScratch_, outerRegistry_, outerHome_, outerConfig_;
};

class WelkamTest : private testsupport::AppFirst<>, public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The disk server's folders.
  fs::path drive() const { return Scratch("D"); }
  fs::path install() const { return drive() / "Program Files/Tarrow/Kestra Disk Server"; }
  fs::path bin() const { return install() / "bin"; }
  fs::path online() const { return drive() / "DSOnline"; }
  fs::path autostartEntry() const { return Scratch("xdg-config/autostart/welkam.desktop"); }

  // A window as a start without arguments (or with `commandLine`) opens it.
  std::unique_ptr<frmMainUnInstall> Open(const std::string& commandLine = {});
  void Show(frmMainUnInstall& w);
  // The disk server's fake programs' records.
  std::string DiskServerLog() const;

  ui::ScriptedUi ui;
  testsupport::LoopClock clock{std::chrono::milliseconds(5)};
  int ends = 0;  // "end the program at once", recorded

 private:
  CaseFolder caseFolder_;
};

}  // namespace vor::welkam::test
