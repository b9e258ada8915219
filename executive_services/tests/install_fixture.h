// A scratch install for the servers' end-to-end tests: its folder with an
// empty ring log, and the machine hive's INSTALLPATH naming it, as the
// installer leaves them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "executive_services/common/ring_log.h"
#include "platform/settings/settings.h"
#include "testing/support/case_name.h"

namespace vor::execsvc::testing {

struct ScratchInstall {
  std::string folder;  // ends in "/"
  std::string ring;
};

// A folder of the running test case's own, so that cases run one after
// the other in one process never find another's ring log.
inline void makeScratchInstall(ScratchInstall& out) {
  const std::string caseName = vor::testsupport::caseName("install");
  out.folder = std::string(std::getenv("VOR_TEST_SCRATCH")) + "/cases/" + caseName + "/install/";
  std::filesystem::remove_all(out.folder);
  std::filesystem::create_directories(out.folder + "Bin");
  out.ring = vor::ringlog::ringFilePath(out.folder);
  ASSERT_TRUE(vor::ringlog::create(out.ring));
  vor::settings::Key key;
  ASSERT_EQ(vor::settings::Key::create(vor::settings::HKLM, "SOFTWARE\\BRAKMOOR\\Vor\\INSTALLPATH",
                                       vor::settings::KEY_ALL_ACCESS, key),
            vor::settings::kSuccess);
  ASSERT_EQ(key.setString("PATH", out.folder), vor::settings::kSuccess);
}

// A ring log stamp, "MM/dd/yyyy hh:mm:ss tt", as a regular expression.
inline const std::string kStampPattern = R"(\d\d/\d\d/\d{4} (0[1-9]|1[0-2]):[0-5]\d:[0-5]\d (AM|PM))";

}  // namespace vor::execsvc::testing
