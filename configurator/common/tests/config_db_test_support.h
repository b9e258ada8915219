// Helpers of the configuration database tests: a scratch install folder per
// test, the built vordb command, and small rows shaped like the suite's.
#pragma once

#include "testing/support/run_program.h"

#include "configurator/common/install_databases.h"
#include "platform/db/db.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace vor::configdb::testsupport {

namespace fs = std::filesystem;

inline fs::path scratchFolder(const char* name = "configdb") {
  const char* base = std::getenv("VOR_TEST_SCRATCH");
  std::string pattern = (fs::path(base ? base : "/tmp") / (std::string(name) + ".XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// 7 March 2001 14:05:09 local time (the tests pin TZ=UTC).
inline std::chrono::system_clock::time_point fixedNow() {
  return std::chrono::system_clock::from_time_t(983973909);
}

// A fresh install folder with the three database files.
inline fs::path freshInstall() {
  fs::path dir = scratchFolder("install");
  CreateInstallDatabases(dir, fixedNow());
  return dir;
}

inline db::Workspace adminWorkspace() { return db::CreateWorkspace("", "admin", "", db::dbUseJet); }

using VordbRun = vor::testsupport::ProgramRun;

// Runs the built vordb with `args`.
inline VordbRun vordb(const std::vector<std::string>& args) {
  return vor::testsupport::runProgram(vor::testsupport::installedProgram("vordb"), args);
}

// Adds a ConfigurationData row and gives back its EmulatorID.
inline std::int32_t addDevice(db::Recordset& rs, const std::string& type, const std::string& title,
                              std::int32_t directive = 0) {
  rs.AddNew();
  rs.Fields("Device_Type") = type;
  rs.Fields("Device_Title") = title;
  rs.Fields("DirectiveIDReference") = directive;
  rs.Update();
  rs.MoveLast();  // table order: the new row is the last
  return rs.Fields("EmulatorID").Value().get<std::int32_t>();
}

inline void addScheduleKey(db::Recordset& rs, const std::string& key) {
  rs.AddNew();
  rs.Fields("AssociatedIDDirective") = key;
  rs.Update();
}

}  // namespace vor::configdb::testsupport
