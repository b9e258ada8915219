// Helpers of the configuration database tests: a scratch install folder per
// test, the built vordb command, and small rows shaped like the suite's.
#pragma once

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

struct VordbRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs the built vordb ($VOR_BIN_DIR, else the build tree's Bin) with `args`.
inline VordbRun vordb(const std::vector<std::string>& args) {
  const char* binDir = std::getenv("VOR_BIN_DIR");
  const std::string program = (fs::path(binDir ? binDir : "build/vor/Bin") / "vordb").string();
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  VordbRun r;
  auto drain = [](int fd, std::string& into) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) into.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
  };
  drain(out[0], r.out);
  drain(err[0], r.err);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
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
