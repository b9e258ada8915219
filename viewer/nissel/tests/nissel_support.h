// What the viewer's tests share: a scratch install folder named in the
// machine hive, the documents they show, and a fixture that drives viewer
// windows in this process on a manual clock with scripted message boxes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bus/value.h"
#include "platform/clock/clock.h"
#include "platform/ui/hook.h"
#include "viewer/nissel/frm_viewer.h"
#include "viewer/nissel/ft_connection.h"
#include "viewer/nissel/viewer_process.h"

namespace vor::nissel::testing {

// <scratch>/install/ with Bin and FERRULEData, named as the install folder
// in the machine hive; ends in "/".
std::string makeInstall();
// The install folder's value "PATH", or the key removed (an empty text).
void setInstallPath(const std::string& path);

// A memory image of device 0, start address 100 (octal) and the two 24-bit
// words 0x000001 and 0x414243, and its octal listing.
std::string exampleMem();
std::string exampleOctalLine();
// A QFILE (type 513) of one record and its DMPSAVE listing.
std::string exampleQfile();
std::string exampleQfileListing();

// Two texts alike; on a difference, their sizes and where they part, not
// the whole of two long texts.
::testing::AssertionResult sameText(const std::string& actual, const std::string& expected);

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new window of the process, loaded and hidden.
  frmViewer* open() { return process->newWindow(); }
  // Moves the clock on and runs what falls due.
  void tick(std::chrono::milliseconds d);
  // Runs events until the window has no load armed, no conversion running
  // and its view has taken in all of its document; false when it did not
  // come to rest.
  bool settle(frmViewer* w);
  // Calls a member of an object by name.
  void call(C_FTConnection& object, std::string_view member, std::vector<bus::Value> args = {});
  // A file in the scratch folder holding `bytes`; its path.
  std::string document(const std::string& name, const std::string& bytes);

  std::string install;
  std::string folder;
  std::optional<std::string> savedConfigHome_;  // the run's user hive, back after the case
  clock::ManualClock clock;
  std::unique_ptr<ui::ScriptedUi> ui;
  std::unique_ptr<ViewerProcess> process;
};

}  // namespace vor::nissel::testing
