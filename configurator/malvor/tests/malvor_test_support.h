// The configurator's test bench: an install made by the setup script with
// the demo configuration, the test user in the administrator group, the
// classes the configurator creates offered in this process, boxes answered
// by a script, and the main window driven through its named controls.
#pragma once

#include <QDialog>
#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testing/support/cut_texts.h"

#include <gtest/gtest.h>

#include "configurator/malvor/frm_malvordata.h"
#include "configurator/malvor/malvor.h"
#include "platform/ui/hook.h"
#include "testing/support/install_support.h"

class QTreeWidget;

namespace vor::malvor::test {

using testsupport::CutTexts;

// The install folder of the running test case
// ("<scratch>/cases/<suite>.<case>/install/", with its "/"), made on the
// case's first use by `./vor setup` and `vordb demo`; VOR_REGISTRY then
// names its machine hive.
const std::string& Install();
// Writes the suite's administrator group setting.
void SetAdministratorGroup(const std::string& group);
// The primary group of the test's user.
std::string PrimaryGroup();
// A file of the test's scratch folder.
std::string Scratch(const std::string& name);

using testsupport::Named;

// Runs `action` on the modal dialog named `name` as soon as it is up (from
// within its event loop). Fails the test when it never comes.
void WhenModal(const char* name, std::function<void(QDialog*)> action);

// The configurator's state and main window over the test install, with
// "end the program at once" recorded instead of done.
class Shell {
 public:
  Shell();
  ~Shell();
  Malvor m;
  std::unique_ptr<frmMalvordata> window;
  std::vector<int> ends;  // exit codes of the ends asked for
  // Load with the selection dialog answered by `answer` (default: OK).
  void Load(std::function<void(QDialog*)> answer = {});
};

// Common set-up of the window tests: the application, the install, the
// classes, the scripted boxes.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override;
  ui::ScriptedUi ui;
};

// The rows of a configuration database's ConfigurationData: count, and the
// value of one field of each row.
std::vector<std::string> ColumnOf(const std::string& database, const std::string& field,
                                  const std::string& table = "ConfigurationData");

// A window's picture, saved as <name>.png among the test artifacts.
QImage Screenshot(QWidget* window, const char* name);
// The device rows a screenshot of the main window shows: down the left edge
// of the row icons (the column of the most dark pixels near the list's left
// side), one dark run per row.
int RowBands(const QImage& shot, QWidget* window, QTreeWidget* list);

}  // namespace vor::malvor::test
