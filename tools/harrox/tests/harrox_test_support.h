// The upgrade tool's test bench: an install folder with its machine hive
// (install folder, workstation ID, the administrator group), the security
// library offered and registered, old configuration databases built to
// order, sqlite3's view of a file, and modal dialogs answered by name.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock/clock.h"
#include "testing/support/install_support.h"

namespace vor::harrox::test {

// A file of the test's scratch folder.
std::string Scratch(const std::string& name);
// "<scratch>/cases/<suite>.<case>/install/" with its Bin folder and the machine hive's keys; the
// test's user is in the administrator group.
const std::string& Install();
std::string Bin();
void SetAdministratorGroup(const std::string& group);
std::string PrimaryGroup();

// One ConfigurationData row.
struct Device {
  std::string type = "FILE TRANSFER";
  std::optional<std::int32_t> directive = 0;  // nothing: Null
  std::string title = "FT 1";
  std::string port = "50020";
};
// A configuration database: its devices and its schedule rows' link texts
// (nothing: Null), in table order.
struct Content {
  std::vector<Device> devices;
  std::vector<std::optional<std::string>> schedules;
};
// A file as older installs left it: every table of the current schema except
// Version, Ly1FunctionKeys, OperatorToolbarVisible and Lyr2PrintColorMap,
// plus KeyboardFileNames. `keep` names those of the four it has after all.
void MakeOldDatabase(const std::string& path, const Content& content, const std::vector<std::string>& keep = {});
// A file of the current schema with `content`.
void MakeCurrentDatabase(const std::string& path, const Content& content);

// sqlite3's answer to `sql` on the file: rows by "\n", fields by "|".
std::string Sql(const std::string& path, const std::string& sql);
std::string FileBytes(const std::string& path);

using testsupport::Named;

// Answers the modal dialog `name` with `action` from within its own loop;
// a dialog that never comes, or stays open after the answer, fails the test.
void AnswerModal(std::string name, std::function<void(QDialog*)> action, int polls = 2000);

// The Harrox tests' set-up: the application, the install, the security
// class, and a manual clock (2001-03-07 14:05:09 until moved).
class HarroxTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  clock::ManualClock clock_;
};

}  // namespace vor::harrox::test
