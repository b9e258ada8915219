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

namespace vor::execsvc::testing {

struct ScratchInstall {
  std::string folder;  // ends in "/"
  std::string ring;
};

inline void makeScratchInstall(ScratchInstall& out) {
  // Each case of an executable run whole gets an empty install of its own,
  // as it does when ctest runs it alone.
  static int made = 0;
  const std::string name = made++ == 0 ? "install" : "install-" + std::to_string(made);
  out.folder = std::string(std::getenv("VOR_TEST_SCRATCH")) + "/" + name + "/";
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
