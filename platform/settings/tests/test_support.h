// Test helpers of the settings library: a scratch hive per test, running the
// built vorreg, and child processes (optionally without root rights, so that
// read-only files mean something when the tests run as root).
#pragma once

#include "testing/support/run_program.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vor::settings::testsupport {

// Points VOR_REGISTRY, XDG_CONFIG_HOME and HOME at a scratch folder of this
// process when the test runs outside testing/vor-test-env, and removes both
// hive files before each test, so that every test starts with no hives.
class HiveTest : public ::testing::Test {
 public:
  static std::string scratch();

 protected:
  void SetUp() override;
};

using Run = vor::testsupport::ProgramRun;
// Runs $VOR_BIN_DIR/vorreg (or build/vor/Bin/vorreg) with `args`, in this
// process's environment.
Run vorreg(const std::vector<std::string>& args);
std::string vorregPath();

// Runs `fn` in a forked child. Failures the child records with `fail` come
// back as the returned text ("" when all went as expected).
std::string inChild(const std::function<void(std::vector<std::string>& fail)>& fn, bool dropRoot = false);

// As inChild, as the user `uid` with primary group `gid` and the
// supplementary `groups` (only a root process can do this).
std::string inChildAs(unsigned uid, unsigned gid, const std::vector<unsigned>& groups,
                      const std::function<void(std::vector<std::string>& fail)>& fn);

// A folder under /tmp that an unprivileged user can reach; removed at the end.
class OpenFolder {
 public:
  OpenFolder();
  ~OpenFolder();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The user and group id tests switch to when they run as root.
constexpr unsigned kNobody = 65534;

}  // namespace vor::settings::testsupport
